#pragma once

#include "automation/Dispatch.h"
#include "automation/Guid.h"

#include <string>
#include <string_view>
#include <vector>

// The scripting objects every page sees by name. The host fills the table before the console
// starts; workers then read it without a lock and call the objects from several threads.
class ScriptObjectTable
{
public:
    static constexpr automation::DISPID kFirstId = static_cast<automation::DISPID>(0x80010023);

    struct Entry
    {
        automation::DISPID id;
        automation::CLSID clsid;
        automation::IID iid;
        automation::ComPtr<automation::IDispatch> object;
        std::string name; // at most 63 characters
    };

    ScriptObjectTable() = default;
    ScriptObjectTable(const ScriptObjectTable&) = delete;
    ScriptObjectTable& operator=(const ScriptObjectTable&) = delete;

    // Creates the object and appends it; true also when the class or interface is already there.
    bool PutScriptObject(const automation::CLSID& clsid, const automation::IID& iid, std::string_view name);
    // Drops the table's references.
    void ReleaseScriptObjects();

    // The entry with that script name (compared with letter case), or nullptr.
    const Entry* Find(std::string_view name) const;
    // The entry with that dispatch identifier, or nullptr.
    const Entry* FindById(automation::DISPID id) const;

private:
    std::vector<Entry> m_entries;
};
