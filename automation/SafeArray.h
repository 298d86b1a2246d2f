#pragma once

#include "Variant.h"

#include <atomic>
#include <vector>

namespace automation {

struct SafeArrayBound
{
    uint32_t cElements = 0;
    int32_t lLbound = 0;
};

// An array of variants with any number of dimensions. The first index varies fastest, so growing
// the last dimension keeps every element in place. Shared by reference count: callers that change
// elements of a shared array make their own copy first (copy on write), which gives arrays their
// value semantics.
class SafeArray
{
public:
    static SafeArray* Create(const std::vector<SafeArrayBound>& bounds);
    static SafeArray* CreateVector(int32_t lbound, uint32_t count)
    {
        return Create({SafeArrayBound{count, lbound}});
    }

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    bool IsShared() const { return m_refs.load(std::memory_order_acquire) > 1; }
    SafeArray* Clone() const;

    uint32_t Dims() const { return static_cast<uint32_t>(m_bounds.size()); }
    // Dimensions count from 1, as LBound and UBound name them.
    const SafeArrayBound& Bound(uint32_t dim) const { return m_bounds[dim - 1]; }
    int32_t LBound(uint32_t dim) const { return m_bounds[dim - 1].lLbound; }
    int32_t UBound(uint32_t dim) const
    {
        return m_bounds[dim - 1].lLbound + static_cast<int32_t>(m_bounds[dim - 1].cElements) - 1;
    }
    size_t Count() const { return m_data.size(); }
    Variant* Data() { return m_data.data(); }
    const Variant* Data() const { return m_data.data(); }
    // Null when the number of indices is wrong or one is outside its bounds.
    Variant* Element(const int32_t* indices, uint32_t count);

    // Fixed arrays (Dim a(3)) cannot be resized.
    bool IsFixed() const { return m_fixed; }
    void SetFixed(bool fixed) { m_fixed = fixed; }
    // Locked while For Each walks it or an element is passed by reference.
    bool IsLocked() const { return m_locks.load(std::memory_order_relaxed) > 0; }
    void Lock() { m_locks.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() { m_locks.fetch_sub(1, std::memory_order_relaxed); }

    // New bounds; with preserve only the last dimension may change and elements are kept.
    // ReDim, or ReDim Preserve (only the last dimension may change).
    enum class Contents
    {
        Cleared,
        Preserved
    };
    HRESULT Redim(const std::vector<SafeArrayBound>& bounds, Contents contents);

private:
    SafeArray() = default;
    std::atomic<int32_t> m_refs{1};
    std::atomic<int32_t> m_locks{0};
    bool m_fixed = false;
    std::vector<SafeArrayBound> m_bounds;
    std::vector<Variant> m_data;
};

HRESULT SafeArrayGetLBound(const SafeArray* a, uint32_t dim, int32_t* out);
HRESULT SafeArrayGetUBound(const SafeArray* a, uint32_t dim, int32_t* out);

} // namespace automation
