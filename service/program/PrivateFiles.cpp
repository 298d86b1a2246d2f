/*
 * Keeps the service's files private to its account, and main calls these steps in the order they
 * appear here. UseOwnerOnlyFileMask sets the creation mask. MakeDatabaseFilesPrivate clears the
 * group and other bits of regular files already in the database folder. RemoveInterruptedSaves
 * deletes leftover save temporaries recognised by IsInterruptedSave.
 */
#include "service/program/PrivateFiles.h"

#include "service/program/FirstStart.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace service {

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& end)
{
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i) {
        // Only the text side is lowercased, so end must already be lowercase, as ".ini" is.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
            return false;
    }
    return true;
}

// ".PellionProService.ini.a1B2c3": a dot, a settings file's name, a dot and six characters of
// mkstemp.
bool IsInterruptedSave(const std::string& name)
{
    // The name needs at least twelve characters: the leading dot, ".ini", and the dot with six
    // suffix characters. name[size-7] is the dot before that suffix.
    if (name.size() < 1 + 4 + 7 || name[0] != '.' || name[name.size() - 7] != '.')
        return false;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return EndsWithNoCase(name.substr(0, name.size() - 7), ".ini");
}

} // namespace

void UseOwnerOnlyFileMask()
{
    ::umask(077);
}

void MakeDatabaseFilesPrivate(const std::string& folder)
{
    std::error_code ec;
    const std::filesystem::path databases = std::filesystem::path(folder) / std::string(kDatabaseFolderName);
    for (const auto& entry : std::filesystem::directory_iterator(databases, ec)) {
        struct stat info
        {
        };
        // lstat does not follow symbolic links, so only regular files themselves are changed.
        // Masking with 07700 keeps the special and owner bits, so for example 0644 becomes 0600.
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
            ::chmod(entry.path().c_str(), info.st_mode & 07700);
    }
}

std::vector<std::string> RemoveInterruptedSaves(const std::string& folder)
{
    std::vector<std::string> removed;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && IsInterruptedSave(name) &&
            std::filesystem::remove(entry.path(), ec))
            removed.push_back(name);
    }
    return removed;
}

} // namespace service
