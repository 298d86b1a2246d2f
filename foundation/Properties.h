#pragma once

// CProperties: the typed, named property bag every monitoring object, group and record carries.
// Four types (BOOL, LONG, DOUBLE, STRING), each property with a default and a description; a
// name belongs to one type only. The bag renders itself as a property list or as "name:value"
// text and loads and saves itself under a key prefix in a section of the module's settings file.
//
// BOOL and LONG are both 32-bit integers here, so the typed forms carry the type in their name
// (AddBoolProperty, SetLongProperty, ...); DOUBLE and STRING also have the plain overloaded names.
//
// Every operation runs under the bag's own lock, so one bag may be used from several threads.
// Copies (construction and assignment) take the source's properties and property list, but not
// its section.

#include "foundation/PropertyMap.h"
#include "platform/CriticalSection.h"
#include "platform/Types.h"

#include <memory>
#include <string>

// How a bag stores an empty STRING value: the profile functions cannot tell "" from a missing key.
constexpr char kEmptyValueMarker[] = "# # #";

// GetPropertyType results.
constexpr LONG kPropertyNone = 0;
constexpr LONG kPropertyBool = 1;
constexpr LONG kPropertyLong = 2;
constexpr LONG kPropertyDouble = 3;
constexpr LONG kPropertyString = 4;

class CProperties
{
public:
    CProperties();
    explicit CProperties(const std::string& section);
    CProperties(const CProperties& other);
    CProperties& operator=(const CProperties& other);
    virtual ~CProperties();

    // FALSE when the name is already defined (in any type).
    BOOL AddBoolProperty(const std::string& name, const std::string& description, BOOL defaultValue);
    BOOL AddLongProperty(const std::string& name, const std::string& description, LONG defaultValue);
    BOOL AddDoubleProperty(const std::string& name, const std::string& description, double defaultValue);
    BOOL AddStringProperty(const std::string& name, const std::string& description,
                           const std::string& defaultValue);
    BOOL AddProperty(const std::string& name, const std::string& description, double defaultValue)
    {
        return AddDoubleProperty(name, description, defaultValue);
    }
    BOOL AddProperty(const std::string& name, const std::string& description, const std::string& defaultValue)
    {
        return AddStringProperty(name, description, defaultValue);
    }
    BOOL AddProperty(const std::string& name, const std::string& description, const char* defaultValue)
    {
        return AddStringProperty(name, description, defaultValue);
    }

    // Removes the value only: the default and the description stay, so the name cannot be added
    // again until RemoveAll. FALSE when the type has no such name.
    BOOL RemoveBoolProperty(const std::string& name);
    BOOL RemoveLongProperty(const std::string& name);
    BOOL RemoveDoubleProperty(const std::string& name);
    BOOL RemoveStringProperty(const std::string& name);
    // Empties every map; the section and the property list stay.
    BOOL RemoveAll();

    // Replace an existing value of that type; never create or convert. FALSE otherwise.
    BOOL SetBoolProperty(const std::string& name, BOOL value);
    BOOL SetLongProperty(const std::string& name, LONG value);
    BOOL SetDoubleProperty(const std::string& name, double value);
    BOOL SetStringProperty(const std::string& name, const std::string& value);
    BOOL SetProperty(const std::string& name, double value) { return SetDoubleProperty(name, value); }
    BOOL SetProperty(const std::string& name, const std::string& value)
    {
        return SetStringProperty(name, value);
    }
    BOOL SetProperty(const std::string& name, const char* value) { return SetStringProperty(name, value); }

    // TRUE and the value when the type has the name; otherwise FALSE and value untouched.
    BOOL GetBoolProperty(const std::string& name, BOOL& value) const;
    BOOL GetLongProperty(const std::string& name, LONG& value) const;
    BOOL GetDoubleProperty(const std::string& name, double& value) const;
    BOOL GetStringProperty(const std::string& name, std::string& value) const;
    BOOL GetProperty(const std::string& name, double& value) const { return GetDoubleProperty(name, value); }
    BOOL GetProperty(const std::string& name, std::string& value) const
    {
        return GetStringProperty(name, value);
    }

    // The value, or 0 / empty when absent.
    BOOL GetBoolValue(const std::string& name) const;
    LONG GetLongValue(const std::string& name) const;
    double GetDoubleValue(const std::string& name) const;
    std::string GetStringValue(const std::string& name) const;

    BOOL GetDefaultBoolProperty(const std::string& name, BOOL& value) const;
    BOOL GetDefaultLongProperty(const std::string& name, LONG& value) const;
    BOOL GetDefaultDoubleProperty(const std::string& name, double& value) const;
    BOOL GetDefaultStringProperty(const std::string& name, std::string& value) const;
    BOOL GetDefaultProperty(const std::string& name, double& value) const
    {
        return GetDefaultDoubleProperty(name, value);
    }
    BOOL GetDefaultProperty(const std::string& name, std::string& value) const
    {
        return GetDefaultStringProperty(name, value);
    }

    // FALSE and an empty text when the name has no description.
    BOOL GetPropertyDescription(const std::string& name, std::string& text) const;

    // kPropertyBool, kPropertyLong, kPropertyDouble, kPropertyString or kPropertyNone, by the
    // value maps.
    LONG GetPropertyType(const std::string& name) const;

    void SetPropertyList(const std::string& list);
    // The explicit list when set, else every name in map order, comma-separated.
    std::string GetPropertyList() const;
    // The explicit list when set, else "name:value" items in map order, comma-separated.
    std::string ToString() const;

    void SetSection(const std::string& section);
    std::string GetSection() const;

    // Write or read every property under the key prefix + name in the bag's section of the
    // module's settings file (GetSettingsFile). LoadSettings stops with FALSE at the first key
    // that yields nothing; values read before it keep their new values.
    BOOL SaveSettings(const std::string& prefix);
    BOOL LoadSettings(const std::string& prefix);

private:
    // Defaults and descriptions change only when a property is added, and a large configuration
    // holds hundreds of thousands of bags copied from a few: copies share them.
    struct Definitions
    {
        CPropertyMap<BOOL> m_boolDefaults;
        CPropertyMap<double> m_doubleDefaults;
        CPropertyMap<LONG> m_longDefaults;
        CPropertyMap<std::string> m_stringDefaults;
        CPropertyMap<std::string> m_descriptions;

        bool Empty() const;
        void Merge(const Definitions& other);
    };
    struct Maps
    {
        CPropertyMap<BOOL> m_boolValues;
        CPropertyMap<double> m_doubleValues;
        CPropertyMap<LONG> m_longValues;
        CPropertyMap<std::string> m_stringValues;
        std::string m_propertyList;
        // The shared definitions (never changed once shared) and the ones added since. Copying a
        // bag first moves its added ones into a new shared set, which its copies then share too.
        mutable std::shared_ptr<const Definitions> m_shared;
        mutable Definitions m_added;
    };

    template <class T>
    BOOL Add(CPropertyMap<T> Maps::*values, CPropertyMap<T> Definitions::*defaults, const std::string& name,
             const std::string& description, const T& defaultValue);
    template <class T> BOOL Set(CPropertyMap<T> Maps::*values, const std::string& name, const T& value);
    template <class T> BOOL Get(CPropertyMap<T> Maps::*map, const std::string& name, T& value) const;
    template <class T> BOOL Remove(CPropertyMap<T> Maps::*values, const std::string& name);
    // The definition of the name, added or shared; m_lock held.
    template <class T>
    const T* FindDefinition(CPropertyMap<T> Definitions::*map, const std::string& name) const;
    template <class T>
    BOOL GetDefinition(CPropertyMap<T> Definitions::*map, const std::string& name, T& value) const;
    // Before the bag is copied; m_lock held.
    void ShareDefinitions() const;

    mutable platform::CriticalSection m_lock;
    Maps m_maps;
    std::string m_section;
};
