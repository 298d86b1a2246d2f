// Host names are checked before any resolver is asked; connections to loopback only.
#include "Network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each row pairs an input with its verdict; the failure message quotes the host so a blank or
// newline shows.
TEST(HostName, OnlyNamesAndAddressesAnAdministratorCanMeanAreAccepted)
{
    struct Row
    {
        const char* host;
        bool valid;
    } rows[] = {
        {"127.0.0.1", true},   {"::1", true},
        {"[::1]", true},       {"mail-server.example.org", true},
        {"SRV_01", true},      {"", false},
        {"bad host", false},   {"-option", false},
        {"a..b", false},       {"host;rm -rf /", false},
        {"http://x", false},   {"$(id)", false},
        {"name\nnext", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(plugin::IsValidHostName(row.host), row.valid) << "'" << row.host << "'";
}

// A name with a space is refused before getaddrinfo, with the exact message; a numeric loopback
// address resolves to itself with no name server.
TEST(HostName, RefusedNamesReachNoResolver)
{
    std::vector<plugin::Address> addresses;
    std::string error;
    EXPECT_FALSE(plugin::ResolveHost("bad host", addresses, error));
    EXPECT_EQ(error, "'bad host' is not a valid computer name or address.");
    ASSERT_TRUE(plugin::ResolveHost("127.0.0.1", addresses, error));
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].Text(), "127.0.0.1");
}

// Binding port 0 lets the kernel choose a free port, read back with getsockname; accept is never
// called because the backlog completes the connection, and after close the same port refuses.
TEST(Connect, ListeningPortAcceptsAndClosedPortRefuses)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof local;
    getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    const std::uint16_t port = ntohs(local.sin_port);

    std::vector<plugin::Address> loopback;
    std::string error;
    ASSERT_TRUE(plugin::ResolveHost("127.0.0.1", loopback, error));
    // Thirty seconds is far more than loopback needs; both answers come at once.
    EXPECT_EQ(plugin::ConnectWithTimeout(loopback, port, std::chrono::seconds(30)),
              plugin::ConnectResult::Accepted);
    close(listener);
    EXPECT_EQ(plugin::ConnectWithTimeout(loopback, port, std::chrono::seconds(30)),
              plugin::ConnectResult::Refused);
}

} // namespace
