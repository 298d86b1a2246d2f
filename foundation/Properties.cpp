/*
 * Implements CProperties, a bag of four typed value maps plus definitions (defaults and
 * descriptions). The definitions are split into an immutable set shared between copies and a set
 * added locally since the last copy. Copying first folds the added definitions into a new shared
 * set, so the source and every copy point at one allocation. Lookups check the added set before
 * the shared one. Every public operation holds the bag's m_lock. SaveSettings and LoadSettings
 * walk the value maps against the settings file's section, storing doubles as integer thousandths
 * and empty strings as a marker.
 */
#include "foundation/Properties.h"

#include "foundation/SettingsFile.h"
#include "platform/Profile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// DOUBLE values are stored in thousandths, rounded as value + 0.0005 truncated toward zero
// (1.2345, just below in binary, stays 1234). Negative values subtract the half instead, so that
// saving -2.5 gives -2500 and repeated saves never drift. Beyond the 64-bit range the value is
// clamped.
long long ToThousandths(double value)
{
    // Adding a NaN keeps it NaN, and both clamp comparisons are false for NaN, so it needs its own
    // test. Casting NaN or an out-of-range double to long long is undefined, which is why the
    // clamps come before the cast; 9.2e18 lies just inside the 64-bit range. Example: 0.0004 gives
    // 0.0009 * 1000 = 0.9, which truncates to 0.
    double scaled = (value + (value < 0 ? -0.0005 : 0.0005)) * 1000.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 9.2e18)
        return 9200000000000000000LL;
    if (scaled <= -9.2e18)
        return -9200000000000000000LL;
    return static_cast<long long>(scaled);
}

} // namespace

CProperties::CProperties() = default;

CProperties::CProperties(const std::string& section) : m_section(section) {}

bool CProperties::Definitions::Empty() const
{
    // True only when all five maps are empty; ShareDefinitions uses it to skip work when nothing
    // was added.
    return m_boolDefaults.Empty() && m_doubleDefaults.Empty() && m_longDefaults.Empty() &&
           m_stringDefaults.Empty() && m_descriptions.Empty();
}

void CProperties::Definitions::Merge(const Definitions& other)
{
    // Only looked up by name, so where a name lands in the walking order does not matter.
    auto into = [](auto& map) {
        // For one target map, into returns a visitor that writes each visited name and value into
        // that map, so each ForEach copies one map of other across.
        return [&map](const std::string& name, const auto& value) { map.Set(name, value); };
    };
    other.m_boolDefaults.ForEach(into(m_boolDefaults));
    other.m_doubleDefaults.ForEach(into(m_doubleDefaults));
    other.m_longDefaults.ForEach(into(m_longDefaults));
    other.m_stringDefaults.ForEach(into(m_stringDefaults));
    other.m_descriptions.ForEach(into(m_descriptions));
}

void CProperties::ShareDefinitions() const
{
    // Nothing added since the last share, so the current shared set already holds everything, and
    // copies reuse it without an allocation.
    if (m_maps.m_added.Empty())
        return;
    // The shared set is never modified, because other bags may point at it; the merge goes into a
    // fresh copy. Example: a bag on shared set S with added {x} moves to S' = S + {x}, and its
    // copies share S', while bags still on S are unaffected.
    auto shared =
        m_maps.m_shared ? std::make_shared<Definitions>(*m_maps.m_shared) : std::make_shared<Definitions>();
    shared->Merge(m_maps.m_added);
    m_maps.m_shared = std::move(shared);
    // Cleared so that the added set holds only definitions made after this point, keeping each
    // name in one place for FindDefinition.
    m_maps.m_added = Definitions{};
}

CProperties::CProperties(const CProperties& other)
{
    // The source's lock is needed because ShareDefinitions changes its mutable members. This
    // object is still being built, so its own lock is not taken. m_section is left default.
    platform::CriticalSectionLock lock(other.m_lock);
    other.ShareDefinitions();
    // Copies the values, the property list, the shared pointer and the now-empty added set, so the
    // new bag shares all definitions.
    m_maps = other.m_maps;
}

CProperties& CProperties::operator=(const CProperties& other)
{
    if (this == &other)
        return *this;
    // Copy under the source's lock, then swap in under ours: never both at once, so two bags
    // assigned to each other on two threads cannot deadlock.
    Maps copy;
    {
        platform::CriticalSectionLock lock(other.m_lock);
        other.ShareDefinitions();
        // The copy holds only the shared pointer for definitions, so this costs the value maps and
        // nothing more.
        copy = other.m_maps;
    }
    platform::CriticalSectionLock lock(m_lock);
    m_maps = std::move(copy);
    return *this;
}

CProperties::~CProperties() = default;

template <class T>
const T* CProperties::FindDefinition(CPropertyMap<T> Definitions::*map, const std::string& name) const
{
    // m_shared is null for a bag that has never been copied from or into, so the null check is
    // required.
    if (const T* added = (m_maps.m_added.*map).Find(name))
        return added;
    return m_maps.m_shared ? ((*m_maps.m_shared).*map).Find(name) : nullptr;
}

template <class T>
BOOL CProperties::GetDefinition(CPropertyMap<T> Definitions::*map, const std::string& name, T& value) const
{
    platform::CriticalSectionLock lock(m_lock);
    const T* found = FindDefinition(map, name);
    if (!found)
        return FALSE;
    value = *found;
    return TRUE;
}

template <class T>
BOOL CProperties::Add(CPropertyMap<T> Maps::*values, CPropertyMap<T> Definitions::*defaults,
                      const std::string& name, const std::string& description, const T& defaultValue)
{
    platform::CriticalSectionLock lock(m_lock);
    // Every Add records a description, so the description lookup finds a name defined in any type,
    // including one whose value was removed. The value check covers this type alone.
    if ((m_maps.*values).Find(name) || FindDefinition(&Definitions::m_descriptions, name))
        return FALSE;
    (m_maps.*values).Set(name, defaultValue);
    (m_maps.m_added.*defaults).Set(name, defaultValue);
    // New definitions go into the added set only; they move to a shared set the next time this bag
    // is copied.
    m_maps.m_added.m_descriptions.Set(name, description);
    return TRUE;
}

template <class T>
BOOL CProperties::Set(CPropertyMap<T> Maps::*values, const std::string& name, const T& value)
{
    platform::CriticalSectionLock lock(m_lock);
    // Only a value already in this type's map is replaced; a name held in another type, or not at
    // all, returns FALSE without adding anything.
    T* existing = (m_maps.*values).Find(name);
    if (!existing)
        return FALSE;
    *existing = value;
    return TRUE;
}

template <class T> BOOL CProperties::Get(CPropertyMap<T> Maps::*map, const std::string& name, T& value) const
{
    platform::CriticalSectionLock lock(m_lock);
    const T* found = (m_maps.*map).Find(name);
    if (!found)
        return FALSE;
    value = *found;
    return TRUE;
}

template <class T> BOOL CProperties::Remove(CPropertyMap<T> Maps::*values, const std::string& name)
{
    platform::CriticalSectionLock lock(m_lock);
    return (m_maps.*values).Remove(name) ? TRUE : FALSE;
}

BOOL CProperties::AddBoolProperty(const std::string& name, const std::string& description, BOOL defaultValue)
{
    return Add(&Maps::m_boolValues, &Definitions::m_boolDefaults, name, description, defaultValue);
}

BOOL CProperties::AddLongProperty(const std::string& name, const std::string& description, LONG defaultValue)
{
    return Add(&Maps::m_longValues, &Definitions::m_longDefaults, name, description, defaultValue);
}

BOOL CProperties::AddDoubleProperty(const std::string& name, const std::string& description,
                                    double defaultValue)
{
    return Add(&Maps::m_doubleValues, &Definitions::m_doubleDefaults, name, description, defaultValue);
}

BOOL CProperties::AddStringProperty(const std::string& name, const std::string& description,
                                    const std::string& defaultValue)
{
    return Add(&Maps::m_stringValues, &Definitions::m_stringDefaults, name, description, defaultValue);
}

BOOL CProperties::RemoveBoolProperty(const std::string& name)
{
    return Remove(&Maps::m_boolValues, name);
}

BOOL CProperties::RemoveLongProperty(const std::string& name)
{
    return Remove(&Maps::m_longValues, name);
}

BOOL CProperties::RemoveDoubleProperty(const std::string& name)
{
    return Remove(&Maps::m_doubleValues, name);
}

BOOL CProperties::RemoveStringProperty(const std::string& name)
{
    return Remove(&Maps::m_stringValues, name);
}

BOOL CProperties::RemoveAll()
{
    platform::CriticalSectionLock lock(m_lock);
    // Replacing m_maps drops the values, the shared pointer and the added definitions, so names
    // can be added again afterwards. The property list is moved out and back to survive, and
    // m_section lives outside m_maps.
    std::string list = std::move(m_maps.m_propertyList);
    m_maps = Maps{};
    m_maps.m_propertyList = std::move(list);
    return TRUE;
}

BOOL CProperties::SetBoolProperty(const std::string& name, BOOL value)
{
    return Set(&Maps::m_boolValues, name, value);
}

BOOL CProperties::SetLongProperty(const std::string& name, LONG value)
{
    return Set(&Maps::m_longValues, name, value);
}

BOOL CProperties::SetDoubleProperty(const std::string& name, double value)
{
    return Set(&Maps::m_doubleValues, name, value);
}

BOOL CProperties::SetStringProperty(const std::string& name, const std::string& value)
{
    return Set(&Maps::m_stringValues, name, value);
}

BOOL CProperties::GetBoolProperty(const std::string& name, BOOL& value) const
{
    return Get(&Maps::m_boolValues, name, value);
}

BOOL CProperties::GetLongProperty(const std::string& name, LONG& value) const
{
    return Get(&Maps::m_longValues, name, value);
}

BOOL CProperties::GetDoubleProperty(const std::string& name, double& value) const
{
    return Get(&Maps::m_doubleValues, name, value);
}

BOOL CProperties::GetStringProperty(const std::string& name, std::string& value) const
{
    return Get(&Maps::m_stringValues, name, value);
}

BOOL CProperties::GetBoolValue(const std::string& name) const
{
    // Preset to 0 because GetBoolProperty leaves value untouched when the name is absent; the same
    // holds for the other Get...Value methods.
    BOOL value = 0;
    GetBoolProperty(name, value);
    return value;
}

LONG CProperties::GetLongValue(const std::string& name) const
{
    LONG value = 0;
    GetLongProperty(name, value);
    return value;
}

double CProperties::GetDoubleValue(const std::string& name) const
{
    double value = 0.0;
    GetDoubleProperty(name, value);
    return value;
}

std::string CProperties::GetStringValue(const std::string& name) const
{
    std::string value;
    GetStringProperty(name, value);
    return value;
}

BOOL CProperties::GetDefaultBoolProperty(const std::string& name, BOOL& value) const
{
    return GetDefinition(&Definitions::m_boolDefaults, name, value);
}

BOOL CProperties::GetDefaultLongProperty(const std::string& name, LONG& value) const
{
    return GetDefinition(&Definitions::m_longDefaults, name, value);
}

BOOL CProperties::GetDefaultDoubleProperty(const std::string& name, double& value) const
{
    return GetDefinition(&Definitions::m_doubleDefaults, name, value);
}

BOOL CProperties::GetDefaultStringProperty(const std::string& name, std::string& value) const
{
    return GetDefinition(&Definitions::m_stringDefaults, name, value);
}

BOOL CProperties::GetPropertyDescription(const std::string& name, std::string& text) const
{
    if (GetDefinition(&Definitions::m_descriptions, name, text))
        return TRUE;
    // GetDefinition leaves text untouched on a miss, so it is cleared here to keep the promise of
    // an empty text.
    text.clear();
    return FALSE;
}

LONG CProperties::GetPropertyType(const std::string& name) const
{
    platform::CriticalSectionLock lock(m_lock);
    // Add keeps each name in at most one value map, so at most one check matches. A name whose
    // value was removed reports kPropertyNone, though its description remains.
    if (m_maps.m_boolValues.Find(name))
        return kPropertyBool;
    if (m_maps.m_longValues.Find(name))
        return kPropertyLong;
    if (m_maps.m_doubleValues.Find(name))
        return kPropertyDouble;
    if (m_maps.m_stringValues.Find(name))
        return kPropertyString;
    return kPropertyNone;
}

void CProperties::SetPropertyList(const std::string& list)
{
    platform::CriticalSectionLock lock(m_lock);
    m_maps.m_propertyList = list;
}

std::string CProperties::GetPropertyList() const
{
    platform::CriticalSectionLock lock(m_lock);
    // A list set through SetPropertyList wins outright. Otherwise names are joined in the order
    // bool, double, long, string; for example, bool "a" and long "b" give "a,b".
    if (!m_maps.m_propertyList.empty())
        return m_maps.m_propertyList;
    std::string list;
    auto add = [&](const std::string& name, const auto&) {
        if (!list.empty())
            list += ',';
        list += name;
    };
    m_maps.m_boolValues.ForEach(add);
    m_maps.m_doubleValues.ForEach(add);
    m_maps.m_longValues.ForEach(add);
    m_maps.m_stringValues.ForEach(add);
    return list;
}

std::string CProperties::ToString() const
{
    platform::CriticalSectionLock lock(m_lock);
    // Returns the explicit list, not name:value text, whenever one is set. Otherwise bool Enabled
    // TRUE and double Rate 1.5 give "Enabled:TRUE,Rate:1.500".
    if (!m_maps.m_propertyList.empty())
        return m_maps.m_propertyList;
    std::string text;
    auto add = [&](const std::string& name, const std::string& value) {
        if (!text.empty())
            text += ',';
        text += name;
        text += ':';
        text += value;
    };
    m_maps.m_boolValues.ForEach(
        [&](const std::string& name, BOOL value) { add(name, value ? "TRUE" : "FALSE"); });
    m_maps.m_doubleValues.ForEach([&](const std::string& name, double value) {
        char rendered[512];
        // Three decimals match the thousandths precision that SaveSettings keeps. 512 characters
        // hold even a value near the double maximum, which prints about 309 integer digits.
        std::snprintf(rendered, sizeof rendered, "%0.03f", value);
        add(name, rendered);
    });
    m_maps.m_longValues.ForEach(
        [&](const std::string& name, LONG value) { add(name, std::to_string(value)); });
    m_maps.m_stringValues.ForEach(add);
    return text;
}

void CProperties::SetSection(const std::string& section)
{
    platform::CriticalSectionLock lock(m_lock);
    m_section = section;
}

std::string CProperties::GetSection() const
{
    platform::CriticalSectionLock lock(m_lock);
    return m_section;
}

BOOL CProperties::SaveSettings(const std::string& prefix)
{
    // Both SaveSettings and LoadSettings take m_lock before the settings file's lock, always in
    // this order.
    CSettingsFile& settings = GetSettingsFile();
    platform::CriticalSectionLock lock(m_lock);
    // Holding the settings file keeps another thread's bag from switching the section mid-save.
    std::lock_guard settingsLock(settings);
    // The settings object is shared, so its section is set here, under its lock, before any write.
    settings.SetSection(m_section);

    m_maps.m_boolValues.ForEach(
        [&](const std::string& name, BOOL value) { settings.WriteString(prefix, name, value ? "1" : "0"); });
    m_maps.m_doubleValues.ForEach([&](const std::string& name, double value) {
        // Example: 1.5 is written as "1500"; LoadSettings divides by 1000 to restore it.
        settings.WriteString(prefix, name, std::to_string(ToThousandths(value)));
    });
    m_maps.m_longValues.ForEach([&](const std::string& name, LONG value) {
        settings.WriteString(prefix, name, std::to_string(value));
    });
    m_maps.m_stringValues.ForEach([&](const std::string& name, const std::string& value) {
        // Not a conditional expression: that would copy every value.
        if (value.empty())
            settings.WriteString(prefix, name, kEmptyValueMarker);
        else
            settings.WriteString(prefix, name, value);
    });
    return TRUE;
}

BOOL CProperties::LoadSettings(const std::string& prefix)
{
    CSettingsFile& settings = GetSettingsFile();
    platform::CriticalSectionLock lock(m_lock);
    std::lock_guard settingsLock(settings);
    settings.SetSection(m_section);
    // One look at the file on disk per bag, and all its values from one version of the file.
    platform::ProfileReadBatch batch(settings.GetFileName());

    // The walk cannot stop early, so a failed read only marks the rest to be skipped. The key and
    // the value are composed in two strings the thread keeps: a large tree reads a million keys
    // into hundreds of thousands of bags.
    constexpr DWORD kNumberChars = 63; // a 64-character buffer
    constexpr DWORD kStringChars = 4094;
    // Shared by every bag loaded on this thread; their contents are valid only until the next
    // ReadValue.
    thread_local std::string key, text;
    bool ok = true;
    // The visitor receives a const reference, so the value is written through Find. Find cannot
    // miss, because the name comes from the same map. Once ok turns false, the assignment inside
    // the condition is skipped for every later name.
    m_maps.m_boolValues.ForEach([&](const std::string& name, const BOOL&) {
        if (ok && (ok = settings.ReadValue(prefix, name, kNumberChars, key, text)))
            *m_maps.m_boolValues.Find(name) = CSettingsFile::ParseLong(text) != 0 ? 1 : 0;
    });
    m_maps.m_doubleValues.ForEach([&](const std::string& name, const double&) {
        if (ok && (ok = settings.ReadValue(prefix, name, kNumberChars, key, text)))
            *m_maps.m_doubleValues.Find(name) =
                static_cast<double>(std::strtoll(text.c_str(), nullptr, 10)) / 1000.0;
    });
    m_maps.m_longValues.ForEach([&](const std::string& name, const LONG&) {
        if (ok && (ok = settings.ReadValue(prefix, name, kNumberChars, key, text)))
            *m_maps.m_longValues.Find(name) = CSettingsFile::ParseLong(text);
    });
    m_maps.m_stringValues.ForEach([&](const std::string& name, const std::string&) {
        if (ok && (ok = settings.ReadValue(prefix, name, kStringChars, key, text))) {
            // Assigned in place: the value's room is reused, and no copy is made on the way.
            std::string& value = *m_maps.m_stringValues.Find(name);
            // The marker written by SaveSettings maps back to an empty value.
            if (text == kEmptyValueMarker)
                value.clear();
            else
                value.assign(text);
        }
    });
    // FALSE when any read failed; values read before that failure keep their new values, and the
    // rest keep their old ones.
    return ok ? TRUE : FALSE;
}
