#pragma once

// Where the machine-wide settings live: the registry file and, beside it, the machine key and the
// built-in service manager's records.

#include <string>

namespace platform {

// PELLION_REGISTRY when set; otherwise /etc/PellionPro/registry.ini for a user who may write
// there, else ~/.config/PellionPro/registry.ini.
std::string GetRegistryFilePath();

// The folder of the registry file (no trailing slash).
std::string GetRegistryFolder();

// Creates the folder and its missing parents; TRUE when it exists afterwards.
bool CreateFolderPath(const std::string& folder, unsigned mode = 0755);

} // namespace platform
