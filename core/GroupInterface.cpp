#include "core/GroupInterface.h"

#include "core/DllManager.h"
#include "core/KeyScheme.h"
#include "foundation/DefinedOnce.h"
#include "foundation/SettingsFile.h"
#include "platform/Event.h"
#include "platform/Trace.h"

#include <exception>
#include <mutex>

namespace {

constexpr DWORD kBusyWaitMs = 500;
constexpr const char* kDefaultName = "Pellion Object Interface";

bool Signalled(platform::Handle handle, DWORD milliseconds)
{
    return platform::WaitForSingleObject(handle, milliseconds) == platform::kWaitObject0;
}

// Plug-in code must not leave a group locked: an exception from Init or UnInit is dropped, and
// traced so that a misbehaving plug-in can be found.
template <class Call> void CallPlugin(const char* what, Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        platform::Trace("A plug-in's %s threw and was ignored: %s", what, e.what());
    } catch (...) {
        platform::Trace("A plug-in's %s threw something that is not an exception and was ignored", what);
    }
}

// The plug-in of a stored item, read as a bag of these two keys would read them: both must be there.
bool ReadItemPlugin(const std::string& itemPrefix, std::string& dll, LONG& type)
{
    constexpr DWORD kNumberChars = 63;
    constexpr DWORD kStringChars = 4094;
    CSettingsFile& settings = GetCoreSettingsFile();
    std::lock_guard lock(settings);
    settings.SetSection(core::kMonitorsSection);
    std::string key;
    if (!settings.ReadValue(itemPrefix, "Type", kNumberChars, key, dll))
        return false;
    type = CSettingsFile::ParseLong(dll);
    if (!settings.ReadValue(itemPrefix, "DllName", kStringChars, key, dll))
        return false;
    if (dll == kEmptyValueMarker)
        dll.clear();
    return true;
}

} // namespace

// Holds the access event for one use of the list and, while readers are blocked, keeps the readable
// event reset; both are given back on every way out.
class CGroupInterface::ListChange
{
public:
    enum class Readers
    {
        Allowed,
        Blocked,
    };

    ListChange(CGroupInterface& group, DWORD waitMs, Readers readers)
        : m_group(group), m_held(group.m_access.Wait(waitMs))
    {
        if (m_held && readers == Readers::Blocked)
            BlockReaders();
    }
    ~ListChange()
    {
        if (!m_held)
            return;
        AllowReaders();
        m_group.m_access.Set();
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

    bool Held() const { return m_held; }
    void BlockReaders()
    {
        m_group.m_readable.Reset();
        m_readersBlocked = true;
    }
    void AllowReaders()
    {
        if (m_readersBlocked)
            m_group.m_readable.Set();
        m_readersBlocked = false;
    }

private:
    CGroupInterface& m_group;
    const bool m_held;
    bool m_readersBlocked = false;
};

CGroupInterface::CGroupInterface()
{
    DefineProperties();
}

CGroupInterface::CGroupInterface(const std::string& name) : CGroupInterface()
{
    m_properties.SetProperty("Name", name);
}

void CGroupInterface::DefineProperties()
{
    // A load makes four groups per monitor: they copy definitions made once.
    m_properties = DefinedOnce([](CProperties& bag) {
        bag.AddLongProperty("Type", "Object Type", 0);
        bag.AddStringProperty("Name", "Object Name", kDefaultName);
        bag.AddStringProperty("Description", "Object Description", kDefaultName);
        bag.AddStringProperty("StatusMsg", "Status Message", "");
        bag.AddBoolProperty("ErrorFlag", "Error flag", 0);
        bag.AddBoolProperty("Enabled", "Enabled or not", 1);
        bag.AddBoolProperty(
            "ExitOnTrue", "Exits when one of the objects completes its job with TRUE (not FALSE, not ERROR)",
            1);
        bag.AddStringProperty("Operator", "Operator (AND/OR)", "AND");
        bag.AddLongProperty("RetryCount", "Retry count on error", 0);
    });
    // Each group's own number, default and value. No other name shares its chain, so added last it
    // walks where it did when it was added first.
    m_properties.AddLongProperty("UID", "Unique ID", NextObjectCounter());
}

CGroupInterface::~CGroupInterface()
{
    m_access.Wait(platform::kInfinite);
    m_readable.Reset();
    while (!m_items.empty()) {
        Item item;
        {
            std::lock_guard lock(m_listLock);
            item = std::move(m_items.front());
            m_items.erase(m_items.begin());
        }
        DestroyItem(item);
    }
}

// Destroys the object through its virtual destructor (plug-in code) before its library may go.
void CGroupInterface::DestroyItem(Item& item)
{
    CallPlugin("destructor", [&] { delete item.object; });
    item.object = nullptr;
    item.library.Reset();
}

CGroupInterface& CGroupInterface::operator=(const CGroupInterface& other)
{
    if (&other == this)
        return *this;
    // The items dropped here are destroyed: they are owned, and nothing else frees them.
    ListChange change(*this, platform::kInfinite, ListChange::Readers::Blocked);
    std::vector<Item> dropped;
    std::vector<Item> copies;
    {
        std::lock_guard sourceLock(const_cast<CGroupInterface&>(other).m_listLock);
        copies.reserve(other.m_items.size());
        for (const Item& source : other.m_items)
            copies.push_back({new CPellionObjectInterface(*source.object), CPluginReference()});
    }
    {
        std::lock_guard lock(m_listLock);
        dropped.swap(m_items);
        m_items = std::move(copies);
    }
    for (Item& item : dropped)
        DestroyItem(item);
    m_properties = other.m_properties;
    {
        std::lock_guard lock(m_listLock);
        m_message = other.m_message;
    }
    return *this;
}

int CGroupInterface::GetItemCount()
{
    if (!m_readable.Wait(kBusyWaitMs))
        return -1;
    std::lock_guard lock(m_listLock);
    return static_cast<int>(m_items.size());
}

BOOL CGroupInterface::GetItemAt(int index, CPellionObjectInterface*& item)
{
    if (!m_readable.Wait(kBusyWaitMs))
        return FALSE;
    std::lock_guard lock(m_listLock);
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return FALSE;
    item = m_items[static_cast<std::size_t>(index)].object;
    return TRUE;
}

int CGroupInterface::GetItemIndex(const std::string& name)
{
    if (!m_readable.Wait(kBusyWaitMs))
        return -1;
    std::lock_guard lock(m_listLock);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].object->GetProperties()->GetStringValue("Name") == name)
            return static_cast<int>(i);
    }
    return -1;
}

BOOL CGroupInterface::SetObject(const std::string& name, CPellionObjectInterface* object, bool* appended)
{
    if (appended)
        *appended = false;
    if (!object)
        return FALSE;
    ListChange change(*this, kBusyWaitMs, ListChange::Readers::Allowed);
    if (!change.Held())
        return FALSE;
    // Looked up under the access event so no other change can move the item in between.
    int target = -1;
    {
        std::lock_guard lock(m_listLock);
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i].object->GetProperties()->GetStringValue("Name") == name) {
                target = static_cast<int>(i);
                break;
            }
        }
    }
    change.BlockReaders();

    // Only the items before the one replaced are checked for a clash with the object's name.
    std::string objectName = object->GetProperties()->GetStringValue("Name");
    CPellionObjectInterface* reached = nullptr;
    bool clash = false;
    {
        std::lock_guard lock(m_listLock);
        std::size_t end = target < 0 ? m_items.size() : static_cast<std::size_t>(target);
        for (std::size_t i = 0; i < end && !clash; ++i)
            clash = m_items[i].object->GetProperties()->GetStringValue("Name") == objectName;
        if (!clash && target < 0) {
            m_items.push_back({object, CPluginReference::Adopt(HeldPluginLibrary(object))});
            reached = object;
        } else if (!clash) {
            reached = m_items[static_cast<std::size_t>(target)].object;
        }
    }
    if (clash)
        return FALSE;
    if (reached != object) {
        CallPlugin("UnInit", [&] { reached->UnInit(); });
        CallPlugin("copy", [&] { *reached = *object; });
    }
    CallPlugin("Init", [&] { reached->Init(); });
    if (appended)
        *appended = reached == object;
    return TRUE;
}

BOOL CGroupInterface::DelObjectAt(int index)
{
    ListChange change(*this, kBusyWaitMs, ListChange::Readers::Blocked);
    if (!change.Held())
        return FALSE;
    Item removed;
    {
        std::lock_guard lock(m_listLock);
        if (index >= 0 && index < static_cast<int>(m_items.size())) {
            removed = std::move(m_items[static_cast<std::size_t>(index)]);
            m_items.erase(m_items.begin() + index);
        }
    }
    if (!removed.object)
        return FALSE;
    // The reference stays counted: releasing it is the caller's (see the header).
    removed.library.Detach();
    DestroyItem(removed);
    return TRUE;
}

BOOL CGroupInterface::SwapObjectAtWith(int index, int offset)
{
    ListChange change(*this, kBusyWaitMs, ListChange::Readers::Allowed);
    if (!change.Held())
        return FALSE;
    BOOL swapped = FALSE;
    {
        std::lock_guard lock(m_listLock);
        int size = static_cast<int>(m_items.size());
        long other = static_cast<long>(index) + offset;
        if (index >= 0 && index < size && other >= 0 && other < size) {
            std::swap(m_items[static_cast<std::size_t>(index)], m_items[static_cast<std::size_t>(other)]);
            swapped = TRUE;
        }
    }
    return swapped;
}

void CGroupInterface::SetParentStopEvent(platform::Handle* stopEvent)
{
    m_parentStop = stopEvent;
}

bool CGroupInterface::IsStopRequested() const
{
    // A poll: waiting a millisecond here, per attempt, would only slow every check down.
    return m_parentStop && *m_parentStop != platform::kNullHandle && Signalled(*m_parentStop, 0);
}

ENUM_JOB_STATUS CGroupInterface::PerformJob()
{
    return PerformJob(nullptr);
}

namespace {

std::string ItemMessage(CPellionObjectInterface* item)
{
    std::string text = item->GetProperties()->GetStringValue("StatusMsg");
    return text.empty() ? item->GetMessage() : text;
}

} // namespace

ENUM_JOB_STATUS CGroupInterface::PerformJob(std::vector<ItemOutcome>* outcomes)
{
    const bool filter = m_properties.GetLongValue("Type") == OBJECT_TYPE_MONITOR;
    const std::string op = m_properties.GetStringValue("Operator");
    const bool exitOnTrue = m_properties.GetBoolValue("ExitOnTrue") != 0;
    const LONG retryCount = m_properties.GetLongValue("RetryCount");
    bool combined = filter ? op == "AND" : true;

    ListChange evaluation(*this, platform::kInfinite, ListChange::Readers::Allowed);
    // The list cannot change while the access event is held, so it is walked without m_listLock.
    ENUM_JOB_STATUS result = JOB_STATUS_ERROR;
    const std::size_t count = m_items.size();
    for (std::size_t i = 0; i < count; ++i) {
        CPellionObjectInterface* item = m_items[i].object;
        LONG attempts = 0;
        bool thrown = false;
        do {
            if (IsStopRequested())
                return JOB_STATUS_ERROR;
            try {
                result = item->PerformJob();
            } catch (...) {
                thrown = true;
                break;
            }
            ++attempts;
        } while (result == JOB_STATUS_ERROR && attempts <= retryCount);
        if (outcomes) {
            ItemOutcome outcome;
            outcome.name = item->GetProperties()->GetStringValue("Name");
            outcome.status = thrown ? JOB_STATUS_ERROR : result;
            outcome.message = thrown ? std::string("The check failed with an exception.") : ItemMessage(item);
            outcomes->push_back(std::move(outcome));
        }

        // An error of the first item counts only when it is also the last one evaluated.
        if (i > 0 && result == JOB_STATUS_ERROR) {
            combined = false;
            break;
        }
        if (filter) {
            bool ok =
                op == "AND" ? combined && result == JOB_STATUS_TRUE : combined || result == JOB_STATUS_TRUE;
            if (!ok) {
                combined = false;
                continue;
            }
            combined = true;
            if (op == "OR" && exitOnTrue)
                break;
        }
    }
    if (count == 0)
        result = JOB_STATUS_TRUE;
    else if (result != JOB_STATUS_ERROR)
        result = combined ? JOB_STATUS_TRUE : JOB_STATUS_FALSE;
    return result;
}

BOOL CGroupInterface::GetProperty(const std::string& name, std::string& value)
{
    return m_properties.GetStringProperty(name, value);
}

BOOL CGroupInterface::GetProperty(const std::string& name, double& value)
{
    return m_properties.GetDoubleProperty(name, value);
}

BOOL CGroupInterface::GetLongProperty(const std::string& name, LONG& value)
{
    return m_properties.GetLongProperty(name, value);
}

BOOL CGroupInterface::GetBoolProperty(const std::string& name, BOOL& value)
{
    return m_properties.GetBoolProperty(name, value);
}

BOOL CGroupInterface::GetDefaultProperty(const std::string& name, std::string& value)
{
    return m_properties.GetDefaultStringProperty(name, value);
}

BOOL CGroupInterface::GetDefaultProperty(const std::string& name, double& value)
{
    return m_properties.GetDefaultDoubleProperty(name, value);
}

BOOL CGroupInterface::GetDefaultLongProperty(const std::string& name, LONG& value)
{
    return m_properties.GetDefaultLongProperty(name, value);
}

BOOL CGroupInterface::GetDefaultBoolProperty(const std::string& name, BOOL& value)
{
    return m_properties.GetDefaultBoolProperty(name, value);
}

BOOL CGroupInterface::GetPropertyDescription(const std::string& name, std::string& text)
{
    return m_properties.GetPropertyDescription(name, text);
}

BOOL CGroupInterface::SetProperty(const std::string& name, const std::string& value)
{
    return m_properties.SetStringProperty(name, value);
}

BOOL CGroupInterface::SetProperty(const std::string& name, double value)
{
    return m_properties.SetDoubleProperty(name, value);
}

BOOL CGroupInterface::SetLongProperty(const std::string& name, LONG value)
{
    return m_properties.SetLongProperty(name, value);
}

BOOL CGroupInterface::SetBoolProperty(const std::string& name, BOOL value)
{
    return m_properties.SetBoolProperty(name, value);
}

void CGroupInterface::Enable()
{
    ListChange change(*this, platform::kInfinite, ListChange::Readers::Blocked);
    for (Item& item : m_items)
        CallPlugin("Enable", [&] { item.object->Enable(); });
    change.AllowReaders();
    OnEnable();
}

void CGroupInterface::Disable()
{
    ListChange change(*this, platform::kInfinite, ListChange::Readers::Blocked);
    for (Item& item : m_items)
        CallPlugin("Disable", [&] { item.object->Disable(); });
    change.AllowReaders();
    OnDisable();
}

BOOL CGroupInterface::IsEnabled()
{
    return m_properties.GetBoolValue("Enabled");
}

std::string CGroupInterface::ToString()
{
    return {};
}

void CGroupInterface::BuildMessage()
{
    std::string name = m_properties.GetStringValue("Name");
    {
        std::lock_guard lock(m_listLock);
        m_message = name + ": Status: " + m_message;
    }
    m_properties.SetProperty("StatusMsg", std::string());
    m_properties.SetBoolProperty("ErrorFlag", 0);
}

void CGroupInterface::SetErrorFlag()
{
    m_properties.SetBoolProperty("ErrorFlag", 1);
}

void CGroupInterface::OnEnable() {}

void CGroupInterface::OnDisable() {}

std::string CGroupInterface::GetMessage()
{
    std::lock_guard lock(m_listLock);
    return m_message;
}

// Saving reads the list and the bags only, so it takes neither event: a save while the monitor
// checks neither waits for the check nor holds it up. m_listLock keeps the list steady, and an item
// is destroyed only after it left the list under that lock; each bag locks itself.
BOOL CGroupInterface::SaveSettings(const std::string& prefix)
{
    m_properties.SetSection(core::kMonitorsSection);
    m_properties.SaveSettings(prefix);
    std::lock_guard lock(m_listLock);
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_items[i].object->SaveSettings(core::ItemPrefix(prefix, static_cast<int>(i)));
    return TRUE;
}

void CGroupInterface::AppendLoadedItem(CPellionObjectInterface* object, CPluginReference library)
{
    std::lock_guard lock(m_listLock);
    m_items.push_back({object, std::move(library)});
}

// Items are reloaded from their plug-ins. An item whose plug-in cannot be made is skipped and the
// next item number is tried, so one missing plug-in does not drop the later items; an item whose
// stored keys do not cover its bag ends the list, as a missing key does.
BOOL CGroupInterface::LoadSettings(const std::string& prefix)
{
    m_properties.SetSection(core::kMonitorsSection);
    if (!m_properties.LoadSettings(prefix))
        return FALSE;
    std::string dll;
    for (int i = 0;; ++i) {
        std::string itemPrefix = core::ItemPrefix(prefix, i);
        LONG type = 0;
        if (!ReadItemPlugin(itemPrefix, dll, type))
            break;
        // Plug-ins live only in the Monitors and Tasks folders: a name cannot lead elsewhere.
        if (dll.empty() || dll.find('/') != std::string::npos)
            continue;

        platform::LibraryHandle module = nullptr;
        CPluginReference library = CPluginReference::Load(type, dll, module);
        auto make = module
                        ? platform::GetProcAddressAs<PfnGetObjectInterface>(module, kGetObjectInterfaceName)
                        : nullptr;
        CPellionObjectInterface* object = nullptr;
        if (make)
            CallPlugin("constructor", [&] { object = make(); });
        if (!object)
            continue;
        object->GetProperties()->SetSection(core::kMonitorsSection);
        if (!object->GetProperties()->LoadSettings(itemPrefix)) {
            CallPlugin("destructor", [&] { delete object; });
            break;
        }
        CallPlugin("Init", [&] { object->Init(); });
        AppendLoadedItem(object, std::move(library));
    }
    return TRUE;
}
