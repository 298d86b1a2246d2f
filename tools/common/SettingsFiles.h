#pragma once

// The installation folder and the settings files in it, as the administration programs read and
// write them.

#include <string>
#include <string_view>

namespace tools {

// File names as the installation lays them out.
inline constexpr std::string_view kConfigurationFile = "PellionProService.ini";
inline constexpr std::string_view kServicesFile = "Services.Ini";
inline constexpr std::string_view kAccountsFile = "Accounts.Ini";
inline constexpr std::string_view kInventoryFile = "Inventory.ini";
inline constexpr std::string_view kSettingsFiles[] = {kConfigurationFile, kServicesFile, kAccountsFile,
                                                      kInventoryFile};
inline constexpr std::string_view kBackupsFolder = "Backups";

// The installation folder from the registry; FALSE and the message to show when it is not set.
bool ReadInstallFolder(std::string& folder, std::string& message);

// FALSE and errno's text in error when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error,
                   int* errorNumber = nullptr);

// Replaces the file in one step (temporary file, then rename), so no reader sees half of it. An
// existing file keeps its owner and permissions; a new one gets mode. A read-only file is written
// all the same, as the system's settings routines clear that attribute.
bool WriteWholeFile(const std::string& path, std::string_view text, std::string& error, unsigned mode = 0644);

// Before a settings file is replaced: every settings file there is copied, byte for byte, into a
// new folder folder/Backups/<date>-<time> (mode 0700: the files hold digests and protected
// passwords). backup names that folder; FALSE and error when a copy could not be made.
bool BackupSettingsFiles(const std::string& folder, std::string& backup, std::string& error);

// The installation folder exists, or message says what to do.
bool CheckInstallFolder(const std::string& folder, std::string& message);

} // namespace tools
