/*
 * Keeps the process-wide list of creatable classes behind a reader-writer lock and resolves class
 * identifiers and programmatic names against it. Registration and removal take the lock
 * exclusively. Lookups take it shared and copy the matching entry out, so CoCreateInstance calls
 * the factory after the lock has been released. ProgIdMatches lets a name that ends in a numeric
 * version also match its unversioned form.
 */
#include "ClassTable.h"

#include <cctype>
#include <mutex>
#include <strings.h>

namespace automation {

namespace {

bool SameText(std::string_view a, std::string_view b)
{
    // The comparison ignores case, and the lengths must agree first, so strncasecmp never reads
    // past the end of either view.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "Lib.Class.1" also answers to "Lib.Class".
bool ProgIdMatches(std::string_view registered, std::string_view asked)
{
    if (SameText(registered, asked))
        return true;
    size_t dot = registered.rfind('.');
    // A trailing dot or a non-digit suffix limits the match to the exact text. "Lib.Class.1"
    // answers "lib.class", but "Lib.Class" never answers "Lib.Class.1".
    if (dot == std::string_view::npos || dot + 1 >= registered.size())
        return false;
    for (size_t i = dot + 1; i < registered.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(registered[i])))
            return false;
    return SameText(registered.substr(0, dot), asked);
}

} // namespace

ClassTable& ClassTable::Instance()
{
    // A function-local static, so it is constructed only once even when several threads make the
    // first call at the same time.
    static ClassTable table;
    return table;
}

HRESULT ClassTable::Register(ClassEntry entry)
{
    std::unique_lock lock(m_lock);
    // The duplicate scan and the push share one exclusive lock, so two registrations of the same
    // identifier cannot both succeed.
    for (const auto& e : m_entries)
        if (e.clsid == entry.clsid)
            return S_FALSE;
    m_entries.push_back(std::move(entry));
    return S_OK;
}

bool ClassTable::Unregister(REFCLSID clsid)
{
    std::unique_lock lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->clsid == clsid) {
            m_entries.erase(it);
            return true;
        }
    return false;
}

bool ClassTable::Find(REFCLSID clsid, ClassEntry& out) const
{
    std::shared_lock lock(m_lock);
    for (const auto& e : m_entries)
        if (e.clsid == clsid) {
            out = e;
            return true;
        }
    return false;
}

bool ClassTable::FindByProgId(std::string_view progId, ClassEntry& out) const
{
    std::shared_lock lock(m_lock);
    // Entries without a name are skipped, and the first match in registration order wins.
    for (const auto& e : m_entries)
        if (!e.progId.empty() && ProgIdMatches(e.progId, progId)) {
            out = e;
            return true;
        }
    return false;
}

std::vector<ClassEntry> ClassTable::Entries() const
{
    std::shared_lock lock(m_lock);
    // Returns a copy, so callers can iterate over it without holding the lock.
    return m_entries;
}

HRESULT CoCreateInstance(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Because *object was cleared above, every failure below leaves the caller with a null
    // pointer.
    ClassEntry entry;
    if (!ClassTable::Instance().Find(clsid, entry))
        return REGDB_E_CLASSNOTREG;
    if (!entry.factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return entry.factory(iid, object);
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* out)
{
    if (!out)
        return E_POINTER;
    ClassEntry entry;
    if (!ClassTable::Instance().FindByProgId(progId, entry))
        return CO_E_CLASSSTRING;
    *out = entry.clsid;
    return S_OK;
}

} // namespace automation
