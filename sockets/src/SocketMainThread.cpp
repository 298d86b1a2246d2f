// Threads: the main thread runs the accept loop (CTcpipSocketThread::Run); each pooled worker
// runs on its own thread (SocketWorkerThread.cpp). The main thread creates, starts and hands out
// workers; m_workerLock guards the worker list against StopWorkers. A worker that finishes a
// connection marks itself idle and signals m_workerFree, which wakes an accept loop that waits for
// a free worker. Shut-down: the stop event ends the accept loop within one slice; StopWorkers then
// aborts every connection, so that receive loops and writes return at once, and stops the threads.
#include "SocketMainThread.h"

#include "platform/Event.h"
#include "platform/Trace.h"

#include <unistd.h>

namespace {

// The longest a slice of the accept loop waits before the stop event is looked at again.
constexpr int kSliceMs = 50;
// How often StopWorkers asks one worker to stop (500 ms each; its page may still be running).
constexpr int kWorkerStopAttempts = 20;

} // namespace

CTcpipSocketThread::CTcpipSocketThread(const std::string& name) : CWorkerThread(name)
{
}

void CTcpipSocketThread::Run()
{
    // An event that stays signalled makes the base loop call AcceptSlice again and again; the stop
    // event comes first in its wait, so a stop request ends the loop between two slices.
    platform::Handle always = platform::CreateEvent(platform::ResetMode::Manual, platform::InitialState::Signalled);
    AddWaitHandle(always, &CTcpipSocketThread::AcceptSlice);
    CWorkerThread::Run();
    RemoveWaitHandle(always);
    platform::CloseHandle(always);
}

void CTcpipSocketThread::AcceptSlice()
{
    if (!WaitForFreeWorker(kSliceMs))
        return;
    int fd = Accept(kSliceMs);
    if (fd >= 0)
        OnAccept(fd);
}

void CTcpipSocketThread::OnAccept(int fd)
{
    close(fd);
}

CSocketMainThread::CSocketMainThread(const std::string& name)
    : CTcpipSocketThread(name), m_workerFree(platform::CreateEvent(platform::ResetMode::Auto))
{
}

CSocketMainThread::~CSocketMainThread()
{
    StopWorkers();
    platform::CloseHandle(m_workerFree);
}

CSocketWorkerThread* CSocketMainThread::FindFreeWorker()
{
    for (CSocketWorkerThread* worker : m_workers) {
        if (worker->IsIdle())
            return worker;
    }
    return nullptr;
}

bool CSocketMainThread::WaitForFreeWorker(int milliseconds)
{
    {
        platform::CriticalSectionLock lock(m_workerLock);
        if (static_cast<int>(m_workers.size()) < m_maxWorkers || FindFreeWorker())
            return true;
    }
    platform::WaitForSingleObject(m_workerFree, static_cast<DWORD>(milliseconds));
    platform::CriticalSectionLock lock(m_workerLock);
    return FindFreeWorker() != nullptr;
}

void CSocketMainThread::OnAccept(int fd)
{
    platform::CriticalSectionLock lock(m_workerLock);
    CSocketWorkerThread* worker = FindFreeWorker();
    if (!worker) {
        worker = WorkerCreate();
        if (worker && !WorkerInit(worker)) {
            delete worker;
            worker = nullptr;
        }
        if (!worker || !worker->Start()) {
            platform::Trace("%s - no worker for a new connection", GetName().c_str());
            delete worker;
            close(fd);
            return;
        }
        m_workers.push_back(worker);
    }
    worker->AssignConnection(fd, m_receiveTimeoutMs, m_workerFree);
}

void CSocketMainThread::StopWorkers()
{
    platform::CriticalSectionLock lock(m_workerLock);
    for (CSocketWorkerThread* worker : m_workers)
        worker->AbortConnection();
    for (CSocketWorkerThread* worker : m_workers) {
        bool stopped = false;
        for (int attempt = 0; attempt < kWorkerStopAttempts && !stopped; ++attempt)
            stopped = worker->Stop() != FALSE;
        if (stopped)
            delete worker;
        else
            platform::Trace("%s - a worker does not stop; it is left running", GetName().c_str());
    }
    m_workers.clear();
}
