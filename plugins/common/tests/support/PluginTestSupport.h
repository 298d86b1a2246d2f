#pragma once

// Plug-ins as the service meets them: copied into the Monitors or Tasks folder of the core's test
// installation, listed by the plug-in catalogue, their defaults read through the console's
// wrappers, objects made through the core's loader, stored items reloaded by an object group.

#include "core/GroupInterface.h"
#include "core/ObjectInterface.h"
#include "core/ResponseTimes.h"
#include "foundation/Properties.h"
#include "support/TestInstallation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plugintest {

// Destroys the object through its own code, then releases the plug-in reference taken for it.
struct PluginDeleter
{
    std::string dll;
    void operator()(CPellionObjectInterface* object) const;
};
using PluginObjectPtr = std::unique_ptr<CPellionObjectInterface, PluginDeleter>;

struct CatalogueEntry
{
    std::string file;
    std::string type;
    std::string version;
    std::string name;
};

class InstalledPlugin
{
public:
    // folder is "Monitors" or "Tasks"; the file keeps the name stored configurations use.
    InstalledPlugin(const std::string& builtPath, std::string folder, std::string dllName);

    const std::string& DllName() const { return m_dllName; }
    std::string Path() const;

    // A new object made through the core's loader, as a group makes a stored item.
    PluginObjectPtr Make() const;
    // The catalogue's entry for this file, when the folder's enumeration lists it.
    std::optional<CatalogueEntry> FindInCatalogue() const;
    // The defaults a console page receives (the wrapper of the plug-in's folder); nullopt when the
    // wrapper cannot load the plug-in.
    std::optional<CProperties> LoadDefaults() const;
    // Writes one stored item with exactly these keys (property name, value) under a fresh group in
    // the configuration file and loads the group through the core. The items the group kept.
    std::unique_ptr<CGroupInterface>
    LoadStoredItem(const std::vector<std::pair<std::string, std::string>>& keys) const;

private:
    std::string m_folder;
    std::string m_dllName;
};

// Runs body in a child process with a mount namespace of its own, where it may mount what it needs
// without the machine seeing it. What body returned; nullopt and the reason in skipped when the
// namespace cannot be made (it needs root).
std::optional<std::string> InChildWithOwnMounts(const std::function<std::string()>& body,
                                                std::string& skipped);

// The group's first item, or null.
CPellionObjectInterface* FirstItem(CGroupInterface& group);

// Events the test history component recorded since the last call.
std::vector<RecordedHistoryEvent> TakeEvents();

// While one lives, the response times items record on this thread are checks of monitor "Web" on
// computer "pc", and are kept for Take.
class SampleRecorder
{
public:
    SampleRecorder();
    ~SampleRecorder();
    SampleRecorder(const SampleRecorder&) = delete;
    SampleRecorder& operator=(const SampleRecorder&) = delete;

    std::vector<core::ResponseSample> Take();

private:
    core::ResponseTimeScope m_scope;
};

} // namespace plugintest
