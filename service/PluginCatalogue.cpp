/*
 * Lists the usable plug-in files of one folder under the installation folder, returning one per
 * call. GetFirstPlugin lists and sorts the folder's .dll names and resets the cursor.
 * GetNextPlugin then loads each file briefly through UseTemporaryPlugin to read its ShortName and
 * Name, skipping files that fail. GetNextPlugin must follow a GetFirstPlugin, since it ignores its
 * own folder argument and uses the folder stored then.
 */
#include "service/PluginCatalogue.h"

#include "core/DllManager.h"
#include "service/TemporaryPlugin.h"

#include <algorithm>
#include <dirent.h>
#include <strings.h>

namespace {

// The plug-in files of a folder, sorted by name so every caller sees the same order. Names are
// matched like the platform's "*.dll" pattern, without regard to letter case.
std::vector<std::string> ListPluginFiles(const std::string& folder)
{
    std::vector<std::string> files;
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return files;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The length test drops a bare ".dll"; "Disk.DLL" is kept.
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
            files.push_back(name);
    }
    closedir(directory);
    // std::sort compares bytes, so "Zeta.dll" sorts before "alpha.dll".
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

CPluginCatalogue::CPluginCatalogue() : CPluginCatalogue(GetAppPath()) {}

CPluginCatalogue::CPluginCatalogue(std::string installationFolder)
    : m_installationFolder(std::move(installationFolder))
{}

BOOL CPluginCatalogue::GetFirstPlugin(const std::string& folder, std::string& file, std::string& type,
                                      std::string& version, std::string& name)
{
    m_folder = m_installationFolder + "/" + folder;
    m_files = ListPluginFiles(m_folder);
    m_next = 0;
    m_running = !m_files.empty();
    return GetNextPlugin(folder, file, type, version, name);
}

BOOL CPluginCatalogue::GetNextPlugin(const std::string&, std::string& file, std::string& type,
                                     std::string& version, std::string& name)
{
    while (m_running) {
        if (m_next >= m_files.size()) {
            m_running = false;
            m_files.clear();
            break;
        }
        // The cursor moves on before loading, so a file that fails is never retried.
        const std::string& candidate = m_files[m_next++];
        std::string shortName, displayName;
        const bool usable =
            service::UseTemporaryPlugin(m_folder + "/" + candidate, [&](CPellionObjectInterface& object) {
                shortName = object.GetProperties()->GetStringValue("ShortName");
                displayName = object.GetProperties()->GetStringValue("Name");
            });
        if (!usable)
            continue;
        file = candidate;
        type = shortName;
        version.clear();
        name = displayName;
        return TRUE;
    }
    return FALSE;
}
