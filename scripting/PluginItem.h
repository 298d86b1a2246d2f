#pragma once

// What a filter item (ComPellionObject) and a task (ComTaskObject) share: a detached copy of a
// plug-in object's bag with typed access for pages, the plug-in file a page chose, and making a
// plug-in object to hand to the configuration tree.

#include "automation/Variant.h"
#include "core/ObjectInterface.h"
#include "foundation/Properties.h"

#include <functional>
#include <mutex>
#include <string>

namespace scripting {

enum class PluginFolder
{
    Monitors,
    Tasks,
};

enum class ValueKind
{
    Current,
    Default,
};

class PluginItem
{
public:
    explicit PluginItem(PluginFolder folder) : m_folder(folder) {}

    CProperties& Bag() { return m_bag; }
    std::string FileName() const;
    void SetFileName(const std::string& name);

    // The typed value as a variant (a Boolean carries the low 16 bits of the stored value). S_OK, or
    // S_FALSE with the out untouched when the bag has no such property.
    automation::HRESULT GetValue(const std::string& name, ValueKind kind, automation::Variant* out) const;
    // "BOOL", "LONG", "DOUBLE" or "STRING"; empty for a property the bag does not have.
    std::string TypeName(const std::string& name) const;
    bool HasProperty(const std::string& name) const;

    // Replaces the bag with the plug-in's default properties. False when the plug-in cannot be loaded.
    bool LoadDefaults(const std::string& fileName);
    // The property list of the plug-in's default bag (the base class's DefineProperties), for the
    // file name set, else the bag's DllName. False when the plug-in cannot be loaded.
    bool DefineProperties(std::string& list);

    // The plug-in file Commit uses: the file name set, else the bag's DllName. Empty when neither
    // names a plain file of the plug-in folder.
    std::string CommitFileName() const;

    enum class StoreResult
    {
        NoPlugin, // the plug-in cannot be loaded or lacks its entry point
        Refused,  // the tree refused the object
        Stored,
    };
    // Hands the tree a plug-in object carrying the bag: `store` passes it on and returns the tree's
    // result. Accepted, the object and its plug-in reference are the tree's, appended or copied
    // into the existing item; refused, they are released here.
    StoreResult Store(const std::function<BOOL(CPellionObjectInterface*)>& store) const;

private:
    PluginFolder m_folder;
    CProperties m_bag;
    mutable std::mutex m_lock;
    std::string m_fileName;
};

// Releases the reference a removed item held on its plug-in (by DllName; Type 2 means a task).
void ReleasePluginOf(const CProperties& removedItem);

// A file name without any folder part.
bool IsPlainFileName(const std::string& name);

} // namespace scripting
