#pragma once

#include "SocketWorkerThread.h"
#include "TcpipServerSocket.h"
#include "TlsContext.h"
#include "foundation/WorkerThread.h"
#include "platform/CriticalSection.h"
#include "platform/Handle.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    // One slice of the loop, at most about 50 ms: by default, accept one connection.
    virtual void Slice();
    // False while no connection can be served yet; may wait up to milliseconds.
    virtual bool WaitForFreeWorker(int milliseconds) { return true; }
    // Takes over an accepted descriptor.
    virtual void OnAccept(int fd);
};

// The accept loop with a bounded pool of worker threads, reused across connections. Request heads
// (and small form bodies) are read here, on non-blocking sockets in one event loop, and a worker
// gets a connection only once its request is complete: clients that send slowly or nothing at all
// hold no worker. A request must arrive within the header deadline, and one client address may
// hold only so many connections open. While every worker is busy and the pool is full, complete
// requests wait here. A request the derived class can answer at once (a known static file, on a
// plain connection) is answered here too, without waking a worker. Under TLS the handshake steps (key
// exchange and signature: the costly part of a short connection) run on a few handshake threads, one per
// core, so that they use every core; each step only takes what has arrived, so a stalling client holds none
// of them.
class CSocketMainThread : public CTcpipSocketThread
{
public:
    static constexpr int kDefaultMaxWorkers = 64;
    static constexpr int kDefaultReceiveTimeoutMs = 30000;
    static constexpr int kDefaultHeaderTimeoutMs = 10000;
    static constexpr int kDefaultMaxConnectionsPerAddress = 16;
    static constexpr int kDefaultMaxHeadBytes = 16 * 1024;
    static constexpr int kDefaultSendTimeoutMs = 30000;
    // Connections whose heads are being read, or whose answers the loop sends, at once; more wait
    // in the listen backlog.
    static constexpr int kMaxReadingHeads = 1024;
    // Form bodies up to this size are read here too, within the header deadline, so that a client
    // trickling one holds no worker. Larger ones (the console's forms are far smaller) are read by
    // the worker; this bounds what the waiting connections hold together.
    static constexpr int kMaxBodyInLoop = 64 * 1024;

    explicit CSocketMainThread(const std::string& name);
    ~CSocketMainThread() override;

    // The accept loop, with the handshake threads around it under TLS.
    void Run() override;

    // A new worker bound to this thread, or nullptr.
    virtual CSocketWorkerThread* WorkerCreate() = 0;
    // Zero refuses the worker (it is deleted and the connection closed).
    virtual int WorkerInit(CSocketWorkerThread* worker) { return 1; }

    void SetMaxWorkers(int count) { m_maxWorkers = count > 0 ? count : 1; }
    int GetMaxWorkers() const { return m_maxWorkers; }
    // The rest of the request (its body) must arrive within this time after its head.
    void SetReceiveTimeout(int milliseconds) { m_receiveTimeoutMs = milliseconds; }
    // The request line and headers must arrive within this time after the connection is accepted.
    void SetHeaderTimeout(int milliseconds) { m_headerTimeoutMs = milliseconds > 0 ? milliseconds : 1; }
    void SetMaxConnectionsPerAddress(int count) { m_maxPerAddress = count > 0 ? count : 1; }
    // Every connection speaks TLS with this context (not owned; it must outlive the thread), or
    // plain TCP with none. The handshake counts against the header deadline.
    void SetTlsContext(const CTlsContext* context) { m_tls = context; }
    bool IsTls() const { return m_tls != nullptr; }
    // A head longer than this goes to a worker as it is (which refuses it).
    void SetMaxHeadBytes(int bytes) { m_maxHeadBytes = bytes > 0 ? bytes : kDefaultMaxHeadBytes; }
    // A client that takes no byte of an answer the loop sends for this long counts as gone.
    void SetSendTimeout(int milliseconds) { m_sendTimeoutMs = milliseconds > 0 ? milliseconds : 1; }

    // An answer the loop sends itself: the header block, then size bytes of an open file (which
    // the loop closes once sent or given up).
    struct LoopAnswer
    {
        std::string header;
        int fd = -1;
        long size = 0;
    };

protected:
    // True once the bytes read so far hold a whole request head (an empty line after the request
    // line) and the form body it announces, when that is at most kMaxBodyInLoop bytes. A protocol
    // other than HTTP says here when a worker should take over.
    virtual bool IsRequestReady(const std::string& bytes) const;
    void Slice() override;
    // Called on the loop's thread with a complete request on a plain connection: true when it can
    // be answered at once from what is at hand (a static file already known), so that no worker
    // has to be woken for it. The connection ends once the answer is sent.
    virtual bool AnswerInLoop(const std::string& request, LoopAnswer& answer) { return false; }
    // Ends every connection, stops every worker thread and deletes the workers. A worker that does
    // not end (a page that never returns) is left running rather than deleted under it.
    void StopWorkers();

    // The worker list; the main thread adds to it, StopWorkers empties it.
    platform::CriticalSection m_workerLock;
    std::vector<CSocketWorkerThread*> m_workers;

private:
    struct Incoming
    {
        std::unique_ptr<CTcpipSocket> socket;
        std::string address;
        std::string head;
        std::chrono::steady_clock::time_point deadline;
        bool handshaken = false;
        bool complete = false;
        bool timedOut = false;
        bool inHandshake = false; // with a handshake thread: the main thread leaves it alone
        // Set while the loop sends the answer itself; the deadline then counts from the last
        // byte the client took.
        bool sending = false;
        LoopAnswer answer;
        size_t headerSent = 0;
        long fileSent = 0;
    };

    CSocketWorkerThread* FindFreeWorker();
    CSocketWorkerThread* GetWorker();
    void AcceptWaiting();
    void ReadHead(Incoming& incoming);
    void HandOver();
    // Takes the complete requests that AnswerInLoop answers away from the workers.
    void AnswerHere();
    void SendAnswer(Incoming& incoming);
    void CloseIncoming(Incoming& incoming);
    // The count of open connections per client address; workers give theirs back when they end.
    void ReleaseAddress(const std::string& address);
    void StartHandshakeThreads();
    void StopHandshakeThreads();
    void HandshakeThread();
    // Takes back the connections whose handshake step has run.
    void CollectHandshakes();

    platform::Handle m_workerFree; // auto-reset: a worker finished a connection
    int m_maxWorkers = kDefaultMaxWorkers;
    int m_receiveTimeoutMs = kDefaultReceiveTimeoutMs;
    int m_headerTimeoutMs = kDefaultHeaderTimeoutMs;
    int m_maxPerAddress = kDefaultMaxConnectionsPerAddress;
    int m_maxHeadBytes = kDefaultMaxHeadBytes;
    int m_sendTimeoutMs = kDefaultSendTimeoutMs;
    const CTlsContext* m_tls = nullptr;
    std::vector<std::unique_ptr<Incoming>> m_incoming; // main thread only, but see inHandshake
    std::mutex m_addressLock; // guards m_perAddress against workers ending connections
    std::map<std::string, int> m_perAddress;

    std::vector<std::thread> m_handshakeThreads;
    std::mutex m_handshakeLock; // guards the two lists and the flag below
    std::condition_variable m_handshakeWanted;
    std::deque<Incoming*> m_handshakeQueue;
    std::vector<Incoming*> m_handshakesDone;
    bool m_handshakeStop = false;
    int m_handshakeWake = -1; // eventfd: a handshake step ended; the loop polls it
};
