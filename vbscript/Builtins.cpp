/*
 * Builds a read-only registry on first use and answers name lookups against it. The registry holds
 * the functions of the seven runtime-library families and the named constants, each keyed by its
 * lowercased name. Each function gets a dense index in registration order; FindBuiltin returns
 * that index and BuiltinAt turns it back into the entry. FindConstant builds a Variant of the
 * constant's declared type on each lookup.
 */
#include "Builtins.h"

#include "Runtime.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vbs {

namespace {

struct Registry
{
    std::vector<const Builtin*> functions;
    std::unordered_map<std::string, int> byName;
    std::unordered_map<std::string, const BuiltinConstant*> constants;
};

const Registry& Get()
{
    // A function-local static is initialized exactly once, even when several threads make the
    // first call together.
    static const Registry registry = [] {
        Registry r;
        for (BuiltinFamily family : {StringBuiltins(), ConversionBuiltins(), DateBuiltins(), MathBuiltins(),
                                     ArrayBuiltins(), FormatBuiltins(), ObjectBuiltins()}) {
            for (size_t i = 0; i < family.count; ++i) {
                // emplace keeps an existing key. If two families share a lowercased name, the
                // first entry keeps the name, but the later one is still pushed and gets an index.
                r.byName.emplace(Lower(family.functions[i].name), static_cast<int>(r.functions.size()));
                r.functions.push_back(&family.functions[i]);
            }
        }
        size_t count;
        const BuiltinConstant* constants = Constants(count);
        for (size_t i = 0; i < count; ++i)
            r.constants.emplace(Lower(constants[i].name), &constants[i]);
        return r;
    }();
    return registry;
}

} // namespace

int FindBuiltin(std::string_view name)
{
    const Registry& r = Get();
    auto it = r.byName.find(Lower(name));
    return it == r.byName.end() ? -1 : it->second;
}

const Builtin& BuiltinAt(int index)
{
    // The index is not checked. It must be a non-negative value that FindBuiltin returned.
    return *Get().functions[static_cast<size_t>(index)];
}

bool FindConstant(std::string_view name, automation::Variant& out)
{
    const Registry& r = Get();
    auto it = r.constants.find(Lower(name));
    if (it == r.constants.end())
        return false;
    const BuiltinConstant& c = *it->second;
    switch (c.vt) {
    case automation::VT_I2:
        out = automation::Variant(static_cast<int16_t>(c.number));
        break;
    case automation::VT_I4:
        out = automation::Variant(static_cast<int32_t>(c.number));
        break;
    case automation::VT_BSTR:
        // vbNullChar is the one text with a NUL in it.
        out = c.text ? automation::Variant(std::string_view(c.text))
                     : automation::Variant(std::string_view("\0", 1));
        break;
    case automation::VT_BOOL:
        out = automation::Variant(c.number != 0);
        break;
    // Any other type is built straight from the stored double.
    default:
        out = automation::Variant(c.number);
        break;
    }
    return true;
}

} // namespace vbs
