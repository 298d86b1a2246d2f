#pragma once

// Helpers shared by the runtime-library families.

#include "../Builtins.h"
#include "../Errors.h"
#include "../Operators.h"
#include "../Vm.h"
#include "automation/Bstr.h"

#include <string>
#include <string_view>

namespace vbs::lib {

using automation::Variant;

inline bool Missing(const Variant& v)
{
    return v.IsMissing();
}
inline bool IsNull(const Variant& v)
{
    return v.Deref().vt == automation::VT_NULL;
}

// The text of an argument; tmp holds converted values. Null raises "Invalid use of Null".
inline std::string_view Text(const Variant& v, std::string& tmp)
{
    const Variant& d = v.Deref();
    if (d.vt == automation::VT_BSTR)
        return d.StringView();
    tmp = ToString(d);
    return tmp;
}

inline Variant MakeString(std::string_view s)
{
    return Variant(s);
}

// Character count and byte offsets of UTF-8 text, fast for ASCII.
inline size_t CharCount(const Variant& v, std::string_view s)
{
    const Variant& d = v.Deref();
    if (d.vt == automation::VT_BSTR && automation::SysStringIsAscii(d.bstrVal))
        return s.size();
    return automation::Utf8Length(s);
}

inline bool AsciiText(const Variant& v)
{
    const Variant& d = v.Deref();
    return d.vt == automation::VT_BSTR && automation::SysStringIsAscii(d.bstrVal);
}

// Byte offset of a character index within s (clamped to the end).
inline size_t Offset(bool ascii, std::string_view s, size_t chars)
{
    if (ascii)
        return chars < s.size() ? chars : s.size();
    return automation::Utf8Offset(s, chars);
}

// Compare mode argument: 0 binary, 1 text.
inline bool TextCompare(const Variant& v)
{
    if (Missing(v))
        return false;
    int32_t mode = ToLong(v);
    if (mode < 0 || mode > 2)
        ThrowError(kErrInvalidCall);
    return mode != 0;
}

void AppendUtf8(std::string& out, uint32_t cp);
// Code point of the first character (0 when s is empty).
uint32_t FirstCodePoint(std::string_view s);
std::string LowerText(std::string_view s);
std::string UpperText(std::string_view s);

} // namespace vbs::lib

namespace vbs::lib {
// The type name a script sees for a foreign object (TypeName).
std::string ObjectTypeName(automation::IDispatch* d);
} // namespace vbs::lib
