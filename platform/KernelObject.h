#pragma once

// The handle table behind Handle.h, shared by the files that define kinds of kernel objects.
// One mutex guards the table and the state of every object: operations are short, and a single
// lock keeps waits on several objects simple and free of lock-order problems.

#include "platform/Handle.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::detail {

using SteadyTime = std::chrono::steady_clock::time_point;

// One blocked wait; registered with every object it waits on.
struct Waiter
{
    std::condition_variable m_wake;
};

class KernelObject
{
public:
    virtual ~KernelObject() = default;

    // All members are called with KernelLock() held.
    virtual bool IsSignalled(SteadyTime now) const = 0;
    // Called on the object that satisfied a wait (auto-reset objects clear themselves).
    virtual void OnWaitSatisfied(SteadyTime now) {}
    // When the object becomes signalled by itself without a call (timers).
    virtual std::optional<SteadyTime> NextDueTime() const { return std::nullopt; }

    void WakeWaiters();
    void AddWaiter(Waiter* waiter) { m_waiters.push_back(waiter); }
    void RemoveWaiter(Waiter* waiter);

private:
    std::vector<Waiter*> m_waiters;
};

std::mutex& KernelLock();

// Adds the object to the table; returns its new handle.
Handle InsertObject(std::shared_ptr<KernelObject> object);

// The object of a handle, or null. Caller holds KernelLock().
std::shared_ptr<KernelObject> FindObject(Handle handle);

template <class T> std::shared_ptr<T> FindObjectAs(Handle handle)
{
    return std::dynamic_pointer_cast<T>(FindObject(handle));
}

} // namespace platform::detail
