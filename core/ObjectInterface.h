#pragma once

#include "core/CoreApi.h"
#include "foundation/Properties.h"
#include "platform/Types.h"

#include <mutex>
#include <string>

enum ENUM_JOB_STATUS
{
    JOB_STATUS_ERROR = 0,
    JOB_STATUS_FALSE = 1,
    JOB_STATUS_TRUE = 2,
};

enum ENUM_OBJECT_TYPE
{
    OBJECT_TYPE_UNKNOWN = 0,
    OBJECT_TYPE_MONITOR = 1,
    OBJECT_TYPE_TASK = 2,
    OBJECT_TYPE_SERVICE = 3,
};

enum ENUM_OBJ_STATE
{
    OBJ_STATE_DISABLED = 0,
    OBJ_STATE_ENABLED = 1,
};

// "Monitor", "Task", "Service", "DISABLED", "ENABLED"; "UNKNOWN!" for any other value.
PELLION_CORE_API const char* ObjectTypeText(LONG type);
PELLION_CORE_API const char* ObjectStateText(LONG state);

// The process-wide object counter: each call yields the current value and advances it by one.
// It numbers the UID of objects and object groups.
PELLION_CORE_API LONG NextObjectCounter();

// Base of every monitoring object: filter items (monitor objects) and tasks. Plug-ins derive from
// it and hand out instances through their exported GetObjectInterface; everything an object knows
// is in its property bag.
class PELLION_CORE_API CPellionObjectInterface
{
public:
    CPellionObjectInterface(const std::string& name, ENUM_OBJECT_TYPE type);
    // Takes two counter values and keeps the second (definition, then assignment).
    CPellionObjectInterface(const CPellionObjectInterface& other);

    // The virtual operations keep the slot order the plug-ins were built against.
    virtual std::string DefineProperties();
    virtual void Init();
    virtual void UnInit();
    virtual ~CPellionObjectInterface();
    // Copies the other object's bag, then takes a new UID.
    virtual CPellionObjectInterface& operator=(const CPellionObjectInterface& other);
    virtual std::string ToString();
    virtual std::string GetVersion();
    virtual std::string GetName();
    virtual std::string GetDllName();
    virtual ENUM_OBJECT_TYPE GetObjectType();
    virtual void Enable();
    virtual void Disable();
    virtual BOOL IsEnabled();
    virtual ENUM_OBJ_STATE GetState();
    virtual ENUM_JOB_STATUS PerformJob();

protected:
    // Composes Name + ": Status: " + StatusMsg into the object's message (GetMessage), then clears
    // StatusMsg and sets ErrorFlag where the object defines one.
    virtual void BuildMessage();
    virtual void SetErrorFlag();
    virtual void OnEnable();
    virtual void OnDisable();

public:
    DWORD GetID();
    CProperties* GetProperties();
    // Objects are loaded by their group, which loads the bag directly: this reads nothing.
    BOOL LoadSettings(const std::string& prefix);
    BOOL SaveSettings(const std::string& prefix);
    // The text the last BuildMessage composed.
    std::string GetMessage();

private:
    void DefineDefaultProperties();

    CProperties m_properties;
    std::mutex m_messageLock;
    std::string m_message;
};

// The entry point every plug-in exports, undecorated: a new object that the caller owns and
// destroys through the virtual destructor while the plug-in stays loaded.
extern "C" {
using PfnGetObjectInterface = CPellionObjectInterface* (*)();
}
constexpr const char* kGetObjectInterfaceName = "GetObjectInterface";
