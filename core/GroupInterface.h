#pragma once

#include "core/CoreApi.h"
#include "core/ObjectInterface.h"
#include "core/PluginReference.h"
#include "foundation/Properties.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Types.h"

#include <mutex>
#include <string>
#include <vector>

// An ordered list of monitoring objects with its own property bag: a monitor's filter group
// (Type 1, items combined by Operator) or one of its task groups (tasks run in order).
//
// Threads: the monitor's thread evaluates (PerformJob) while the service thread edits, saves and
// reads. The access event (auto reset) gives one thread at a time the right to evaluate or change
// the list; changes give up after 500 ms when the group is busy. The readable event (manual reset)
// is reset while the list changes so readers wait up to 500 ms. m_listLock additionally guards the
// item array itself for the short moments it is read or changed, so readers never see it torn.
// What one item of a group found in an evaluation: its name, result and message.
struct ItemOutcome
{
    std::string name;
    ENUM_JOB_STATUS status = JOB_STATUS_ERROR;
    std::string message;
};

class PELLION_CORE_API CGroupInterface
{
public:
    CGroupInterface();
    explicit CGroupInterface(const std::string& name);
    CGroupInterface(const CGroupInterface&) = delete;
    virtual ~CGroupInterface();
    // The destination gets base-class copies of the source's items (bags only, no plug-in code).
    CGroupInterface& operator=(const CGroupInterface& other);

    // Forward to the group's bag. BOOL and LONG are both 32-bit integers, so their forms are named.
    virtual BOOL GetProperty(const std::string& name, std::string& value);
    virtual BOOL GetProperty(const std::string& name, double& value);
    virtual BOOL GetLongProperty(const std::string& name, LONG& value);
    virtual BOOL GetBoolProperty(const std::string& name, BOOL& value);
    virtual BOOL GetDefaultProperty(const std::string& name, std::string& value);
    virtual BOOL GetDefaultProperty(const std::string& name, double& value);
    virtual BOOL GetDefaultLongProperty(const std::string& name, LONG& value);
    virtual BOOL GetDefaultBoolProperty(const std::string& name, BOOL& value);
    virtual BOOL GetPropertyDescription(const std::string& name, std::string& text);
    virtual BOOL SetProperty(const std::string& name, const std::string& value);
    virtual BOOL SetProperty(const std::string& name, double value);
    virtual BOOL SetLongProperty(const std::string& name, LONG value);
    virtual BOOL SetBoolProperty(const std::string& name, BOOL value);

    virtual void Enable();
    virtual void Disable();
    virtual BOOL IsEnabled();
    virtual std::string ToString();

protected:
    virtual void BuildMessage();
    virtual void SetErrorFlag();
    virtual void OnEnable();
    virtual void OnDisable();

public:
    // -1 (or FALSE) while the list is being changed for longer than 500 ms.
    int GetItemCount();
    // The live item, not a copy.
    BOOL GetItemAt(int index, CPellionObjectInterface*& item);
    int GetItemIndex(const std::string& name);

    // Appends the object (the group then owns it) or, when an item has that name, assigns the
    // object to that item (the caller keeps the object). FALSE when busy or on a name clash.
    // appended, when given, tells which of the two happened.
    BOOL SetObject(const std::string& name, CPellionObjectInterface* object, bool* appended = nullptr);
    // Destroys the item; the plug-in reference it held is the caller's to release.
    BOOL DelObjectAt(int index);
    BOOL SwapObjectAtWith(int index, int offset);
    // The owning monitor's stop-event variable: a stop ends an evaluation between two attempts.
    void SetParentStopEvent(platform::Handle* stopEvent);

    ENUM_JOB_STATUS PerformJob();
    // As PerformJob; outcomes, when given, receives one entry per item evaluated, in list order.
    ENUM_JOB_STATUS PerformJob(std::vector<ItemOutcome>* outcomes);

    BOOL SaveSettings(const std::string& prefix);
    BOOL LoadSettings(const std::string& prefix);

    CProperties* GetProperties() { return &m_properties; }
    std::string GetMessage();

private:
    struct Item
    {
        CPellionObjectInterface* object = nullptr;
        // The plug-in the object came from, released after the object is destroyed; empty for
        // items that hold none (the bag-only copies made by assignment).
        CPluginReference library;
    };
    class ListChange;

    void DefineProperties();
    bool IsStopRequested() const;
    // Destroys the object (plug-in code) and then gives up its library reference.
    static void DestroyItem(Item& item);
    void AppendLoadedItem(CPellionObjectInterface* object, CPluginReference library);

    CProperties m_properties;
    std::vector<Item> m_items;
    std::mutex m_listLock;
    std::string m_message;
    platform::LocalEvent m_access{platform::ResetMode::Auto, platform::InitialState::Signalled};
    platform::LocalEvent m_readable{platform::ResetMode::Manual, platform::InitialState::Signalled};
    platform::Handle* m_parentStop = nullptr;
};
