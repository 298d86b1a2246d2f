#pragma once

#include "TcpipSocket.h"
#include "foundation/WorkerThread.h"
#include "platform/Handle.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

// One pooled connection thread. It sleeps until the main thread hands it a connection, runs the
// receive loop for that connection until it ends, then waits for the next one. The receive loop
// runs in short slices from the base wait loop, so a stop request is seen between any two.
class CSocketWorkerThread : public CWorkerThread
{
public:
    // The most received bytes ever handed to OnRecClient at once.
    static constexpr int kMaxPending = 4096;

    enum class RecAbort
    {
        Timeout,  // the request did not arrive within the receive time-out
        Overflow, // kMaxPending bytes are pending and the derived class took none of them
    };

    explicit CSocketWorkerThread(const std::string& name);
    ~CSocketWorkerThread() override;

    void Run() override;

    // Ends the connection and makes the worker free for another.
    virtual void Reset();

    // Called on the worker's thread with the pending bytes (earlier unconsumed bytes first); the
    // buffer has room for at least three more bytes after length. Afterwards the first length bytes
    // stay pending.
    virtual void OnRecClient(char* data, int& length) = 0;
    // The request cannot complete; the connection ends after this returns.
    virtual void OnRecAbort(RecAbort reason) {}
    // OnRecClient threw: the worker stays in the pool and the connection ends after this returns,
    // which may still answer the client.
    virtual void OnRecException() {}

    // Main thread side.
    bool IsIdle() const { return m_idle; }
    // Takes over the connection from socket with the bytes already read from it (its head). With
    // timedOut the head did not arrive in time and the request is aborted. release runs when the
    // connection ends.
    void AssignConnection(CTcpipSocket& socket, std::string head, bool timedOut, int receiveTimeoutMs,
                          platform::Handle freeEvent, std::function<void()> release);
    // Ends the current connection from any thread: waits on it and writes to it return at once.
    void AbortConnection();

protected:
    // True once the connection was aborted (the worker is being stopped): long sends give up.
    bool IsStopRequested() const { return m_aborted; }

    CTcpipSocket m_socket;

private:
    void ServeSlice();
    void ServeSliceGuarded();
    void EndConnection();

    platform::Handle m_connectionEvent; // manual reset: set while a connection is being served
    std::atomic<bool> m_aborted{false};
    std::chrono::steady_clock::time_point m_deadline;
    platform::Handle m_freeEvent = platform::kNullHandle;
    std::function<void()> m_release;
    std::string m_head; // read by the main thread, handed to OnRecClient before anything else
    size_t m_headUsed = 0;
    bool m_timedOut = false;
    std::atomic<bool> m_idle{true};
    int m_receiveTimeoutMs = 30000;
    int m_pending = 0;
    char m_buffer[kMaxPending + 4];
};
