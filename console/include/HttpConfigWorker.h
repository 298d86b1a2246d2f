#pragma once

#include "HttpConfigObject.h"
#include "SocketWorkerThread.h"

#include <memory>
#include <string>
#include <vector>

class CHttpConfigMaster;
namespace api {
class RequestReader;
}

// Serves one console connection at a time: parses the request, then answers with a static file,
// a page run through the script host, or a request for credentials.
class CHttpConfigWorker : public CSocketWorkerThread
{
public:
    explicit CHttpConfigWorker(CHttpConfigMaster* master);
    ~CHttpConfigWorker() override;

    void Run() override;
    void Reset() override;
    void OnRecClient(char* data, int& length) override;
    void OnRecAbort(RecAbort reason) override;
    void OnRecException() override;

private:
    void Serve(char* data, int& length);
    // A request under /api/ or the metrics path, read and answered apart from pages.
    void ServeApi(char* data, int& length);
    // A POST carries this console's origin and its session's form token.
    bool IsFormOfThisConsole();
    // The sign-in form: shown to anyone; a POST of it signs in and goes on to the page asked for.
    void ServeSignIn(const std::string& path);
    // status: the code the answer carries; an error page is sent with the code of its error.
    int SendRawFile(const std::string& path, int status = 200);
    // A file answered before, still the same: sent from what was kept of it.
    bool SendKnownFile(const std::string& path);
    // m_header, then size bytes of the file.
    void SendOpenFile(int fd, long size);
    int SendActiveFile(const std::string& path);
    int SendErrorFile() { return 1; }
    void TraceRequestData(const char* data, int length) const;

    CHttpConfigObject m_request;
    CHttpConfigMaster* m_master;
    std::string m_header;                      // the header block being sent, kept for its room
    std::unique_ptr<api::RequestReader> m_api; // set while an API request is being read
    bool m_requestStarted = false;
};
