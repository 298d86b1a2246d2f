/*
 * File helpers behind every settings change: finding the installation folder through the registry,
 * reading a file whole, replacing one atomically, and copying all settings files into a fresh
 * timestamped backup folder before a change. BackupSettingsFiles builds on ReadWholeFile and
 * WriteWholeFile and finds each file with FindFileNoCase, so each copy keeps the name's letter
 * case as it is on disk.
 */
#include "tools/common/SettingsFiles.h"

#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/RegistryPath.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

bool ReadInstallFolder(std::string& folder, std::string& message)
{
    if (platform::ReadInstallPath(folder))
        return true;
    message = "ERROR: The installation folder is not set: the value InstallPath under "
              "HKEY_LOCAL_MACHINE\\Software\\Zentrik\\Pellion Pro is missing from " +
              platform::GetRegistryFilePath() + ".";
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error, int* errorNumber)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errorNumber)
            *errorNumber = errno;
        error = std::strerror(errno);
        return false;
    }
    // text is cleared only after the open succeeds, so a failed open leaves it untouched.
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (errorNumber)
                *errorNumber = errno;
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        // Appends exactly n bytes, so zero bytes and other binary content survive.
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text, std::string& error, unsigned mode)
{
    // A read-only file is written all the same, as the system's settings routines clear that
    // attribute; the new file keeps the old one's owner and permissions.
    struct stat existing = {};
    // Only the owner's write bit is added, the rest kept (07777): a 0440 file becomes 0640, and
    // the atomic replacement keeps that.
    if (stat(path.c_str(), &existing) == 0 && (existing.st_mode & S_IWUSR) == 0)
        chmod(path.c_str(), (existing.st_mode & 07777) | S_IWUSR);
    if (platform::WriteFileAtomically(path, text, mode))
        return true;
    // error takes errno as the failed atomic write left it.
    error = std::strerror(errno);
    return false;
}

} // namespace tools

namespace tools {

bool BackupSettingsFiles(const std::string& folder, std::string& backup, std::string& error)
{
    const std::string parent = folder + "/" + std::string(kBackupsFolder);
    // The Backups folder may already exist from an earlier change; only other errors stop here.
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Could not create " + parent + ": " + std::strerror(errno);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // "%Y%m%d-%H%M%S" gives 15 characters, well within the 32-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    backup = parent + "/" + stamp;
    // Two changes within one second get folders of their own.
    for (int n = 2; mkdir(backup.c_str(), 0700) != 0; ++n) {
        if (errno != EEXIST || n > 100) {
            error = "Could not create " + backup + ": " + std::strerror(errno);
            return false;
        }
        backup = parent + "/" + stamp + "-" + std::to_string(n);
    }
    // Sets exactly 0700, whatever the umask took from the mkdir mode.
    chmod(backup.c_str(), 0700);
    for (const std::string_view name : kSettingsFiles) {
        const std::string path = platform::FindFileNoCase(folder, name);
        std::string text;
        int readError = 0;
        if (!ReadWholeFile(path, text, error, &readError)) {
            // Only a missing file is skipped; any other read error stops the backup.
            if (readError == ENOENT)
                continue;
            error = "Could not read " + path + " to back it up: " + error;
            return false;
        }
        // The substring keeps the leading '/', so the copy becomes backup + "/Services.ini".
        const std::string copy = backup + path.substr(path.rfind('/'));
        if (!WriteWholeFile(copy, text, error, 0600)) {
            error = "Could not write the backup " + copy + ": " + error;
            return false;
        }
    }
    return true;
}

bool CheckInstallFolder(const std::string& folder, std::string& message)
{
    struct stat info = {};
    // stat follows links, so a linked installation folder is accepted.
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return true;
    message = "ERROR: The installation folder " + folder + " does not exist (InstallPath in " +
              platform::GetRegistryFilePath() + "): install Pellion Pro there or correct InstallPath.";
    return false;
}

} // namespace tools
