#pragma once

// Talking to a service on loopback: free ports, one HTTP request, a datagram receiver.

#include <chrono>
#include <optional>
#include <string>

namespace servicetest {

enum class SocketKind
{
    Stream,
    Datagram,
};

// A port nobody listens on right now on 127.0.0.1 (the system's choice of an ephemeral port).
int FreeLoopbackPort(SocketKind kind);

// True once something accepts a TCP connection on 127.0.0.1:port.
bool AcceptsConnections(int port);
bool WaitForConnections(int port, std::chrono::milliseconds timeout);

// A TCP socket listening on 127.0.0.1:port for as long as the object lives (it accepts nothing).
class StreamListener
{
public:
    explicit StreamListener(int port);
    ~StreamListener();
    StreamListener(const StreamListener&) = delete;
    StreamListener& operator=(const StreamListener&) = delete;

    bool IsListening() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// True while a UDP socket is bound to 127.0.0.1:port (a bind there fails with "address in use").
bool DatagramPortInUse(int port);

// One HTTP/1.0 GET; the whole answer (headers and body), or nullopt when nothing answered.
// With a user, the request carries Basic credentials.
std::optional<std::string> HttpGet(int port, const std::string& path, const std::string& user = "",
                                   const std::string& password = "");

// Basic credentials and form or URL text as a client writes them.
std::string Base64(const std::string& text);
// Everything but letters, digits, "-", "_" and "." as %XX: right in a path, a query and a form.
std::string PercentEncoded(const std::string& text);

// A UDP socket bound to 127.0.0.1 on a port of the system's choice.
class DatagramReceiver
{
public:
    DatagramReceiver();
    ~DatagramReceiver();
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    int Port() const { return m_port; }
    // The next datagram, or nullopt after the time-out.
    std::optional<std::string> Receive(std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace servicetest
