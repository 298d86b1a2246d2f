#include "platform/Handle.h"

#include "platform/KernelObject.h"

#include <algorithm>
#include <unordered_map>

namespace platform {
namespace detail {

namespace {

struct HandleTable
{
    std::unordered_map<Handle, std::shared_ptr<KernelObject>> m_objects;
    Handle m_next = 0x10;
};

// Leaked on purpose: threads may still close handles while static objects are destroyed.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

std::mutex& KernelLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void KernelObject::WakeWaiters()
{
    for (Waiter* waiter : m_waiters)
        waiter->m_wake.notify_one();
}

void KernelObject::RemoveWaiter(Waiter* waiter)
{
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

Handle InsertObject(std::shared_ptr<KernelObject> object)
{
    std::lock_guard lock(KernelLock());
    HandleTable& table = Table();
    Handle handle = table.m_next++;
    table.m_objects.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<KernelObject> FindObject(Handle handle)
{
    HandleTable& table = Table();
    auto it = table.m_objects.find(handle);
    return it == table.m_objects.end() ? nullptr : it->second;
}

} // namespace detail

using namespace detail;

BOOL IsValidHandle(Handle handle)
{
    std::lock_guard lock(KernelLock());
    return FindObject(handle) != nullptr;
}

BOOL CloseHandle(Handle handle)
{
    std::shared_ptr<KernelObject> object; // destroyed after the lock is released
    std::lock_guard lock(KernelLock());
    auto& objects = Table().m_objects;
    auto it = objects.find(handle);
    if (it == objects.end())
        return FALSE;
    object = std::move(it->second);
    objects.erase(it);
    return TRUE;
}

DWORD WaitForSingleObject(Handle handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const Handle* handles, DWORD milliseconds)
{
    if (count == 0 || handles == nullptr)
        return kWaitFailed;

    const SteadyTime start = std::chrono::steady_clock::now();
    std::optional<SteadyTime> deadline;
    if (milliseconds != kInfinite)
        deadline = start + std::chrono::milliseconds(milliseconds);

    std::unique_lock lock(KernelLock());
    // Holding references keeps the objects alive even if another thread closes a handle meanwhile.
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = FindObject(handles[i]);
        if (!object)
            return kWaitFailed;
        objects.push_back(std::move(object));
    }

    Waiter waiter;
    bool registered = false;
    DWORD result = kWaitTimeout;
    for (;;) {
        const SteadyTime now = std::chrono::steady_clock::now();
        std::optional<SteadyTime> wakeAt = deadline;
        bool found = false;
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->IsSignalled(now)) {
                objects[i]->OnWaitSatisfied(now);
                result = kWaitObject0 + i;
                found = true;
                break;
            }
            if (auto due = objects[i]->NextDueTime(); due && (!wakeAt || *due < *wakeAt))
                wakeAt = due;
        }
        if (found)
            break;
        if (deadline && now >= *deadline) {
            result = kWaitTimeout;
            break;
        }
        if (!registered) {
            for (auto& object : objects)
                object->AddWaiter(&waiter);
            registered = true;
        }
        if (wakeAt)
            waiter.m_wake.wait_until(lock, *wakeAt);
        else
            waiter.m_wake.wait(lock);
    }
    if (registered) {
        for (auto& object : objects)
            object->RemoveWaiter(&waiter);
    }
    lock.unlock();
    objects.clear();
    return result;
}

} // namespace platform
