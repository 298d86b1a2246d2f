#pragma once

// CAccountRecord: one console user account, held as a property bag so that the scripting layer
// can read and write it like any other object. Password holds the MD5 digest once the account is
// stored or loaded (32 lower-case hexadecimal digits).

#include "foundation/Properties.h"

#include <string>

class CAccountRecord
{
public:
    CAccountRecord();
    CAccountRecord(const CAccountRecord& other) = default;
    CAccountRecord& operator=(const CAccountRecord& other) = default;
    virtual ~CAccountRecord();

    CProperties& GetProperties() { return m_properties; }
    const CProperties& GetProperties() const { return m_properties; }

    std::string GetName() const { return m_properties.GetStringValue("Name"); }

private:
    CProperties m_properties;
};

// The three rights texts that carry a meaning; any other text grants read access.
inline constexpr const char* kRightsFullAccessText = "Full access";
inline constexpr const char* kRightsReadOnlyText = "Read only";
inline constexpr const char* kRightsReadAccessText = "Read access";
