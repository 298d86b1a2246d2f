#pragma once

#include "SocketWorkerThread.h"
#include "TcpipServerSocket.h"

#include "foundation/WorkerThread.h"
#include "platform/CriticalSection.h"
#include "platform/Handle.h"

#include <string>
#include <vector>

// The listening thread: accepts connections until its stop event is set. The accept loop runs in
// short slices from the base wait loop, so the stop event ends it within one slice.
class CTcpipSocketThread : public CWorkerThread, public CTcpipServerSocket
{
public:
    explicit CTcpipSocketThread(const std::string& name);

    // The accept loop.
    void Run() override;

protected:
    // False while no connection can be served yet; may wait up to milliseconds.
    virtual bool WaitForFreeWorker(int milliseconds) { return true; }
    // Takes over an accepted descriptor.
    virtual void OnAccept(int fd);

private:
    void AcceptSlice();
};

// The accept loop with a bounded pool of worker threads, reused across connections. While every
// worker is busy and the pool is full, new connections wait in the listen backlog.
class CSocketMainThread : public CTcpipSocketThread
{
public:
    static constexpr int kDefaultMaxWorkers = 64;
    static constexpr int kDefaultReceiveTimeoutMs = 30000;

    explicit CSocketMainThread(const std::string& name);
    ~CSocketMainThread() override;

    // A new worker bound to this thread, or nullptr.
    virtual CSocketWorkerThread* WorkerCreate() = 0;
    // Zero refuses the worker (it is deleted and the connection closed).
    virtual int WorkerInit(CSocketWorkerThread* worker) { return 1; }

    void SetMaxWorkers(int count) { m_maxWorkers = count > 0 ? count : 1; }
    int GetMaxWorkers() const { return m_maxWorkers; }
    // The whole request must arrive within this time after the connection is accepted.
    void SetReceiveTimeout(int milliseconds) { m_receiveTimeoutMs = milliseconds; }

protected:
    bool WaitForFreeWorker(int milliseconds) override;
    void OnAccept(int fd) override;
    // Ends every connection, stops every worker thread and deletes the workers. A worker that does
    // not end (a page that never returns) is left running rather than deleted under it.
    void StopWorkers();

    // The worker list; the main thread adds to it, StopWorkers empties it.
    platform::CriticalSection m_workerLock;
    std::vector<CSocketWorkerThread*> m_workers;

private:
    CSocketWorkerThread* FindFreeWorker();

    platform::Handle m_workerFree; // auto-reset: a worker finished a connection
    int m_maxWorkers = kDefaultMaxWorkers;
    int m_receiveTimeoutMs = kDefaultReceiveTimeoutMs;
};
