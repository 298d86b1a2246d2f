#pragma once

// Creating a scripting object that stands for one node of the configuration: the parent hands the
// node's key to the new object through one process-wide parameter slot, which the object reads in
// its final construction. One process-wide lock serialises every such creation, so two pages never
// see each other's parameter.

#include "automation/Unknown.h"
#include "automation/Variant.h"
#include "platform/Types.h"

#include <string_view>

namespace scripting {

// Creates an object of the class through the class table and asks it for the interface. The
// parameter may be null (no parameter). 1 on success, 0 on any failure; reports nothing itself.
BOOL CreateObjectWithParameter(const automation::CLSID& clsid, const automation::IID& iid, void** object,
                               const automation::Variant* parameter);

// The same with a string key, for a child the page gets back as a dispatch value.
BOOL CreateChild(const automation::CLSID& clsid, const automation::IID& iid, std::string_view key,
                 automation::IDispatch** result);

// For a final construction: the parameter of the creation running on this thread, or null. An
// object that a page creates by its programmatic identifier sees no parameter.
const automation::Variant* GetConstructionParameter();

// The class table's factory for T: a new object whose FinalConstruct() decides whether the creation
// succeeds.
template <class T> automation::HRESULT CreateScriptingObject(const automation::IID& iid, void** object)
{
    if (!object)
        return automation::E_POINTER;
    *object = nullptr;
    T* created = new T();
    automation::HRESULT hr = created->FinalConstruct();
    if (automation::SUCCEEDED(hr))
        hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

} // namespace scripting
