#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

// A BSTR points at NUL-terminated UTF-8 text with a hidden header before it (reference count, length
// in bytes, capacity). Copies share the text; the text is immutable while shared. A null BSTR is the
// empty string.
using BSTR = char*;

BSTR SysAllocString(std::string_view text);
BSTR SysAllocStringLen(const char* text, size_t length);
// Adds a reference; returns the same pointer (null stays null).
BSTR SysAddRefString(BSTR s);
void SysFreeString(BSTR s);
size_t SysStringLen(BSTR s);
inline std::string_view SysStringView(BSTR s)
{
    return s ? std::string_view(s, SysStringLen(s)) : std::string_view();
}

// Appends text to s. When s is the only reference and has room the text grows in place, so that a
// loop appending to one string costs linear time. Consumes s; returns the result.
BSTR SysAppendString(BSTR s, std::string_view more);

// Makes room for length bytes that the caller then writes: in place when s is the only reference
// and is large enough (a variable overwritten in a loop keeps its buffer), else in a new string.
// Consumes s; its old text is not kept.
BSTR SysReuseString(BSTR s, size_t length);

// Character (code point) helpers: strings count characters, not bytes.
bool SysStringIsAscii(BSTR s);
size_t Utf8Length(std::string_view text);
// Byte offset of character index (0-based); clamps at the end.
size_t Utf8Offset(std::string_view text, size_t charIndex);

// Owning handle over a BSTR.
class Bstr
{
public:
    Bstr() = default;
    Bstr(std::string_view text) : m_p(SysAllocString(text)) {}
    Bstr(const char* text) : m_p(SysAllocString(text ? std::string_view(text) : std::string_view())) {}
    Bstr(const std::string& text) : m_p(SysAllocString(text)) {}
    Bstr(const Bstr& o) : m_p(SysAddRefString(o.m_p)) {}
    Bstr(Bstr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~Bstr() { SysFreeString(m_p); }
    Bstr& operator=(Bstr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }

    static Bstr Attach(BSTR s)
    {
        Bstr b;
        b.m_p = s;
        return b;
    }
    BSTR Detach()
    {
        BSTR p = m_p;
        m_p = nullptr;
        return p;
    }
    BSTR Get() const { return m_p; }
    BSTR* operator&() { return &m_p; }
    std::string_view View() const { return SysStringView(m_p); }
    std::string Str() const { return std::string(View()); }
    size_t Length() const { return SysStringLen(m_p); }
    bool Empty() const { return Length() == 0; }

private:
    BSTR m_p = nullptr;
};

} // namespace automation
