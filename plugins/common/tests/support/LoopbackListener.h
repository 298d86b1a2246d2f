#pragma once

#include <cstdint>

namespace plugintest {

// A TCP port on 127.0.0.1 that accepts connections (the kernel completes them from the backlog)
// until it is closed; after Close the same port refuses.
class LoopbackListener
{
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Listening() const { return m_fd >= 0; }
    std::uint16_t Port() const { return m_port; }
    void Close();

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace plugintest
