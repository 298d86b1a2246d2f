/*
 * Decides where the registry file lives and creates folders for it. The path comes from
 * PELLION_REGISTRY, else the system folder when the effective user may write it, else a per-user
 * folder under the home folder. It depends on the environment and permissions at each call.
 */
#include "platform/RegistryPath.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kSystemFolder = "/etc/PellionPro";

bool IsDirectory(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MayWriteSystemFolder()
{
    // An existing system folder is judged by its own write permission; a missing one by whether
    // /etc allows creating it.
    if (IsDirectory(kSystemFolder))
        return access(kSystemFolder, W_OK) == 0;
    return access("/etc", W_OK) == 0;
}

std::string HomeFolder()
{
    // An empty HOME counts as unset; then the password entry of the effective user is used, and
    // /tmp only when that fails too.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

} // namespace

std::string GetRegistryFilePath()
{
    if (const char* path = std::getenv("PELLION_REGISTRY"); path && *path)
        return path;
    if (MayWriteSystemFolder())
        return std::string(kSystemFolder) + "/registry.ini";
    return HomeFolder() + "/.config/PellionPro/registry.ini";
}

std::string GetRegistryFolder()
{
    const std::string path = GetRegistryFilePath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/registry.ini" the slash is at 0, so the folder is "/" rather than an empty string.
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool CreateFolderPath(const std::string& folder, unsigned mode)
{
    if (folder.empty())
        return false;
    if (IsDirectory(folder))
        return true;
    const auto slash = folder.find_last_of('/');
    // Parents are created first, from the root down; slash > 0 stops the recursion at the leading
    // slash of an absolute path.
    if (slash != std::string::npos && slash > 0 && !CreateFolderPath(folder.substr(0, slash), mode))
        return false;
    if (mkdir(folder.c_str(), mode) == 0)
        return true;
    // EEXIST with a directory in place covers another process creating the folder between the
    // check above and mkdir.
    return errno == EEXIST && IsDirectory(folder);
}

} // namespace platform
