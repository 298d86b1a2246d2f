#pragma once

// Inline fast paths of the interpreter for the common value kinds (Integer, Long, Double,
// Boolean); everything else goes through Operators.

#include "Errors.h"
#include "Operators.h"
#include "Runtime.h"
#include "automation/Variant.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace vbs::fast {

using namespace automation;

inline Variant& Val(Variant& v)
{
    return v.vt == (VT_BYREF | VT_VARIANT) ? v.Deref() : v;
}

inline bool AddFast(Variant& a, const Variant& b)
{
    if (a.vt == VT_I2 && b.vt == VT_I2) {
        int32_t r = a.iVal + b.iVal;
        if (r >= -32768 && r <= 32767)
            a.SetI2(static_cast<int16_t>(r));
        else
            a.SetI4(r);
        return true;
    }
    if ((a.vt == VT_I4 || a.vt == VT_I2) && (b.vt == VT_I4 || b.vt == VT_I2)) {
        int64_t r = static_cast<int64_t>(a.vt == VT_I4 ? a.lVal : a.iVal) + (b.vt == VT_I4 ? b.lVal : b.iVal);
        if (r >= INT32_MIN && r <= INT32_MAX)
            a.SetI4(static_cast<int32_t>(r));
        else
            a.SetR8(static_cast<double>(r));
        return true;
    }
    if (a.vt == VT_R8 && b.vt == VT_R8) {
        a.SetR8(a.dblVal + b.dblVal);
        return true;
    }
    return false;
}

inline bool SubFast(Variant& a, const Variant& b)
{
    if ((a.vt == VT_I4 || a.vt == VT_I2) && (b.vt == VT_I4 || b.vt == VT_I2)) {
        int64_t r = static_cast<int64_t>(a.vt == VT_I4 ? a.lVal : a.iVal) - (b.vt == VT_I4 ? b.lVal : b.iVal);
        bool narrow = a.vt == VT_I2 && b.vt == VT_I2;
        if (narrow && r >= -32768 && r <= 32767)
            a.SetI2(static_cast<int16_t>(r));
        else if (r >= INT32_MIN && r <= INT32_MAX)
            a.SetI4(static_cast<int32_t>(r));
        else
            a.SetR8(static_cast<double>(r));
        return true;
    }
    if (a.vt == VT_R8 && b.vt == VT_R8) {
        a.SetR8(a.dblVal - b.dblVal);
        return true;
    }
    return false;
}

inline bool MulFast(Variant& a, const Variant& b)
{
    if ((a.vt == VT_I4 || a.vt == VT_I2) && (b.vt == VT_I4 || b.vt == VT_I2)) {
        int64_t r = static_cast<int64_t>(a.vt == VT_I4 ? a.lVal : a.iVal) * (b.vt == VT_I4 ? b.lVal : b.iVal);
        bool narrow = a.vt == VT_I2 && b.vt == VT_I2;
        if (narrow && r >= -32768 && r <= 32767)
            a.SetI2(static_cast<int16_t>(r));
        else if (r >= INT32_MIN && r <= INT32_MAX)
            a.SetI4(static_cast<int32_t>(r));
        else
            a.SetR8(static_cast<double>(r));
        return true;
    }
    if (a.vt == VT_R8 && b.vt == VT_R8) {
        a.SetR8(a.dblVal * b.dblVal);
        return true;
    }
    return false;
}

// Moves a value into a slot that owns nothing, leaving the source empty: the value and its type
// as two whole words (Variant's own constructors write the type's reserved halves one by one).
[[gnu::always_inline]] inline void MoveInto(Variant* dst, Variant& src)
{
    std::memcpy(static_cast<void*>(dst), &src, sizeof(Variant));
    src.vt = VT_EMPTY;
}

// Copies a value into a slot that owns nothing.
[[gnu::always_inline]] inline void CopyInto(Variant* dst, const Variant& src)
{
    if (Variant::OwnsResource(src.vt))
        new (dst) Variant(src);
    else
        std::memcpy(static_cast<void*>(dst), &src, sizeof(Variant));
}

// Replaces a value by another, leaving the source empty.
[[gnu::always_inline]] inline void ReplaceWith(Variant& dst, Variant& src)
{
    if (Variant::OwnsResource(dst.vt))
        dst.Clear();
    MoveInto(&dst, src);
}

// Writes a reference to target into a slot that owns nothing.
[[gnu::always_inline]] inline void RefInto(Variant* dst, Variant* target)
{
    uint64_t type = VT_BYREF | VT_VARIANT; // the reserved halves are zero
    std::memcpy(static_cast<void*>(dst), &type, sizeof type);
    dst->pvarVal = target;
}

// A value a Let assignment stores as it is (no object default, no reference to follow).
inline bool Plain(const Variant& v)
{
    return v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN && v.vt != (VT_BYREF | VT_VARIANT);
}

inline bool IsInt(const Variant& v)
{
    return v.vt == VT_I2 || v.vt == VT_I4;
}
inline int32_t IntOf(const Variant& v)
{
    return v.vt == VT_I4 ? v.lVal : v.iVal;
}

inline void SetBool(Variant& v, bool b)
{
    v.Clear();
    v.SetBool(b);
}

// The value of a comparison: True, False or Null.
// The result of a comparison instruction (Eq..Ge) from a three-way result; Null when c is 2.
inline void SetCompare(Variant& a, int c, OpCode op)
{
    if (c == 2) {
        a = Variant::Null();
        return;
    }
    SetBool(a, CompareHolds(static_cast<CompareOp>(static_cast<int>(op) - static_cast<int>(OpCode::Eq)), c));
}

inline bool SameObject(const Variant& a, const Variant& b)
{
    auto unk = [](const Variant& v) -> IUnknown* {
        const Variant& d = v.Deref();
        if (d.vt != VT_DISPATCH && d.vt != VT_UNKNOWN)
            ThrowError(kErrObjectRequired);
        if (!d.punkVal)
            return nullptr;
        IUnknown* u = nullptr;
        d.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
        if (u)
            u->Release();
        return u;
    };
    return unk(a) == unk(b);
}

} // namespace vbs::fast
