#pragma once

#include "core/ObjectInterface.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

// An in-process monitoring object for group and monitor tests. PerformJob plays its script one
// character per call, cycling: T true, F false, E error, X throws, B blocks until Release (then
// true). It counts its calls, Init and UnInit.
class ScriptedObject : public CPellionObjectInterface
{
public:
    ScriptedObject(const std::string& name, std::string script, ENUM_OBJECT_TYPE type = OBJECT_TYPE_MONITOR)
        : CPellionObjectInterface(name, type), m_script(std::move(script))
    {}

    ENUM_JOB_STATUS PerformJob() override
    {
        char step = m_script.empty() ? 'T' : m_script[static_cast<std::size_t>(m_calls) % m_script.size()];
        ++m_calls;
        switch (step) {
        case 'F':
            return JOB_STATUS_FALSE;
        case 'E':
            return JOB_STATUS_ERROR;
        case 'X':
            throw std::runtime_error("scripted failure");
        case 'B':
            Block();
            return JOB_STATUS_TRUE;
        }
        return JOB_STATUS_TRUE;
    }
    void Init() override { ++m_inits; }
    void UnInit() override { ++m_uninits; }

    // Waits until a call has started blocking.
    bool WaitUntilBlocked()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_blocked; });
    }
    void Release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

    int Calls() const { return m_calls; }
    int Inits() const { return m_inits; }
    int UnInits() const { return m_uninits; }

private:
    void Block()
    {
        std::unique_lock lock(m_lock);
        m_blocked = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
    }

    std::string m_script;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_inits{0};
    std::atomic<int> m_uninits{0};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_blocked = false;
    bool m_released = false;
};
