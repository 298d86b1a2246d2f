#pragma once

// First start in an installation folder: the settings files that are missing are created with
// working defaults, so the service comes up with its console on port 5001 and the history written
// to the embedded file database under DataBase/. Files that exist are never touched (another
// program or an earlier run wrote them).

#include "platform/Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace service {

inline constexpr LONG kDefaultConsolePort = 5001;
inline constexpr std::string_view kWebRootFolderName = "PellionConfigSite";
inline constexpr std::string_view kDatabaseFolderName = "DataBase";

// The file-database connection string of one of the three database services; file is
// "VxHistory.mdb", "VxEventLog.mdb" or "VxSysLog.mdb".
std::string FileDatabaseConnectionString(const std::string& folder, std::string_view file);

// Before the configuration is loaded: the DataBase folder, PellionProService.ini (console root
// and port) and Services.Ini (history enabled, the three connection strings protected). Returns the
// names of the files it created; a file it could not write is left missing (the service then runs
// on the built-in defaults) and reported in `errors`.
std::vector<std::string> CreateMissingSettingsFiles(const std::string& folder,
                                                    std::vector<std::string>& errors);

} // namespace service
