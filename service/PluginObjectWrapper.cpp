/*
 * Loads one plug-in file just long enough to copy the object it makes into the wrapper. The two
 * subclasses fix the folder and object type, and LoadDefaults fills both the embedded object and
 * the property bag from one temporary load.
 */
#include "service/PluginObjectWrapper.h"

#include "core/DllManager.h"
#include "service/TemporaryPlugin.h"

CPluginObjectWrapper::CPluginObjectWrapper(const char* folder, const std::string& objectName,
                                           ENUM_OBJECT_TYPE type, std::string installationFolder)
    : m_folder(folder), m_installationFolder(std::move(installationFolder)), m_object(objectName, type)
{}

CPluginObjectWrapper::~CPluginObjectWrapper() = default;

BOOL CPluginObjectWrapper::LoadDefaults(const std::string& fileName)
{
    // Recorded before the name is checked, so GetFileName reports even a rejected or unloadable
    // name.
    m_fileName = fileName;
    // A page names the file: a path could load code from anywhere.
    if (!service::IsPlainFileName(fileName))
        return FALSE;
    const std::string path = m_installationFolder + "/" + m_folder + "/" + fileName;
    // Both copies are taken inside the callback, while the plug-in is still loaded.
    const bool loaded = service::UseTemporaryPlugin(path, [&](CPellionObjectInterface& object) {
        m_object = object;
        m_properties = *m_object.GetProperties();
    });
    return loaded ? TRUE : FALSE;
}

CFilterItemWrapper::CFilterItemWrapper() : CFilterItemWrapper(GetAppPath()) {}

CFilterItemWrapper::CFilterItemWrapper(std::string installationFolder)
    : CPluginObjectWrapper("Monitors", "Filter Item", OBJECT_TYPE_MONITOR, std::move(installationFolder))
{}

CTaskObjectWrapper::CTaskObjectWrapper() : CTaskObjectWrapper(GetAppPath()) {}

CTaskObjectWrapper::CTaskObjectWrapper(std::string installationFolder)
    : CPluginObjectWrapper("Tasks", "Task Object", OBJECT_TYPE_TASK, std::move(installationFolder))
{}
