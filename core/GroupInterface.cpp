#include "core/GroupInterface.h"

#include "core/DllManager.h"
#include "core/KeyScheme.h"
#include "platform/Event.h"

namespace {

constexpr DWORD kBusyWaitMs = 500;
constexpr const char* kDefaultName = "Pellion Object Interface";

bool Signalled(platform::Handle handle, DWORD milliseconds)
{
    return platform::WaitForSingleObject(handle, milliseconds) == platform::kWaitObject0;
}

// Plug-in code must not leave a group locked: an exception from Init or UnInit is dropped.
template <class Call> void CallPlugin(Call call)
{
    try {
        call();
    } catch (...) {
    }
}

// The library a plug-in object came from, when the group holds a reference to it.
std::string LibraryOf(CPellionObjectInterface* object)
{
    CProperties* bag = object->GetProperties();
    LONG type = bag->GetLongValue("Type");
    if (type != OBJECT_TYPE_MONITOR && type != OBJECT_TYPE_TASK)
        return {};
    return bag->GetStringValue("DllName");
}

} // namespace

CGroupInterface::CGroupInterface()
{
    DefineProperties();
    m_access = platform::CreateEvent(platform::ResetMode::Auto, platform::InitialState::Signalled);
    m_readable = platform::CreateEvent(platform::ResetMode::Manual, platform::InitialState::Signalled);
}

CGroupInterface::CGroupInterface(const std::string& name) : CGroupInterface()
{
    m_properties.SetProperty("Name", name);
}

void CGroupInterface::DefineProperties()
{
    m_properties.AddLongProperty("UID", "Unique ID", NextObjectCounter());
    m_properties.AddLongProperty("Type", "Object Type", 0);
    m_properties.AddStringProperty("Name", "Object Name", kDefaultName);
    m_properties.AddStringProperty("Description", "Object Description", kDefaultName);
    m_properties.AddStringProperty("StatusMsg", "Status Message", "");
    m_properties.AddBoolProperty("ErrorFlag", "Error flag", 0);
    m_properties.AddBoolProperty("Enabled", "Enabled or not", 1);
    m_properties.AddBoolProperty("ExitOnTrue", "Exits when one of the objects completes its job with TRUE (not FALSE, not ERROR)",
            1);
    m_properties.AddStringProperty("Operator", "Operator (AND/OR)", "AND");
    m_properties.AddLongProperty("RetryCount", "Retry count on error", 0);
}

CGroupInterface::~CGroupInterface()
{
    platform::WaitForSingleObject(m_access, platform::kInfinite);
    platform::ResetEvent(m_readable);
    while (!m_items.empty()) {
        Item item;
        {
            std::lock_guard lock(m_listLock);
            item = m_items.front();
            m_items.erase(m_items.begin());
        }
        DestroyItem(item, true);
    }
    platform::CloseHandle(m_access);
    platform::CloseHandle(m_readable);
}

// Destroys the object through its virtual destructor (plug-in code) before its library may go.
void CGroupInterface::DestroyItem(Item& item, bool releaseLibrary)
{
    CallPlugin([&] { delete item.object; });
    item.object = nullptr;
    if (releaseLibrary && !item.library.empty())
        g_DllManager.FreeDll(item.library);
}

CGroupInterface& CGroupInterface::operator=(const CGroupInterface& other)
{
    if (&other == this)
        return *this;
    // The items dropped here are destroyed: they are owned, and nothing else frees them.
    platform::WaitForSingleObject(m_access, platform::kInfinite);
    platform::ResetEvent(m_readable);
    std::vector<Item> dropped;
    std::vector<Item> copies;
    {
        std::lock_guard sourceLock(const_cast<CGroupInterface&>(other).m_listLock);
        copies.reserve(other.m_items.size());
        for (const Item& source : other.m_items)
            copies.push_back({new CPellionObjectInterface(*source.object), {}});
    }
    {
        std::lock_guard lock(m_listLock);
        dropped.swap(m_items);
        m_items = std::move(copies);
    }
    for (Item& item : dropped)
        DestroyItem(item, true);
    m_properties = other.m_properties;
    {
        std::lock_guard lock(m_listLock);
        m_message = other.m_message;
    }
    platform::SetEvent(m_readable);
    platform::SetEvent(m_access);
    return *this;
}

int CGroupInterface::GetItemCount()
{
    if (!Signalled(m_readable, kBusyWaitMs))
        return -1;
    std::lock_guard lock(m_listLock);
    return static_cast<int>(m_items.size());
}

BOOL CGroupInterface::GetItemAt(int index, CPellionObjectInterface*& item)
{
    if (!Signalled(m_readable, kBusyWaitMs))
        return FALSE;
    std::lock_guard lock(m_listLock);
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return FALSE;
    item = m_items[static_cast<std::size_t>(index)].object;
    return TRUE;
}

int CGroupInterface::GetItemIndex(const std::string& name)
{
    if (!Signalled(m_readable, kBusyWaitMs))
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
    if (!Signalled(m_access, kBusyWaitMs))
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
    platform::ResetEvent(m_readable);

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
            m_items.push_back({object, LibraryOf(object)});
            reached = object;
        } else if (!clash) {
            reached = m_items[static_cast<std::size_t>(target)].object;
        }
    }
    if (clash) {
        platform::SetEvent(m_readable);
        platform::SetEvent(m_access);
        return FALSE;
    }
    if (reached != object) {
        CallPlugin([&] { reached->UnInit(); });
        CallPlugin([&] { *reached = *object; });
    }
    CallPlugin([&] { reached->Init(); });
    platform::SetEvent(m_readable);
    platform::SetEvent(m_access);
    if (appended)
        *appended = reached == object;
    return TRUE;
}

BOOL CGroupInterface::DelObjectAt(int index)
{
    if (!Signalled(m_access, kBusyWaitMs))
        return FALSE;
    platform::ResetEvent(m_readable);
    Item removed;
    {
        std::lock_guard lock(m_listLock);
        if (index >= 0 && index < static_cast<int>(m_items.size())) {
            removed = m_items[static_cast<std::size_t>(index)];
            m_items.erase(m_items.begin() + index);
        }
    }
    const BOOL found = removed.object ? TRUE : FALSE;
    if (found)
        DestroyItem(removed, false);
    platform::SetEvent(m_readable);
    platform::SetEvent(m_access);
    return found;
}

BOOL CGroupInterface::SwapObjectAtWith(int index, int offset)
{
    if (!Signalled(m_access, kBusyWaitMs))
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
    platform::SetEvent(m_readable);
    platform::SetEvent(m_access);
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

    platform::WaitForSingleObject(m_access, platform::kInfinite);
    // The list cannot change while the access event is held, so it is walked without m_listLock.
    ENUM_JOB_STATUS result = JOB_STATUS_ERROR;
    const std::size_t count = m_items.size();
    for (std::size_t i = 0; i < count; ++i) {
        CPellionObjectInterface* item = m_items[i].object;
        LONG attempts = 0;
        bool thrown = false;
        do {
            if (IsStopRequested()) {
                platform::SetEvent(m_access);
                return JOB_STATUS_ERROR;
            }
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
            bool ok = op == "AND" ? combined && result == JOB_STATUS_TRUE : combined || result == JOB_STATUS_TRUE;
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
    platform::SetEvent(m_access);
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
    platform::WaitForSingleObject(m_access, platform::kInfinite);
    platform::ResetEvent(m_readable);
    for (Item& item : m_items)
        CallPlugin([&] { item.object->Enable(); });
    platform::SetEvent(m_readable);
    OnEnable();
    platform::SetEvent(m_access);
}

void CGroupInterface::Disable()
{
    platform::WaitForSingleObject(m_access, platform::kInfinite);
    platform::ResetEvent(m_readable);
    for (Item& item : m_items)
        CallPlugin([&] { item.object->Disable(); });
    platform::SetEvent(m_readable);
    OnDisable();
    platform::SetEvent(m_access);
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

void CGroupInterface::AppendLoadedItem(CPellionObjectInterface* object, const std::string& library)
{
    std::lock_guard lock(m_listLock);
    m_items.push_back({object, library});
}

// Items are reloaded from their plug-ins. An item whose plug-in cannot be made is skipped and the
// next item number is tried, so one missing plug-in does not drop the later items; an item whose
// stored keys do not cover its bag ends the list, as a missing key does.
BOOL CGroupInterface::LoadSettings(const std::string& prefix)
{
    m_properties.SetSection(core::kMonitorsSection);
    if (!m_properties.LoadSettings(prefix))
        return FALSE;
    for (int i = 0;; ++i) {
        std::string itemPrefix = core::ItemPrefix(prefix, i);
        CProperties keys;
        keys.AddStringProperty("DllName", "", "");
        keys.AddLongProperty("Type", "", 0);
        keys.SetSection(core::kMonitorsSection);
        if (!keys.LoadSettings(itemPrefix))
            break;
        std::string dll = keys.GetStringValue("DllName");
        LONG type = keys.GetLongValue("Type");
        // Plug-ins live only in the Monitors and Tasks folders: a name cannot lead elsewhere.
        if (dll.empty() || dll.find('/') != std::string::npos)
            continue;

        platform::LibraryHandle module = nullptr;
        g_DllManager.LoadDLL(dll, GetPluginPath(type, dll), module);
        auto make = module ? platform::GetProcAddressAs<PfnGetObjectInterface>(module, kGetObjectInterfaceName)
                           : nullptr;
        CPellionObjectInterface* object = nullptr;
        if (make)
            CallPlugin([&] { object = make(); });
        if (!object) {
            g_DllManager.FreeDll(dll);
            continue;
        }
        object->GetProperties()->SetSection(core::kMonitorsSection);
        if (!object->GetProperties()->LoadSettings(itemPrefix)) {
            CallPlugin([&] { delete object; });
            g_DllManager.FreeDll(dll);
            break;
        }
        CallPlugin([&] { object->Init(); });
        AppendLoadedItem(object, dll);
    }
    return TRUE;
}
