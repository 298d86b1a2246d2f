#pragma once

// The registry: an INI file (see RegistryPath.h for where). A key is a section named by its hive
// and path, e.g. [HKEY_LOCAL_MACHINE\Software\Zentrik\Pellion Pro]; a value is an INI key in it.
// Paths and value names match without letter case. Values are single-line text, stored trimmed;
// DWORD values are stored in decimal. The empty value name (a key's default value) is stored as
// "@". A key exists while it holds at least one value. Every change reaches the disk before the
// call returns, so other programs see it at once.

#include "platform/Types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryHive
{
    LocalMachine,
    CurrentUser,
};

// The system's key and the value that names the installation folder.
inline constexpr std::string_view kPellionRegistryKey = "Software\\Zentrik\\Pellion Pro";
inline constexpr std::string_view kInstallPathValue = "InstallPath";

class RegistryKey
{
public:
    // nullopt when the key does not exist.
    static std::optional<RegistryKey> Open(RegistryHive hive, std::string_view path);
    // The key, whether it exists yet or not (it comes to exist with its first value).
    static RegistryKey Create(RegistryHive hive, std::string_view path);

    // FALSE when the value is missing (or, for a DWORD, not a number).
    BOOL QueryValue(std::string_view name, std::string& value) const;
    BOOL QueryValue(std::string_view name, DWORD& value) const;
    // FALSE when the value cannot be stored (a line break in it) or the file cannot be written.
    BOOL SetValue(std::string_view name, std::string_view value);
    BOOL SetValue(std::string_view name, DWORD value);
    BOOL DeleteValue(std::string_view name);
    std::vector<std::string> ValueNames() const;

    const std::string& SectionName() const { return m_section; }

private:
    explicit RegistryKey(std::string section) : m_section(std::move(section)) {}
    std::string m_section;
};

// Deletes the key and every key below it; FALSE when there was none or the file cannot be written.
BOOL DeleteRegistryKey(RegistryHive hive, std::string_view path);

// The installation folder from InstallPath under the system's key; FALSE when it is not set.
BOOL ReadInstallPath(std::string& folder);
BOOL WriteInstallPath(std::string_view folder);

} // namespace platform
