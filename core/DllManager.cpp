/*
 * Counts uses of plug-in libraries in three parallel vectors (names, handles and counts) kept
 * aligned by index under one lock. LoadDLL raises the count of a known name or loads the library
 * and records it with count 1; FreeDll lowers it and, at 0, frees the library and erases the entry
 * from all three vectors. It also holds the installation folder, under a mutex of its own, from
 * which GetPluginPath builds plug-in paths.
 */
#include "core/DllManager.h"

#include "core/ObjectInterface.h"

#include <mutex>

CDllManager g_DllManager;

namespace {

std::mutex g_appPathLock;
std::string g_appPath;

} // namespace

CDllManager::~CDllManager() = default; // libraries still loaded stay loaded

BOOL CDllManager::LoadDLL(const std::string& name, const std::string& path, platform::LibraryHandle& module)
{
    platform::CriticalSectionLock lock(m_lock);
    // A name never gets a second entry, so the first match found from the end is the only one.
    for (std::size_t i = m_names.size(); i-- > 0;) {
        if (m_names[i] == name) {
            ++m_counts[i];
            module = m_handles[i];
            return TRUE;
        }
    }
    // The path matters only on the first load of a name; later calls with another path get the
    // handle already recorded.
    module = platform::LoadLibrary(path);
    m_names.push_back(name);
    m_handles.push_back(module);
    m_counts.push_back(1);
    return TRUE;
}

BOOL CDllManager::FreeDll(const std::string& name)
{
    platform::CriticalSectionLock lock(m_lock);
    for (std::size_t i = m_names.size(); i-- > 0;) {
        if (m_names[i] != name)
            continue;
        // The count > 0 check keeps a count from going below 0; at 0 the same index is erased from
        // every vector so they stay aligned.
        if (m_counts[i] > 0 && --m_counts[i] == 0) {
            // A library that failed to load was recorded with a null handle and has nothing to
            // free.
            if (m_handles[i])
                platform::FreeLibrary(m_handles[i]);
            m_names.erase(m_names.begin() + static_cast<std::ptrdiff_t>(i));
            m_handles.erase(m_handles.begin() + static_cast<std::ptrdiff_t>(i));
            m_counts.erase(m_counts.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return TRUE;
    }
    return FALSE;
}

void SetAppPath(const std::string& path)
{
    std::lock_guard lock(g_appPathLock);
    g_appPath = path;
}

std::string GetAppPath()
{
    std::lock_guard lock(g_appPathLock);
    return g_appPath;
}

std::string GetPluginPath(LONG objectType, const std::string& dllName)
{
    // Any type other than monitor goes to Tasks: with app path "/app", a monitor's "x.so" gives
    // "/app/Monitors/x.so".
    const char* folder = objectType == OBJECT_TYPE_MONITOR ? "Monitors" : "Tasks";
    return GetAppPath() + "/" + folder + "/" + dllName;
}
