#pragma once

// Letter case for names that the system compares without it (settings keys, sections, switches,
// header names). ASCII only: the names are ASCII, and the result must not hang on the locale.

#include <cstddef>
#include <string_view>

namespace platform {

inline char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualWithoutCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Names are mostly spelled alike, and comparing them as they are is many times faster.
    if (a == b)
        return true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace platform
