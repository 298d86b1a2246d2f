#include "scripting/ObjectCreation.h"

#include "automation/ClassTable.h"
#include "platform/CriticalSection.h"

namespace scripting {

namespace {

platform::CriticalSection g_creationLock;
// Holds a parameter only while CreateObjectWithParameter runs, and only under g_creationLock.
const automation::Variant* g_parameter = nullptr;

} // namespace

BOOL CreateObjectWithParameter(const automation::CLSID& clsid, const automation::IID& iid, void** object,
                               const automation::Variant* parameter)
{
    if (!object)
        return FALSE;
    *object = nullptr;
    platform::CriticalSectionLock lock(g_creationLock);
    automation::ClassEntry entry;
    if (!automation::ClassTable::Instance().Find(clsid, entry) || !entry.factory)
        return FALSE;
    g_parameter = parameter;
    automation::HRESULT hr = automation::E_FAIL;
    try {
        hr = entry.factory(iid, object);
    } catch (...) {
        hr = automation::E_FAIL;
    }
    g_parameter = nullptr;
    if (automation::FAILED(hr) || !*object) {
        *object = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CreateChild(const automation::CLSID& clsid, const automation::IID& iid, std::string_view key,
                 automation::IDispatch** result)
{
    automation::Variant parameter(key);
    return CreateObjectWithParameter(clsid, iid, reinterpret_cast<void**>(result), &parameter);
}

const automation::Variant* GetConstructionParameter()
{
    // The creating thread holds the lock already (it is recursive); any other thread either waits
    // for nobody's parameter or finds the slot empty.
    if (!g_creationLock.TryEnter())
        return nullptr;
    const automation::Variant* parameter = g_parameter;
    g_creationLock.Leave();
    return parameter;
}

} // namespace scripting
