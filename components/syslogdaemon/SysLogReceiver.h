#pragma once

#include "SysLogParser.h"
#include "platform/Handle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace syslogd {

// Receives syslog datagrams on one UDP port and hands each parsed message, with the sender's address,
// to the sink; malformed datagrams are counted and dropped.
//
// Threads: Start binds the socket on the caller's thread (so a port that cannot be used is known at
// once) and starts the receiving thread, which waits on the socket and on a wake-up pipe, and calls
// the sink. Stop writes to the pipe and joins the thread. m_lock guards the start and stop of the
// thread; the counters are atomic.
class SysLogReceiver
{
public:
    using Sink = std::function<void(const SysLogMessage& message, const std::string& sender)>;

    explicit SysLogReceiver(Sink sink);
    ~SysLogReceiver();
    SysLogReceiver(const SysLogReceiver&) = delete;
    SysLogReceiver& operator=(const SysLogReceiver&) = delete;

    // address: an IPv4 address to listen on ("0.0.0.0" for all). False, with the reason, when the
    // port cannot be used.
    bool Start(const std::string& address, int port, std::string& error);
    void Stop();
    bool IsRunning() const;

    uint64_t GetReceivedCount() const { return m_received; }
    uint64_t GetMalformedCount() const { return m_malformed; }

private:
    void Receive();

    Sink m_sink;
    mutable std::mutex m_lock;
    int m_socket = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    platform::Handle m_thread = platform::kNullHandle;
    std::atomic<uint64_t> m_received{0};
    std::atomic<uint64_t> m_malformed{0};
};

} // namespace syslogd
