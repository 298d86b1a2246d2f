#include "tools/common/SettingsFiles.h"

#include "platform/Registry.h"
#include "platform/RegistryPath.h"

#include <cerrno>
#include <cstring>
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

std::string SettingsFilePath(const std::string& folder, std::string_view name)
{
    const std::string wanted(name);
    std::string path = folder + "/" + wanted;
    struct stat info{};
    if (stat(path.c_str(), &info) == 0)
        return path;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            if (strcasecmp(entry->d_name, wanted.c_str()) == 0) {
                path = folder + "/" + entry->d_name;
                break;
            }
        }
        closedir(directory);
    }
    return path;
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
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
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
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text, std::string& error, unsigned mode)
{
    struct stat existing{};
    const bool exists = stat(path.c_str(), &existing) == 0;
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (exists) {
        // Keep whoever could read the file able to read it (the service may run as another user).
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        }
        fchmod(fd, (existing.st_mode & 07777) | S_IWUSR);
    } else {
        fchmod(fd, mode);
    }
    const char* data = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    const int writeErrno = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    error = std::strerror(ok ? errno : writeErrno);
    unlink(temp.c_str());
    return false;
}

} // namespace tools
