/*
 * Opens a listening TCP socket on a loopback port the kernel picks, for tests that need something
 * to connect to; any failed step closes it, leaving Listening false and Port 0.
 */
#include "support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plugintest {

LoopbackListener::LoopbackListener()
{
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    // Order matters: bind with port 0, listen, then getsockname reads the port the kernel picked.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(m_fd, 64) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        Close();
        return;
    }
    m_port = ntohs(local.sin_port);
}

LoopbackListener::~LoopbackListener()
{
    Close();
}

// Setting the descriptor to -1 keeps the destructor from closing it a second time after an
// explicit Close.
void LoopbackListener::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

} // namespace plugintest
