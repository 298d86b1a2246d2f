/*
 * Implements the base monitoring object, whose settings live in one property bag. Each constructor
 * first lays down the shared default definitions plus a UID drawn from a process-wide atomic
 * counter. A copy takes the other object's bag and then draws a UID of its own. Most accessors
 * read or write named properties. BuildMessage and GetMessage share a text guarded by a mutex, so
 * one thread can read it while another writes it.
 */
#include "core/ObjectInterface.h"

#include "core/KeyScheme.h"
#include "foundation/DefinedOnce.h"

#include <atomic>

namespace {

// The counter is atomic, so objects built on different threads at the same time still draw
// different values.
std::atomic<LONG> g_objectCounter{0};

// This is the default for both Description and Name until the constructor sets Name.
constexpr const char* kDefaultName = "Pellion Object Interface";

} // namespace

const char* ObjectTypeText(LONG type)
{
    switch (type) {
    case OBJECT_TYPE_MONITOR:
        return "Monitor";
    case OBJECT_TYPE_TASK:
        return "Task";
    case OBJECT_TYPE_SERVICE:
        return "Service";
    }
    // Any other value falls through to here, OBJECT_TYPE_UNKNOWN (0) included.
    return "UNKNOWN!";
}

const char* ObjectStateText(LONG state)
{
    switch (state) {
    case OBJ_STATE_DISABLED:
        return "DISABLED";
    case OBJ_STATE_ENABLED:
        return "ENABLED";
    }
    return "UNKNOWN!";
}

LONG NextObjectCounter()
{
    // fetch_add returns the value from before the increment, so the first call yields 0 and the
    // second yields 1.
    return g_objectCounter.fetch_add(1);
}

CPellionObjectInterface::CPellionObjectInterface(const std::string& name, ENUM_OBJECT_TYPE type)
{
    // The defaults come first, so the Name and Type set below land on properties that are already
    // defined.
    DefineDefaultProperties();
    m_properties.SetProperty("Name", name);
    m_properties.SetLongProperty("Type", static_cast<LONG>(type));
}

CPellionObjectInterface::CPellionObjectInterface(const CPellionObjectInterface& other)
{
    DefineDefaultProperties();
    *this = other;
}

void CPellionObjectInterface::DefineDefaultProperties()
{
    // A load makes three items per monitor: they copy definitions made once.
    m_properties = DefinedOnce([](CProperties& bag) {
        bag.AddStringProperty("ShortName", "ShortName", "");
        bag.AddLongProperty("Type", "Object Type", 0);
        bag.AddStringProperty("Description", "Object Description", kDefaultName);
        bag.AddStringProperty("Name", "Object Name", kDefaultName);
        bag.AddStringProperty("StatusMsg", "Status Message", "");
        bag.AddStringProperty("DllName", "The DLL file name to load", "");
        bag.AddBoolProperty("Enabled", "Enabled or not", 1);
        bag.AddLongProperty("Retry", "Retry count", 1);
        bag.AddLongProperty("State", "Object State", 0);
        bag.AddStringProperty("PlpName", "PlpName", "");
    });
    // Each object's own number, default and value. No other name shares its chain, so added last
    // it walks where it did when it was added among the others.
    m_properties.AddLongProperty("UID", "Unique ID", NextObjectCounter());
}

std::string CPellionObjectInterface::DefineProperties()
{
    return m_properties.GetPropertyList();
}

void CPellionObjectInterface::Init() {}

void CPellionObjectInterface::UnInit() {}

CPellionObjectInterface::~CPellionObjectInterface() = default;

CPellionObjectInterface& CPellionObjectInterface::operator=(const CPellionObjectInterface& other)
{
    // The bag copy brings the other object's UID along. The next line replaces it, so the copy
    // keeps the settings but not the identity.
    m_properties = other.m_properties;
    m_properties.SetLongProperty("UID", NextObjectCounter());
    return *this;
}

std::string CPellionObjectInterface::ToString()
{
    return m_properties.ToString();
}

std::string CPellionObjectInterface::GetVersion()
{
    return "2.5";
}

std::string CPellionObjectInterface::GetName()
{
    return m_properties.GetStringValue("Name");
}

std::string CPellionObjectInterface::GetDllName()
{
    return m_properties.GetStringValue("DllName");
}

ENUM_OBJECT_TYPE CPellionObjectInterface::GetObjectType()
{
    return static_cast<ENUM_OBJECT_TYPE>(m_properties.GetLongValue("Type"));
}

void CPellionObjectInterface::Enable()
{
    // The flag is set before the hook runs, so an OnEnable override already sees IsEnabled as
    // true.
    m_properties.SetBoolProperty("Enabled", 1);
    OnEnable();
}

void CPellionObjectInterface::Disable()
{
    m_properties.SetBoolProperty("Enabled", 0);
    OnDisable();
}

BOOL CPellionObjectInterface::IsEnabled()
{
    return m_properties.GetBoolValue("Enabled");
}

ENUM_OBJ_STATE CPellionObjectInterface::GetState()
{
    return static_cast<ENUM_OBJ_STATE>(m_properties.GetLongValue("State"));
}

ENUM_JOB_STATUS CPellionObjectInterface::PerformJob()
{
    return JOB_STATUS_TRUE;
}

void CPellionObjectInterface::BuildMessage()
{
    // The text is built before the lock is taken, so the string work does not hold up a reader in
    // GetMessage.
    std::string message =
        m_properties.GetStringValue("Name") + ": Status: " + m_properties.GetStringValue("StatusMsg");
    {
        std::lock_guard lock(m_messageLock);
        m_message = std::move(message);
    }
    // StatusMsg is cleared only after it has been copied into the message, so the next check
    // starts with an empty StatusMsg.
    m_properties.SetProperty("StatusMsg", std::string());
    m_properties.SetBoolProperty("ErrorFlag", 1);
}

void CPellionObjectInterface::SetErrorFlag()
{
    m_properties.SetBoolProperty("ErrorFlag", 1);
}

void CPellionObjectInterface::OnEnable() {}

void CPellionObjectInterface::OnDisable() {}

DWORD CPellionObjectInterface::GetID()
{
    // UID is stored as a LONG, and the cast reads it as unsigned.
    return static_cast<DWORD>(m_properties.GetLongValue("UID"));
}

CProperties* CPellionObjectInterface::GetProperties()
{
    return &m_properties;
}

BOOL CPellionObjectInterface::LoadSettings(const std::string& prefix)
{
    return TRUE;
}

BOOL CPellionObjectInterface::SaveSettings(const std::string& prefix)
{
    // Every object saves into the monitors section under the caller's prefix, whatever its type.
    m_properties.SetSection(core::kMonitorsSection);
    m_properties.SaveSettings(prefix);
    return TRUE;
}

std::string CPellionObjectInterface::GetMessage()
{
    // The caller gets a copy made under the lock and holds no reference into the shared text.
    std::lock_guard lock(m_messageLock);
    return m_message;
}
