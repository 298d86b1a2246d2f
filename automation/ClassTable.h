#pragma once

#include "MemberTable.h"

#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

// Creates a new object and returns the requested interface with one reference.
using ClassFactory = std::function<HRESULT(REFIID iid, void** object)>;

struct ClassEntry
{
    CLSID clsid{};
    IID iid{};
    std::string progId; // "PellionProService.ComUtilities.1"; the name without ".1" matches too
    ClassFactory factory;
    const MemberTable* members = nullptr;
};

// The classes of the process, in place of registration and type libraries. Filled at start-up by
// each module's registration function; read from any thread.
class ClassTable
{
public:
    static ClassTable& Instance();

    // S_FALSE when the class identifier is already registered (the first entry stays).
    HRESULT Register(ClassEntry entry);
    bool Unregister(REFCLSID clsid);
    bool Find(REFCLSID clsid, ClassEntry& out) const;
    bool FindByProgId(std::string_view progId, ClassEntry& out) const;
    std::vector<ClassEntry> Entries() const;

private:
    mutable std::shared_mutex m_lock;
    std::vector<ClassEntry> m_entries;
};

HRESULT CoCreateInstance(REFCLSID clsid, REFIID iid, void** object);
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* out);

} // namespace automation
