#pragma once

#include "core/CoreApi.h"
#include "platform/CriticalSection.h"
#include "platform/Library.h"
#include "platform/Types.h"

#include <string>
#include <vector>

// Reference-counted loader of plug-in libraries, keyed by the file name the caller gives.
class PELLION_CORE_API CDllManager
{
public:
    CDllManager() = default;
    virtual ~CDllManager();
    CDllManager(const CDllManager&) = delete;
    CDllManager& operator=(const CDllManager&) = delete;

    // TRUE even when the library does not load: the name is then recorded with a null handle.
    BOOL LoadDLL(const std::string& name, const std::string& path, platform::LibraryHandle& module);
    // FALSE for an unknown name; unloads the library when its count reaches 0.
    BOOL FreeDll(const std::string& name);

private:
    platform::CriticalSection m_lock;
    std::vector<std::string> m_names;
    std::vector<platform::LibraryHandle> m_handles;
    std::vector<LONG> m_counts;
};

PELLION_CORE_API extern CDllManager g_DllManager;

// The installation folder that plug-in paths start from; empty until SetAppPath.
PELLION_CORE_API void SetAppPath(const std::string& path);
PELLION_CORE_API std::string GetAppPath();

// <installation folder>/Monitors/<dll> for monitor objects (type 1), <...>/Tasks/<dll> otherwise.
PELLION_CORE_API std::string GetPluginPath(LONG objectType, const std::string& dllName);
