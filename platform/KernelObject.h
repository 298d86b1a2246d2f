#pragma once

// The handle table behind Handle.h, shared by the files that define kinds of kernel objects.
//
// Each object has its own lock, which guards its state and the list of waiters registered with
// it; the table is split into shards, each with its own lock, so operations on different objects
// do not meet. No code holds two of these locks at once: a wait on several objects visits them
// one after the other, and the waiter's atomic state (Waiter.h) decides which object ended it.

#include "platform/Handle.h"
#include "platform/Waiter.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::detail {

class KernelObject
{
public:
    virtual ~KernelObject() = default;

    // The object's lock; the members below are called with it held.
    std::mutex& Lock() { return m_lock; }

    virtual bool IsSignalled(SteadyTime now) = 0;
    // Called on the object that satisfied a wait (auto-reset objects clear themselves).
    virtual void OnWaitSatisfied() {}
    // Objects that become signalled by themselves, without a call (timers), say when.
    virtual bool IsTimeDriven() const { return false; }
    virtual std::optional<SteadyTime> NextDueTime() const { return std::nullopt; }

    void AddWaiter(Waiter* waiter, DWORD index) { m_waiters.push_back({waiter, index}); }
    void RemoveWaiter(const Waiter* waiter);

protected:
    // The object has become signalled: ends the waits it can satisfy, oldest first, while it
    // stays signalled (every wait for a manual-reset object, one for an auto-reset object).
    void ReleaseWaiters(SteadyTime now);
    // Wakes the waiters without ending their waits, so they look again at due times.
    void PokeWaiters();

private:
    struct Registration
    {
        Waiter* m_waiter;
        DWORD m_index; // of this object in the waiter's list
    };

    std::mutex m_lock;
    std::vector<Registration> m_waiters;
};

// Adds the object to the table; returns its new handle.
Handle InsertObject(std::shared_ptr<KernelObject> object);

// The object of a handle, or null.
std::shared_ptr<KernelObject> FindObject(Handle handle);

template <class T> std::shared_ptr<T> FindObjectAs(Handle handle)
{
    return std::dynamic_pointer_cast<T>(FindObject(handle));
}

} // namespace platform::detail
