#pragma once

// Backups of the configuration (".rss") and of the users (".sus"): the file XORed byte by byte
// with a 73-byte key, the same transform both ways. Backups move between installations that use
// the same key. The key is the setting "BackupKey" under the system's registry key when that
// holds 73 characters, else the built-in default. This hides the text from a casual look; it
// protects nothing from anyone who has the program.

#include <string>
#include <string_view>

namespace config {

inline constexpr size_t kBackupKeySize = 73;
inline constexpr std::string_view kDefaultBackupKey =
    "Pellion Pro backup: settings and users travel between installations here.";
static_assert(kDefaultBackupKey.size() == kBackupKeySize);

// The key in use (see above).
std::string BackupKey();

std::string TransformBackup(std::string_view bytes, std::string_view key);

// What a settings text (a decoded backup) holds.
enum class SettingsKind
{
    Configuration, // PellionProService.ini: [ConfigSite], [PellionProService] or [Monitors], no [Accounts]
    Users,         // Accounts.Ini: [Accounts]
    Empty,
    NotSettings, // binary, or text that is no settings file of this system (another key, another file)
};

SettingsKind ClassifySettingsText(std::string_view text);

} // namespace config
