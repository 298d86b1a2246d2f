#pragma once

// CFilterItemWrapper and CTaskObjectWrapper load a plug-in just long enough to copy the default
// properties of the object it makes, for a page that fills in a new filter item or task. The
// plug-in is unloaded again before LoadDefaults returns.

#include "core/ObjectInterface.h"
#include "foundation/Properties.h"
#include "platform/Types.h"

#include <string>

class CPluginObjectWrapper
{
public:
    virtual ~CPluginObjectWrapper();
    CPluginObjectWrapper(const CPluginObjectWrapper&) = delete;
    CPluginObjectWrapper& operator=(const CPluginObjectWrapper&) = delete;

    // Loads the plug-in file of that name from the wrapper's folder and copies its object's state:
    // 1, else 0 with the bag unchanged. Only a plain file name is accepted, never a path.
    BOOL LoadDefaults(const std::string& fileName);

    const std::string& GetFileName() const { return m_fileName; }
    // The plug-in object's properties after a successful LoadDefaults.
    CProperties& GetProperties() { return m_properties; }
    // The embedded object: a copy of the plug-in object's bag with a new UID.
    CPellionObjectInterface& GetObject() { return m_object; }

protected:
    CPluginObjectWrapper(const char* folder, const std::string& objectName, ENUM_OBJECT_TYPE type,
                         std::string installationFolder);

private:
    const char* m_folder;
    std::string m_installationFolder;
    std::string m_fileName;
    CPellionObjectInterface m_object;
    CProperties m_properties;
};

// Monitor plug-ins, from the installation's "Monitors" folder.
class CFilterItemWrapper : public CPluginObjectWrapper
{
public:
    // By default the core's installation folder.
    CFilterItemWrapper();
    explicit CFilterItemWrapper(std::string installationFolder);
};

// Task plug-ins, from the installation's "Tasks" folder.
class CTaskObjectWrapper : public CPluginObjectWrapper
{
public:
    CTaskObjectWrapper();
    explicit CTaskObjectWrapper(std::string installationFolder);
};
