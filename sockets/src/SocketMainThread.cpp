// Threads: the main thread runs the accept loop (CTcpipSocketThread::Run), which is also the event
// loop that reads request heads on non-blocking sockets; each pooled worker runs on its own thread
// (SocketWorkerThread.cpp). The main thread creates, starts and hands out workers, and only a
// connection whose head is complete (or whose header deadline passed) goes to one; m_workerLock
// guards the worker list against StopWorkers. m_addressLock guards the count of open connections
// per client address, which a worker lowers when its connection ends. Under TLS, a connection
// whose handshake has data waiting goes to a handshake thread, which runs one non-blocking step
// (and reads the head once the handshake is done) and hands it back through m_handshakesDone and
// the m_handshakeWake eventfd; while inHandshake is set the main thread touches nothing of that
// connection but the flag, and never removes it. Shut-down: the stop event ends the accept loop
// within one slice; the handshake threads are joined; the heads being read are closed;
// StopWorkers then aborts every connection, so that receive loops and writes return at once, and
// stops the threads.
#include "SocketMainThread.h"

#include "platform/Event.h"
#include "platform/Trace.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The longest a slice of the accept loop waits before the stop event is looked at again.
constexpr int kSliceMs = 50;
// How often StopWorkers asks one worker to stop (500 ms each; its page may still be running).
constexpr int kWorkerStopAttempts = 20;
// Connections taken from the backlog in one slice.
constexpr int kAcceptsPerSlice = 64;
constexpr int kReadChunk = 4096;
// Handshake threads at most, however many cores there are.
constexpr unsigned kMaxHandshakeThreads = 8;

// Where the head ends: just past the empty line after the request line; 0 while it has not ended.
// Lines end in CR, LF, CR LF or LF CR, as the request parser reads them.
size_t HeadEnd(const std::string& head)
{
    size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        size_t end = head.find_first_of("\r\n", at);
        if (end == std::string::npos)
            return 0;
        const bool empty = end == at;
        size_t next = end + 1;
        if (next < head.size() && head[next] != head[end] && (head[next] == '\r' || head[next] == '\n'))
            ++next;
        if (empty && !first)
            return next;
        first = false;
        at = next;
    }
    return 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view start)
{
    if (text.size() < start.size())
        return false;
    for (size_t i = 0; i < start.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(start[i])))
            return false;
    }
    return true;
}

// The body length a POST head announces (the largest Content-Length under any spelling); 0 for
// other methods, none, or one that is not a number (the worker refuses that).
long long AnnouncedBody(std::string_view head)
{
    if (!StartsWithNoCase(head, "POST "))
        return 0;
    long long largest = 0;
    size_t at = 0;
    while ((at = head.find_first_of("\r\n", at)) != std::string_view::npos) {
        at = head.find_first_not_of("\r\n", at);
        if (at == std::string_view::npos || !StartsWithNoCase(head.substr(at), "Content-Length:"))
            continue;
        size_t digits = head.find_first_not_of(" \t", at + 15);
        long long value = 0;
        for (; digits < head.size() && std::isdigit(static_cast<unsigned char>(head[digits])) &&
               value < (1LL << 40);
             ++digits)
            value = value * 10 + (head[digits] - '0');
        largest = std::max(largest, value);
    }
    return largest;
}

} // namespace

CTcpipSocketThread::CTcpipSocketThread(const std::string& name) : CWorkerThread(name) {}

void CTcpipSocketThread::Run()
{
    // An event that stays signalled makes the base loop call Slice again and again; the stop
    // event comes first in its wait, so a stop request ends the loop between two slices.
    platform::Handle always =
        platform::CreateEvent(platform::ResetMode::Manual, platform::InitialState::Signalled);
    AddWaitHandle(always, &CTcpipSocketThread::Slice);
    CWorkerThread::Run();
    RemoveWaitHandle(always);
    platform::CloseHandle(always);
}

void CTcpipSocketThread::Slice()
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
{}

CSocketMainThread::~CSocketMainThread()
{
    StopWorkers();
    platform::CloseHandle(m_workerFree);
}

void CSocketMainThread::Run()
{
    StartHandshakeThreads();
    CTcpipSocketThread::Run();
    StopHandshakeThreads();
}

void CSocketMainThread::StartHandshakeThreads()
{
    if (!m_tls || !m_handshakeThreads.empty())
        return;
    // Without the eventfd the handshakes simply run on this thread.
    m_handshakeWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_handshakeWake < 0)
        return;
    m_handshakeStop = false;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxHandshakeThreads);
    for (unsigned i = 0; i < count; ++i) {
        m_handshakeThreads.emplace_back(&CSocketMainThread::HandshakeThread, this);
        pthread_setname_np(m_handshakeThreads.back().native_handle(), "TLS handshake");
    }
}

void CSocketMainThread::StopHandshakeThreads()
{
    {
        std::lock_guard lock(m_handshakeLock);
        m_handshakeStop = true;
    }
    m_handshakeWanted.notify_all();
    for (std::thread& thread : m_handshakeThreads)
        thread.join();
    m_handshakeThreads.clear();
    {
        std::lock_guard lock(m_handshakeLock);
        m_handshakeQueue.clear();
        m_handshakesDone.clear();
    }
    // Nothing runs on the connections any more: they are the main thread's again.
    for (auto& incoming : m_incoming)
        incoming->inHandshake = false;
    if (m_handshakeWake >= 0)
        close(m_handshakeWake);
    m_handshakeWake = -1;
}

void CSocketMainThread::HandshakeThread()
{
    for (;;) {
        Incoming* incoming = nullptr;
        {
            std::unique_lock lock(m_handshakeLock);
            m_handshakeWanted.wait(lock, [this] { return m_handshakeStop || !m_handshakeQueue.empty(); });
            if (m_handshakeStop)
                return;
            incoming = m_handshakeQueue.front();
            m_handshakeQueue.pop_front();
        }
        ReadHead(*incoming);
        {
            std::lock_guard lock(m_handshakeLock);
            m_handshakesDone.push_back(incoming);
        }
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(m_handshakeWake, &one, sizeof one);
    }
}

void CSocketMainThread::CollectHandshakes()
{
    uint64_t count = 0;
    [[maybe_unused]] ssize_t read = ::read(m_handshakeWake, &count, sizeof count);
    std::vector<Incoming*> done;
    {
        std::lock_guard lock(m_handshakeLock);
        done.swap(m_handshakesDone);
    }
    for (Incoming* incoming : done)
        incoming->inHandshake = false;
}

CSocketWorkerThread* CSocketMainThread::FindFreeWorker()
{
    for (CSocketWorkerThread* worker : m_workers) {
        if (worker->IsIdle())
            return worker;
    }
    return nullptr;
}

CSocketWorkerThread* CSocketMainThread::GetWorker()
{
    if (CSocketWorkerThread* worker = FindFreeWorker())
        return worker;
    if (static_cast<int>(m_workers.size()) >= m_maxWorkers)
        return nullptr;
    CSocketWorkerThread* worker = WorkerCreate();
    if (worker && !WorkerInit(worker)) {
        delete worker;
        worker = nullptr;
    }
    if (!worker || !worker->Start()) {
        platform::Trace("%s - no worker for a new connection", GetName().c_str());
        delete worker;
        return nullptr;
    }
    m_workers.push_back(worker);
    return worker;
}

bool CSocketMainThread::IsRequestReady(const std::string& bytes) const
{
    const size_t end = HeadEnd(bytes);
    if (end == 0)
        return false;
    const long long body = AnnouncedBody(std::string_view(bytes).substr(0, end));
    if (body <= 0 || body > kMaxBodyInLoop)
        return true;
    return bytes.size() - end >= static_cast<size_t>(body);
}

void CSocketMainThread::ReleaseAddress(const std::string& address)
{
    std::lock_guard lock(m_addressLock);
    auto found = m_perAddress.find(address);
    if (found != m_perAddress.end() && --found->second <= 0)
        m_perAddress.erase(found);
}

void CSocketMainThread::CloseIncoming(Incoming& incoming)
{
    if (incoming.answer.fd >= 0) {
        close(incoming.answer.fd);
        incoming.answer.fd = -1;
    }
    incoming.socket->Close();
    ReleaseAddress(incoming.address);
}

void CSocketMainThread::AcceptWaiting()
{
    for (int i = 0; i < kAcceptsPerSlice && static_cast<int>(m_incoming.size()) < kMaxReadingHeads; ++i) {
        std::string address;
        int fd = Accept(0, &address);
        if (fd < 0)
            return;
        auto socket = std::make_unique<CTcpipSocket>();
        socket->Attach(fd, address);
        // Under TLS from the start, as the handshake steps flush what they write; a plain
        // connection is corked when a worker takes it, as the loop's own answers need no cork.
        if (m_tls)
            socket->Cork();
        {
            std::lock_guard lock(m_addressLock);
            int& open = m_perAddress[address];
            if (open >= m_maxPerAddress) {
                // One address may not take the console's connections for itself.
                socket->Close();
                continue;
            }
            ++open;
        }
        if (m_tls && !socket->StartTls(m_tls->Get())) {
            ReleaseAddress(address);
            socket->Close();
            continue;
        }
        auto incoming = std::make_unique<Incoming>();
        incoming->handshaken = !m_tls;
        incoming->socket = std::move(socket);
        incoming->address = std::move(address);
        incoming->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_headerTimeoutMs);
        // Read once poll says so, never here: a request read at accept could overtake one that
        // arrived earlier on a connection accepted before it, and take its worker.
        m_incoming.push_back(std::move(incoming));
    }
}

void CSocketMainThread::ReadHead(Incoming& incoming)
{
    if (!incoming.handshaken) {
        int step = incoming.socket->HandshakeStep();
        if (step < 0) {
            CloseIncoming(incoming);
            return;
        }
        if (step == 0)
            return;
        incoming.handshaken = true;
    }
    char chunk[kReadChunk];
    for (;;) {
        int received = incoming.socket->ReadAvailable(chunk, sizeof chunk);
        if (received < 0) {
            CloseIncoming(incoming);
            return;
        }
        if (received == 0)
            return;
        incoming.head.append(chunk, static_cast<size_t>(received));
        // An over-long head goes on as it is: the worker answers it. So does a body that does not
        // fit here, once the head is whole.
        const size_t size = incoming.head.size();
        const bool overLong =
            static_cast<int>(size) > m_maxHeadBytes &&
            (size > static_cast<size_t>(m_maxHeadBytes + kMaxBodyInLoop) || HeadEnd(incoming.head) == 0);
        if (overLong || IsRequestReady(incoming.head)) {
            incoming.complete = true;
            return;
        }
    }
}

void CSocketMainThread::AnswerHere()
{
    if (m_tls)
        return; // a TLS write cannot be left half done and taken up again here
    for (auto& entry : m_incoming) {
        Incoming& incoming = *entry;
        if (!incoming.complete || incoming.timedOut || incoming.sending || !incoming.socket->IsConnected())
            continue;
        if (!AnswerInLoop(incoming.head, incoming.answer))
            continue;
        incoming.sending = true;
        std::string().swap(incoming.head);
        incoming.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sendTimeoutMs);
        SendAnswer(incoming);
    }
}

void CSocketMainThread::SendAnswer(Incoming& incoming)
{
    const LoopAnswer& answer = incoming.answer;
    for (;;) {
        const bool inHeader = incoming.headerSent < answer.header.size();
        long taken = 0;
        if (inHeader) {
            // Held back for the file's first bytes, so that both leave in one segment.
            const auto more =
                answer.size > 0 ? CTcpipSocket::MoreFollows::Yes : CTcpipSocket::MoreFollows::No;
            taken = incoming.socket->WriteAvailable(
                answer.header.data() + incoming.headerSent,
                static_cast<int>(answer.header.size() - incoming.headerSent), more);
        } else if (incoming.fileSent < answer.size) {
            taken = incoming.socket->SendFileAvailable(answer.fd, incoming.fileSent,
                                                       answer.size - incoming.fileSent);
        } else {
            CloseIncoming(incoming); // all of it is sent: one request per connection
            return;
        }
        if (taken < 0) {
            CloseIncoming(incoming);
            return;
        }
        if (taken == 0)
            return; // no room: the loop waits for the client to take some
        if (inHeader)
            incoming.headerSent += static_cast<size_t>(taken);
        else
            incoming.fileSent += taken;
        incoming.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sendTimeoutMs);
    }
}

void CSocketMainThread::HandOver()
{
    platform::CriticalSectionLock lock(m_workerLock);
    for (auto& entry : m_incoming) {
        Incoming& incoming = *entry;
        if (incoming.inHandshake || incoming.sending || !incoming.socket->IsConnected() ||
            !(incoming.complete || incoming.timedOut))
            continue;
        // A client whose deadline passed waits like the others: its answer takes a worker a moment.
        CSocketWorkerThread* worker = GetWorker();
        if (!worker)
            break;
        std::string address = incoming.address;
        incoming.socket->Cork();
        worker->AssignConnection(*incoming.socket, std::move(incoming.head), incoming.timedOut,
                                 m_receiveTimeoutMs, m_workerFree,
                                 [this, address] { ReleaseAddress(address); });
    }
    std::erase_if(m_incoming, [](const std::unique_ptr<Incoming>& incoming) {
        return !incoming->inHandshake && !incoming->socket->IsConnected();
    });
}

void CSocketMainThread::Slice()
{
    // The listening socket, the handshake threads' wake-up, then the connections in order.
    constexpr size_t kFirstConnection = 2;
    std::vector<pollfd> watched;
    watched.reserve(m_incoming.size() + kFirstConnection);
    const bool accepting = static_cast<int>(m_incoming.size()) < kMaxReadingHeads;
    watched.push_back(pollfd{accepting ? GetListenDescriptor() : -1, POLLIN, 0});
    watched.push_back(pollfd{m_handshakeWake, POLLIN, 0});
    auto now = std::chrono::steady_clock::now();
    int wait = kSliceMs;
    bool waiting = false;
    for (const auto& entry : m_incoming) {
        const Incoming& incoming = *entry;
        if (incoming.inHandshake) {
            watched.push_back(pollfd{-1, 0, 0});
            continue;
        }
        const bool reading = !incoming.complete && !incoming.timedOut;
        const bool watching = reading || incoming.sending;
        const short events = incoming.sending || incoming.socket->WantsWrite() ? POLLOUT : POLLIN;
        watched.push_back(pollfd{watching ? incoming.socket->GetDescriptor() : -1, events, 0});
        if (watching) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(incoming.deadline - now).count();
            wait = static_cast<int>(std::clamp<long long>(left, 0, wait));
        } else {
            waiting = true;
        }
    }
    // A complete head waiting for a worker is looked at again soon.
    if (waiting)
        wait = std::min(wait, 5);
    if (poll(watched.data(), watched.size(), wait) < 0)
        return;

    // Taken back before the reads below mark any connection again.
    if (watched[1].fd >= 0 && watched[1].revents)
        CollectHandshakes();
    bool queued = false;
    for (size_t i = 0; i < m_incoming.size(); ++i) {
        const pollfd& ready = watched[i + kFirstConnection];
        if (ready.fd < 0 || !ready.revents)
            continue;
        Incoming& incoming = *m_incoming[i];
        if (incoming.sending) {
            SendAnswer(incoming);
        } else if (!incoming.handshaken && !m_handshakeThreads.empty()) {
            incoming.inHandshake = true;
            std::lock_guard lock(m_handshakeLock);
            m_handshakeQueue.push_back(&incoming);
            queued = true;
        } else {
            ReadHead(incoming);
        }
    }
    if (queued)
        m_handshakeWanted.notify_all();
    now = std::chrono::steady_clock::now();
    for (auto& entry : m_incoming) {
        Incoming& incoming = *entry;
        // One in a handshake thread is looked at once it is back: a step never waits.
        if (incoming.inHandshake || !incoming.socket->IsConnected() || now < incoming.deadline)
            continue;
        if (incoming.sending) {
            CloseIncoming(incoming); // the client stopped taking its answer
            continue;
        }
        if (incoming.complete)
            continue;
        // Without a finished handshake there is no way to answer: the connection just ends.
        if (!incoming.handshaken)
            CloseIncoming(incoming);
        else
            incoming.timedOut = true;
    }
    if (watched[0].fd >= 0 && watched[0].revents)
        AcceptWaiting();
    AnswerHere();
    HandOver();
}

void CSocketMainThread::StopWorkers()
{
    StopHandshakeThreads();
    for (auto& incoming : m_incoming) {
        // A handshake thread may have closed one already, and given back its address.
        if (incoming->socket->IsConnected())
            CloseIncoming(*incoming);
    }
    m_incoming.clear();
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
