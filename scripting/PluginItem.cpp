/*
 * Lets scripting code edit a plug-in monitor or task through a property bag and then commit it.
 * The bag is filled from a plug-in's defaults through a wrapper made for the folder, and it is
 * read back as script values. Store copies the bag into a freshly created plug-in object, which
 * the caller's callback takes in. Each object made holds one loader reference on its plug-in
 * library. That reference is released when creation or storing fails, or later through
 * ReleasePluginOf using the DllName the object carries.
 */
#include "scripting/PluginItem.h"

#include "core/DllManager.h"
#include "platform/Library.h"
#include "service/PluginObjectWrapper.h"

#include <memory>

namespace scripting {

using namespace automation;

namespace {

std::unique_ptr<CPluginObjectWrapper> MakeWrapper(PluginFolder folder)
{
    switch (folder) {
    case PluginFolder::Monitors:
        return std::make_unique<CFilterItemWrapper>();
    case PluginFolder::Tasks:
        return std::make_unique<CTaskObjectWrapper>();
    }
    return nullptr;
}

LONG ObjectType(PluginFolder folder)
{
    return folder == PluginFolder::Tasks ? OBJECT_TYPE_TASK : OBJECT_TYPE_MONITOR;
}

} // namespace

std::string PluginItem::FileName() const
{
    // Only the file name is read under m_lock; the bag is accessed without the lock.
    std::lock_guard lock(m_lock);
    return m_fileName;
}

void PluginItem::SetFileName(const std::string& name)
{
    std::lock_guard lock(m_lock);
    m_fileName = name;
}

HRESULT PluginItem::GetValue(const std::string& name, ValueKind kind, Variant* out) const
{
    const bool current = kind == ValueKind::Current;
    switch (m_bag.GetPropertyType(name)) {
    case kPropertyBool: {
        BOOL value = 0;
        // The getter's result is ignored, so a failed read leaves 0. Only the low 16 bits of the
        // BOOL become the VARIANT_BOOL.
        current ? m_bag.GetBoolProperty(name, value) : m_bag.GetDefaultBoolProperty(name, value);
        Variant flag;
        flag.vt = VT_BOOL;
        flag.boolVal = static_cast<VARIANT_BOOL>(value & 0xFFFF);
        *out = flag;
        return S_OK;
    }
    case kPropertyLong: {
        LONG value = 0;
        current ? m_bag.GetLongProperty(name, value) : m_bag.GetDefaultLongProperty(name, value);
        *out = Variant(static_cast<int32_t>(value));
        return S_OK;
    }
    case kPropertyDouble: {
        double value = 0;
        current ? m_bag.GetDoubleProperty(name, value) : m_bag.GetDefaultDoubleProperty(name, value);
        *out = Variant(value);
        return S_OK;
    }
    case kPropertyString: {
        std::string value;
        current ? m_bag.GetStringProperty(name, value) : m_bag.GetDefaultStringProperty(name, value);
        *out = Variant(value);
        return S_OK;
    }
    }
    // A property of no known type leaves out untouched and returns S_FALSE.
    return S_FALSE;
}

std::string PluginItem::TypeName(const std::string& name) const
{
    switch (m_bag.GetPropertyType(name)) {
    case kPropertyBool:
        return "BOOL";
    case kPropertyLong:
        return "LONG";
    case kPropertyDouble:
        return "DOUBLE";
    case kPropertyString:
        return "STRING";
    }
    return {};
}

bool PluginItem::HasProperty(const std::string& name) const
{
    return m_bag.GetPropertyType(name) != kPropertyNone;
}

bool PluginItem::LoadDefaults(const std::string& fileName)
{
    std::unique_ptr<CPluginObjectWrapper> wrapper = MakeWrapper(m_folder);
    if (!wrapper->LoadDefaults(fileName))
        return false;
    // The bag is replaced only after the defaults load, so a failed load keeps the old properties.
    m_bag = wrapper->GetProperties();
    return true;
}

bool PluginItem::DefineProperties(std::string& list)
{
    std::string file = FileName();
    if (file.empty()) {
        // When no file name is set yet, the bag's DllName is used and remembered for later calls.
        file = m_bag.GetStringValue("DllName");
        SetFileName(file);
    }
    std::unique_ptr<CPluginObjectWrapper> wrapper = MakeWrapper(m_folder);
    if (!wrapper->LoadDefaults(file))
        return false;
    // The base class's list, not an override the plug-in may have: what the bag itself says.
    list = wrapper->GetObject().CPellionObjectInterface::DefineProperties();
    return true;
}

std::string PluginItem::CommitFileName() const
{
    std::string file = FileName();
    if (file.empty())
        file = m_bag.GetStringValue("DllName");
    // A name with a path separator, or a dot name, gives an empty string, which Store reports as
    // NoPlugin.
    return IsPlainFileName(file) ? file : std::string();
}

namespace {

// A new plug-in object with a plug-in loader reference taken for it; null when the plug-in cannot
// be loaded or lacks its entry point.
CPellionObjectInterface* MakePluginObject(PluginFolder folder, const std::string& fileName)
{
    platform::LibraryHandle module = nullptr;
    if (!g_DllManager.LoadDLL(fileName, GetPluginPath(ObjectType(folder), fileName), module))
        return nullptr;
    auto entry = platform::GetProcAddressAs<PfnGetObjectInterface>(module, kGetObjectInterfaceName);
    CPellionObjectInterface* object = nullptr;
    if (entry) {
        try {
            object = entry();
        } catch (...) {
            object = nullptr;
        }
    }
    // Without an object, the loader reference that LoadDLL took is given back at once.
    if (!object)
        g_DllManager.FreeDll(fileName);
    return object;
}

void ReleasePluginObject(CPellionObjectInterface* object, const std::string& fileName)
{
    delete object;
    g_DllManager.FreeDll(fileName);
}

} // namespace

PluginItem::StoreResult PluginItem::Store(const std::function<BOOL(CPellionObjectInterface*)>& store) const
{
    const std::string dll = CommitFileName();
    CPellionObjectInterface* object = dll.empty() ? nullptr : MakePluginObject(m_folder, dll);
    if (!object)
        return StoreResult::NoPlugin;
    *object->GetProperties() = m_bag;
    // Whoever destroys the item releases the plug-in named here: the one it was made from.
    object->GetProperties()->SetStringProperty("DllName", dll);
    // On success the callback keeps the object along with its library reference; on refusal both
    // are released here.
    if (store(object))
        return StoreResult::Stored;
    ReleasePluginObject(object, dll);
    return StoreResult::Refused;
}

void ReleasePluginOf(const CProperties& removedItem)
{
    const std::string dll = removedItem.GetStringValue("DllName");
    // Frees the one loader reference a stored object holds, using the name Store wrote into it.
    if (!dll.empty())
        g_DllManager.FreeDll(dll);
}

bool IsPlainFileName(const std::string& name)
{
    // For example, "../x.so" and "sub\x.dll" are refused, while "x.so" is accepted.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace scripting
