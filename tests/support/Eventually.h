#pragma once

// Waiting in a test for what another thread or process does: the condition is polled until it
// holds or the patience runs out, so a loaded machine only makes a test slower, never wrong.

#include <chrono>
#include <thread>

namespace testsupport {

template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds patience = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(2))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace testsupport
