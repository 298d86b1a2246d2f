#include "platform/Handle.h"

#include "platform/KernelObject.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <unordered_map>

namespace platform {
namespace detail {

namespace {

// Handles are handed out in sequence, so consecutive handles fall into different shards.
constexpr std::size_t kShardCount = 64;

struct alignas(64) HandleShard
{
    std::mutex m_lock;
    std::unordered_map<Handle, std::shared_ptr<KernelObject>> m_objects;
};

struct HandleTable
{
    std::array<HandleShard, kShardCount> m_shards;
    std::atomic<Handle> m_next{0x10};

    HandleShard& ShardOf(Handle handle)
    {
        return m_shards[static_cast<std::uintptr_t>(handle) % kShardCount];
    }
};

// Leaked on purpose: threads may still close handles while static objects are destroyed.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

void KernelObject::RemoveWaiter(const Waiter* waiter)
{
    auto it = std::find_if(m_waiters.begin(), m_waiters.end(),
                           [waiter](const Registration& entry) { return entry.m_waiter == waiter; });
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

void KernelObject::ReleaseWaiters(SteadyTime now)
{
    auto it = m_waiters.begin();
    for (; it != m_waiters.end() && IsSignalled(now); ++it) {
        if (it->m_waiter->Claim(it->m_index))
            OnWaitSatisfied();
        // Claimed here, or its wait already ended through another object or its time-out: either
        // way it waits on this object no longer.
    }
    m_waiters.erase(m_waiters.begin(), it);
}

void KernelObject::PokeWaiters()
{
    for (const Registration& entry : m_waiters)
        entry.m_waiter->Poke();
}

Handle InsertObject(std::shared_ptr<KernelObject> object)
{
    HandleTable& table = Table();
    const Handle handle = table.m_next.fetch_add(1, std::memory_order_relaxed);
    HandleShard& shard = table.ShardOf(handle);
    std::lock_guard lock(shard.m_lock);
    shard.m_objects.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<KernelObject> FindObject(Handle handle)
{
    HandleShard& shard = Table().ShardOf(handle);
    std::lock_guard lock(shard.m_lock);
    auto it = shard.m_objects.find(handle);
    return it == shard.m_objects.end() ? nullptr : it->second;
}

namespace {

constexpr DWORD kInlineObjects = 8;

// A wait with a time-out of 0: takes the lowest signalled object without registering anywhere.
DWORD Poll(std::span<const std::shared_ptr<KernelObject>> objects, SteadyTime now)
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        KernelObject& object = *objects[i];
        std::lock_guard lock(object.Lock());
        if (object.IsSignalled(now)) {
            object.OnWaitSatisfied();
            return static_cast<DWORD>(i);
        }
    }
    return Waiter::kTimedOut;
}

// Registers the waiter with each object in turn, unless one is signalled already. `registered`
// counts the objects it was added to. A signal arriving meanwhile on an object registered earlier
// claims the waiter; that shows as a failed self-claim here.
std::optional<DWORD> Register(std::span<const std::shared_ptr<KernelObject>> objects, Waiter& waiter,
                              SteadyTime now, std::size_t& registered)
{
    for (std::size_t i = 0; i < objects.size(); ++i) {
        KernelObject& object = *objects[i];
        std::lock_guard lock(object.Lock());
        if (object.IsSignalled(now)) {
            if (!waiter.ClaimSelf(static_cast<DWORD>(i)))
                return waiter.Result();
            object.OnWaitSatisfied();
            return static_cast<DWORD>(i);
        }
        object.AddWaiter(&waiter, static_cast<DWORD>(i));
        ++registered;
    }
    return std::nullopt;
}

// Sleeps until a signal claims the waiter, a timer it waits on falls due, or the deadline.
DWORD Block(std::span<const std::shared_ptr<KernelObject>> objects, Waiter& waiter,
            std::optional<SteadyTime> deadline)
{
    for (;;) {
        const std::uint32_t seen = waiter.Snapshot();
        if (auto result = waiter.Result())
            return *result;

        // Timers become signalled by time alone, so the waiter looks at them itself.
        const SteadyTime now = std::chrono::steady_clock::now();
        std::optional<SteadyTime> wakeAt = deadline;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            KernelObject& object = *objects[i];
            if (!object.IsTimeDriven())
                continue;
            std::lock_guard lock(object.Lock());
            if (object.IsSignalled(now)) {
                if (!waiter.ClaimSelf(static_cast<DWORD>(i)))
                    return *waiter.Result();
                object.OnWaitSatisfied();
                return static_cast<DWORD>(i);
            }
            if (auto due = object.NextDueTime(); due && (!wakeAt || *due < *wakeAt))
                wakeAt = due;
        }
        if (deadline && now >= *deadline) {
            // A signal that claimed the waiter first wins: its object has already given up its
            // signal (an auto-reset event) to this wait.
            if (waiter.ClaimSelf(Waiter::kTimedOut))
                return Waiter::kTimedOut;
            continue;
        }
        waiter.Sleep(seen, wakeAt);
    }
}

} // namespace

} // namespace detail

using namespace detail;

BOOL IsValidHandle(Handle handle)
{
    return FindObject(handle) != nullptr;
}

BOOL CloseHandle(Handle handle)
{
    std::shared_ptr<KernelObject> object; // destroyed after the lock is released
    HandleShard& shard = Table().ShardOf(handle);
    std::lock_guard lock(shard.m_lock);
    auto it = shard.m_objects.find(handle);
    if (it == shard.m_objects.end())
        return FALSE;
    object = std::move(it->second);
    shard.m_objects.erase(it);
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

    // Holding references keeps the objects alive even if another thread closes a handle meanwhile.
    std::array<std::shared_ptr<KernelObject>, kInlineObjects> inlineObjects;
    std::vector<std::shared_ptr<KernelObject>> manyObjects;
    std::span<std::shared_ptr<KernelObject>> objects(inlineObjects.data(), count);
    if (count > kInlineObjects) {
        manyObjects.resize(count);
        objects = manyObjects;
    }
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = FindObject(handles[i]);
        if (!objects[i])
            return kWaitFailed;
    }

    DWORD result;
    if (milliseconds == 0) {
        result = Poll(objects, start);
    } else {
        Waiter waiter;
        std::size_t registered = 0;
        std::optional<DWORD> early = Register(objects, waiter, start, registered);
        result = early ? *early : Block(objects, waiter, deadline);
        // Taking each object's lock also waits out a signaller still waking this waiter.
        for (std::size_t i = 0; i < registered; ++i) {
            std::lock_guard lock(objects[i]->Lock());
            objects[i]->RemoveWaiter(&waiter);
        }
    }
    return result == Waiter::kTimedOut ? kWaitTimeout : kWaitObject0 + result;
}

} // namespace platform
