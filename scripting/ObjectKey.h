#pragma once

// The keys that name a node of the configuration for a scripting object: fields separated by
// "\r\n" (logical group, computer, monitor, then a selector whose form each class defines).

#include "automation/Variant.h"
#include "platform/Types.h"

#include <optional>
#include <string>
#include <string_view>

namespace scripting {

inline constexpr std::string_view kKeySeparator = "\r\n";
inline constexpr std::string_view kByIndexPrefix = "NR\r\n";
inline constexpr std::string_view kByNamePrefix = "ST\r\n";

// Takes the field up to the next separator off the front of rest. False when there is no further
// separator or the field would be empty (a separator at the front).
bool TakeKeyField(std::string_view& rest, std::string& field);

// Non-empty and nothing but the digits 0 to 9.
bool IsDigitsOnly(std::string_view text);

// The value of a digits-only text; -1 when it does not fit a LONG (no node has that index).
LONG DigitsValue(std::string_view text);

// How a GetItem argument names a child: a one-based index, a name, nothing (a new node) or a value
// the member refuses (another type, or the integer -1).
struct ItemSelector
{
    enum class Kind
    {
        Index, // zero-based, from the one-based integer the page passed
        Name,
        New,
        Invalid,
    };
    Kind kind = Kind::Invalid;
    long long index = 0;
    std::string name;
};

// 16-bit and 32-bit integers (other than -1) and strings, held directly; a missing argument is New.
ItemSelector SelectItem(const automation::Variant& argument);

// Appends what names the selected child to a key prefix ("NR"/"ST" part; nothing for a new one).
// False for an invalid selector.
bool AppendSelector(const ItemSelector& selector, std::string& key);

} // namespace scripting
