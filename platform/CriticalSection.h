#pragma once

// A recursive lock: the owning thread may enter again and must leave as often as it entered.
// It satisfies the standard Lockable requirements, so std::scoped_lock works as well as
// CriticalSectionLock.

#include "platform/Types.h"

#include <mutex>

namespace platform {

class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    BOOL TryEnter() { return m_mutex.try_lock() ? TRUE : FALSE; }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section for the lifetime of the guard.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~CriticalSectionLock() { m_section.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& m_section;
};

} // namespace platform
