/*
 * Builds and reads configuration-node keys. TakeKeyField splits fields off a key, and IsDigitsOnly
 * and DigitsValue read numeric fields. SelectItem and AppendSelector turn a GetItem argument into
 * the selector part at the end of the key.
 */
#include "scripting/ObjectKey.h"

#include <charconv>

namespace scripting {

bool TakeKeyField(std::string_view& rest, std::string& field)
{
    const std::size_t at = rest.find(kKeySeparator);
    // For example, rest "grp\r\nhost" yields field "grp" and leaves "host". That remainder has no
    // separator after it, so it cannot be taken.
    if (at == std::string_view::npos || at == 0)
        return false;
    field.assign(rest.substr(0, at));
    rest.remove_prefix(at + kKeySeparator.size());
    return true;
}

bool IsDigitsOnly(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

LONG DigitsValue(std::string_view text)
{
    LONG value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text out of LONG's range fails with an error code, and a partial parse leaves end short of
    // the text's end; both give -1.
    if (error != std::errc() || end != text.data() + text.size())
        return -1;
    return value;
}

ItemSelector SelectItem(const automation::Variant& argument)
{
    ItemSelector selector;
    switch (argument.vt) {
    case automation::VT_I2:
        if (argument.iVal != -1) {
            selector.kind = ItemSelector::Kind::Index;
            // The value is widened before subtracting, so a page's 1 becomes index 0.
            selector.index = static_cast<long long>(argument.iVal) - 1;
        }
        break;
    case automation::VT_I4:
        if (argument.lVal != -1) {
            selector.kind = ItemSelector::Kind::Index;
            selector.index = static_cast<long long>(argument.lVal) - 1;
        }
        break;
    case automation::VT_BSTR:
        selector.kind = ItemSelector::Kind::Name;
        selector.name.assign(argument.StringView());
        break;
    case automation::VT_ERROR:
        // Only the missing-argument marker means a new node; any other error value stays Invalid.
        if (argument.IsMissing())
            selector.kind = ItemSelector::Kind::New;
        break;
    default:
        break;
    }
    return selector;
}

bool AppendSelector(const ItemSelector& selector, std::string& key)
{
    switch (selector.kind) {
    case ItemSelector::Kind::Index:
        // Index 2 appends "NR\r\n2", and Name "disk" appends "ST\r\ndisk".
        key += std::string(kByIndexPrefix) + std::to_string(selector.index);
        return true;
    case ItemSelector::Kind::Name:
        key += std::string(kByNamePrefix) + selector.name;
        return true;
    case ItemSelector::Kind::New:
        return true;
    case ItemSelector::Kind::Invalid:
        break;
    }
    return false;
}

} // namespace scripting
