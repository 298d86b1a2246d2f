// Threads: each worker runs on its own thread. Its base wait loop sleeps on the stop event and the
// connection event; the main thread sets the latter in AssignConnection, and while it stays set
// the loop calls ServeSlice, one read and its processing at a time, on the worker's thread. The
// stop event comes first in the wait, so a stop request is seen between two slices;
// AbortConnection (any thread) wakes a slice that waits on the socket. m_idle, m_aborted and the
// free event are the only state shared with the main thread. An exception out of a slice (a
// handler out of memory) ends only that connection: were it to end the thread, the worker would
// sit in the pool as idle and every connection handed to it would hang.
#include "SocketWorkerThread.h"

#include "platform/Event.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSliceMs = 100;

} // namespace

CSocketWorkerThread::CSocketWorkerThread(const std::string& name)
    : CWorkerThread(name), m_connectionEvent(platform::CreateEvent(platform::ResetMode::Manual))
{}

CSocketWorkerThread::~CSocketWorkerThread()
{
    platform::CloseHandle(m_connectionEvent);
}

void CSocketWorkerThread::AssignConnection(CTcpipSocket& socket, std::string head, bool timedOut,
                                           int receiveTimeoutMs, platform::Handle freeEvent,
                                           std::function<void()> release)
{
    m_idle = false;
    m_aborted = false;
    m_socket.TakeOver(socket);
    m_head = std::move(head);
    m_headUsed = 0;
    m_timedOut = timedOut;
    m_release = std::move(release);
    m_pending = 0;
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(receiveTimeoutMs);
    m_freeEvent = freeEvent;
    platform::SetEvent(m_connectionEvent);
}

void CSocketWorkerThread::AbortConnection()
{
    m_aborted = true;
    m_socket.Shutdown();
}

void CSocketWorkerThread::Run()
{
    AddWaitHandle(m_connectionEvent, &CSocketWorkerThread::ServeSliceGuarded);
    CWorkerThread::Run();
    RemoveWaitHandle(m_connectionEvent);
    // Stopped in the middle of a connection.
    if (!m_idle)
        EndConnection();
}

void CSocketWorkerThread::Reset()
{
    m_socket.Close();
    m_pending = 0;
}

void CSocketWorkerThread::ServeSliceGuarded()
{
    try {
        ServeSlice();
        return;
    } catch (...) {
    }
    try {
        OnRecException();
    } catch (...) {
    }
    try {
        EndConnection();
    } catch (...) {
        m_socket.Close();
        m_pending = 0;
        platform::ResetEvent(m_connectionEvent);
        platform::Handle freeEvent = m_freeEvent;
        m_idle = true;
        platform::SetEvent(freeEvent);
    }
}

void CSocketWorkerThread::ServeSlice()
{
    if (!m_socket.IsConnected()) {
        EndConnection();
        return;
    }
    if (m_pending >= kMaxPending) {
        OnRecAbort(RecAbort::Overflow);
        EndConnection();
        return;
    }
    if (m_timedOut) {
        OnRecAbort(RecAbort::Timeout);
        EndConnection();
        return;
    }
    int received = 0;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
    if (m_headUsed < m_head.size()) {
        // What the main thread read comes first, in pieces that fit the buffer.
        received = static_cast<int>(
            std::min(m_head.size() - m_headUsed, static_cast<size_t>(kMaxPending - m_pending)));
        std::memcpy(m_buffer + m_pending, m_head.data() + m_headUsed, static_cast<size_t>(received));
        m_headUsed += static_cast<size_t>(received);
        if (m_headUsed == m_head.size()) {
            std::string().swap(m_head);
            m_headUsed = 0;
        }
    } else if (left.count() <= 0) {
        OnRecAbort(RecAbort::Timeout);
        EndConnection();
        return;
    } else {
        int wait = left.count() < kSliceMs ? static_cast<int>(left.count()) : kSliceMs;
        received = m_socket.Read(m_buffer + m_pending, kMaxPending - m_pending, wait);
        if (received < 0) {
            EndConnection(); // the peer went away
            return;
        }
        if (received == 0)
            return;
    }
    m_pending += received;
    int length = m_pending;
    OnRecClient(m_buffer, length);
    if (!m_socket.IsConnected()) {
        EndConnection();
        return;
    }
    m_pending = length < 0 ? 0 : (length < kMaxPending ? length : kMaxPending);
}

void CSocketWorkerThread::EndConnection()
{
    platform::ResetEvent(m_connectionEvent);
    // The derived class's Reset also clears its own request state.
    if (m_socket.IsConnected())
        Reset();
    m_pending = 0;
    std::string().swap(m_head);
    m_headUsed = 0;
    if (m_release) {
        std::function<void()> release = std::move(m_release);
        m_release = nullptr;
        release();
    }
    // Once idle, the main thread may hand out this worker again and rewrite these members.
    platform::Handle freeEvent = m_freeEvent;
    m_idle = true;
    platform::SetEvent(freeEvent);
}
