#pragma once

#include "HttpConfigObject.h"

#include "SocketWorkerThread.h"

#include <string>
#include <vector>

class CHttpConfigMaster;

// Serves one console connection at a time: parses the request, then answers with a static file,
// a page run through the script host, or a request for credentials.
class CHttpConfigWorker : public CSocketWorkerThread
{
public:
    explicit CHttpConfigWorker(CHttpConfigMaster* master);

    void Run() override;
    void Reset() override;
    void OnRecClient(char* data, int& length) override;
    void OnRecAbort(RecAbort reason) override;

private:
    int SendRawFile(const std::string& path);
    int SendActiveFile(const std::string& path);
    int SendErrorFile() { return 1; }
    void TraceRequestData(const char* data, int length) const;

    CHttpConfigObject m_request;
    CHttpConfigMaster* m_master;
    std::vector<char> m_fileBlock; // one block of a file being sent
};
