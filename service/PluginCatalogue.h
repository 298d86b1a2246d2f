#pragma once

// The installed plug-ins of one folder ("Monitors" or "Tasks" under the installation folder), as
// console pages list them: each usable plug-in's file name, short type name and display name. A
// plug-in is loaded only long enough to ask it for one object; files that do not load or lack the
// entry point are skipped.
//
// Threads: the enumeration state belongs to the object, so each caller (one per page) walks its
// own list and two pages never take files from each other.

#include "platform/Types.h"

#include <cstddef>
#include <string>
#include <vector>

class CPluginCatalogue
{
public:
    // Plug-ins under this installation folder; by default the core's installation folder.
    CPluginCatalogue();
    explicit CPluginCatalogue(std::string installationFolder);

    // Starts a new enumeration of the folder: 1 and the outs for the first usable plug-in, 0 when
    // there is none. The version is always empty.
    BOOL GetFirstPlugin(const std::string& folder, std::string& file, std::string& type, std::string& version,
                        std::string& name);
    // 1 and the next usable plug-in of the running enumeration; 0 at its end or when none runs.
    BOOL GetNextPlugin(const std::string& folder, std::string& file, std::string& type, std::string& version,
                       std::string& name);

private:
    std::string m_installationFolder;
    std::string m_folder;
    std::vector<std::string> m_files;
    std::size_t m_next = 0;
    bool m_running = false;
};
