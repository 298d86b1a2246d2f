/*
 * Maps registry keys onto sections of one INI file. A hive plus a backslash path becomes a section
 * name, the empty value name is stored as "@", and each successful change is flushed to disk
 * before the call returns. Reads go straight through the profile functions, which match names
 * without letter case; writes first make sure the registry folder exists.
 */
#include "platform/Registry.h"

#include "platform/Profile.h"
#include "platform/RegistryPath.h"
#include "platform/TextCase.h"

#include <cctype>
#include <charconv>

namespace platform {

namespace {

// Leading and trailing backslashes are dropped, so "\Software\A\" and "Software\A" name the same
// section, and an empty path names the hive itself.
std::string SectionOf(RegistryHive hive, std::string_view path)
{
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    std::string section = hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    if (!path.empty()) {
        section += '\\';
        section += path;
    }
    return section;
}

std::string_view StoredName(std::string_view name)
{
    return name.empty() ? std::string_view("@") : name;
}

// True for the key itself or a section below it: "HKEY_CURRENT_USER\A" covers
// "HKEY_CURRENT_USER\A\B" but not "HKEY_CURRENT_USER\AB", because the next character must be a
// backslash.
bool IsSameOrBelow(std::string_view section, std::string_view key)
{
    if (section.size() < key.size() || !EqualWithoutCase(section.substr(0, key.size()), key))
        return false;
    return section.size() == key.size() || section[key.size()] == '\\';
}

// The argument is the profile call's result. The file is flushed only after that call succeeded,
// and the result is TRUE only if the flush also succeeds.
BOOL WriteThrough(bool changed)
{
    const std::string file = GetRegistryFilePath();
    return changed && FlushProfile(file) ? TRUE : FALSE;
}

bool PrepareFolder()
{
    return CreateFolderPath(GetRegistryFolder());
}

} // namespace

// The key exists only when a section of that name is present, compared without letter case.
std::optional<RegistryKey> RegistryKey::Open(RegistryHive hive, std::string_view path)
{
    std::string section = SectionOf(hive, path);
    for (const auto& name : GetProfileSectionNames(GetRegistryFilePath())) {
        if (EqualWithoutCase(name, section))
            return RegistryKey(std::move(section));
    }
    return std::nullopt;
}

RegistryKey RegistryKey::Create(RegistryHive hive, std::string_view path)
{
    return RegistryKey(SectionOf(hive, path));
}

BOOL RegistryKey::QueryValue(std::string_view name, std::string& value) const
{
    auto stored = ReadProfileValue(GetRegistryFilePath(), m_section, StoredName(name));
    if (!stored)
        return FALSE;
    value = std::move(*stored);
    return TRUE;
}

BOOL RegistryKey::QueryValue(std::string_view name, DWORD& value) const
{
    std::string text;
    if (!QueryValue(name, text))
        return FALSE;
    DWORD number = 0;
    // from_chars takes no sign or spaces and must consume the whole text, so "12abc", "-1" and
    // numbers too large for a DWORD all fail.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return FALSE;
    value = number;
    return TRUE;
}

BOOL RegistryKey::SetValue(std::string_view name, std::string_view value)
{
    // Line breaks are refused here rather than turned into spaces, as the profile layer would do.
    if (value.find_first_of("\r\n") != std::string_view::npos || !PrepareFolder())
        return FALSE;
    return WriteThrough(WriteProfileValue(GetRegistryFilePath(), m_section, StoredName(name), value));
}

BOOL RegistryKey::SetValue(std::string_view name, DWORD value)
{
    return SetValue(name, std::to_string(value));
}

BOOL RegistryKey::DeleteValue(std::string_view name)
{
    const std::string file = GetRegistryFilePath();
    // Deleting a value that is absent returns FALSE, because DeleteProfileKey on its own would
    // report success.
    if (!ReadProfileValue(file, m_section, StoredName(name)))
        return FALSE;
    return WriteThrough(DeleteProfileKey(file, m_section, StoredName(name)));
}

std::vector<std::string> RegistryKey::ValueNames() const
{
    std::vector<std::string> names;
    for (auto& [key, value] : GetProfileSection(GetRegistryFilePath(), m_section))
        names.push_back(key == "@" ? std::string() : std::move(key));
    return names;
}

BOOL DeleteRegistryKey(RegistryHive hive, std::string_view path)
{
    const std::string file = GetRegistryFilePath();
    const std::string key = SectionOf(hive, path);
    bool deleted = false;
    for (const auto& section : GetProfileSectionNames(file)) {
        // DeleteProfileSection comes before the ||, so every matching section is deleted, even
        // after an earlier one succeeded.
        if (IsSameOrBelow(section, key))
            deleted = DeleteProfileSection(file, section) || deleted;
    }
    return WriteThrough(deleted);
}

BOOL ReadInstallPath(std::string& folder)
{
    const auto key = RegistryKey::Open(RegistryHive::LocalMachine, kPellionRegistryKey);
    // A stored but empty path counts as not set.
    return key && key->QueryValue(kInstallPathValue, folder) && !folder.empty() ? TRUE : FALSE;
}

BOOL WriteInstallPath(std::string_view folder)
{
    return RegistryKey::Create(RegistryHive::LocalMachine, kPellionRegistryKey)
        .SetValue(kInstallPathValue, folder);
}

} // namespace platform
