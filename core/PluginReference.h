#pragma once

// Plug-in library references that release themselves: a group's item holds one for the library
// its object came from, so no path out of a change can forget the FreeDll.

#include "core/DllManager.h"
#include "core/ObjectInterface.h"

#include <string>
#include <utility>

// One counted reference to a plug-in library, released when it goes. Move-only.
class CPluginReference
{
public:
    CPluginReference() = default;
    // Loads the library or counts it once more; module is null when it did not load (the reference
    // is counted all the same, as the manager records the name).
    static CPluginReference Load(LONG objectType, const std::string& dll, platform::LibraryHandle& module)
    {
        module = nullptr;
        g_DllManager.LoadDLL(dll, GetPluginPath(objectType, dll), module);
        return CPluginReference(dll);
    }
    // Takes over a reference already counted for dll; an empty name holds none.
    static CPluginReference Adopt(std::string dll) { return CPluginReference(std::move(dll)); }

    CPluginReference(CPluginReference&& other) noexcept : m_dll(std::exchange(other.m_dll, {})) {}
    CPluginReference& operator=(CPluginReference&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_dll = std::exchange(other.m_dll, {});
        }
        return *this;
    }
    CPluginReference(const CPluginReference&) = delete;
    CPluginReference& operator=(const CPluginReference&) = delete;
    ~CPluginReference() { Reset(); }

    const std::string& Library() const { return m_dll; }
    // The caller takes over the counted reference and must release it.
    std::string Detach() { return std::exchange(m_dll, {}); }
    void Reset()
    {
        if (!m_dll.empty())
            g_DllManager.FreeDll(std::exchange(m_dll, {}));
    }

private:
    explicit CPluginReference(std::string dll) : m_dll(std::move(dll)) {}
    std::string m_dll;
};

// The library whose reference an object of a group stands for: monitors and tasks hold one for
// their DllName; other objects (and bag-only copies) hold none.
inline std::string HeldPluginLibrary(CPellionObjectInterface* object)
{
    CProperties* bag = object->GetProperties();
    const LONG type = bag->GetLongValue("Type");
    if (type != OBJECT_TYPE_MONITOR && type != OBJECT_TYPE_TASK)
        return {};
    return bag->GetStringValue("DllName");
}
