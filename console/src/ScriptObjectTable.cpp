/*
 * Holds the objects that scripts reach by name. Each object gets a dispatch ID counting up from
 * kFirstId in the order it was added, so FindById is an index into the vector and Find is a linear
 * scan of the names.
 */
#include "ScriptObjectTable.h"

#include "ConsoleClasses.h"
#include "automation/ClassTable.h"

using namespace automation;

namespace {
constexpr size_t kMaxNameLength = 63;
}

bool ScriptObjectTable::PutScriptObject(const CLSID& clsid, const IID& iid, std::string_view name)
{
    // An entry with the same CLSID or the same IID counts as already present: true is returned and
    // nothing is created.
    for (const Entry& entry : m_entries) {
        if (entry.clsid == clsid || entry.iid == iid)
            return true;
    }
    IDispatch* object = nullptr;
    // Console classes come from DllGetClassObject, all others from CoCreateInstance.
    HRESULT hr = IsConsoleClass(clsid) ? DllGetClassObject(clsid, iid, reinterpret_cast<void**>(&object))
                                       : CoCreateInstance(clsid, iid, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object)
        return false;
    // Names longer than 63 characters are cut. The third entry added gets kFirstId + 2.
    Entry entry{kFirstId + static_cast<DISPID>(m_entries.size()), clsid, iid,
                ComPtr<IDispatch>::Attach(object), std::string(name.substr(0, kMaxNameLength))};
    m_entries.push_back(std::move(entry));
    return true;
}

void ScriptObjectTable::ReleaseScriptObjects()
{
    // Only the table's own references go: an object someone else still holds stays valid for them.
    m_entries.clear();
}

const ScriptObjectTable::Entry* ScriptObjectTable::Find(std::string_view name) const
{
    for (const Entry& entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

const ScriptObjectTable::Entry* ScriptObjectTable::FindById(DISPID id) const
{
    // IDs below kFirstId or past the last entry give null.
    if (id < kFirstId || id >= kFirstId + static_cast<DISPID>(m_entries.size()))
        return nullptr;
    return &m_entries[static_cast<size_t>(id - kFirstId)];
}
