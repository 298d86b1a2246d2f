#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace automation {

struct GUID
{
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;
using REFGUID = const GUID&;

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, hex digits of either case).
bool ParseGuid(std::string_view text, GUID& out);
// Upper-case form with braces, as the registry writes it.
std::string GuidToString(const GUID& guid);

// For constant identifiers in code; an ill-formed literal gives the null identifier.
GUID MakeGuid(std::string_view text);

inline constexpr GUID IID_NULL{};
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IEnumVARIANT;
extern const IID IID_ISupportErrorInfo;
extern const IID IID_IClassFactory;

struct GuidHash
{
    size_t operator()(const GUID& g) const
    {
        uint64_t a, b;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return static_cast<size_t>(a * 0x9E3779B97F4A7C15ULL ^ b);
    }
};

} // namespace automation
