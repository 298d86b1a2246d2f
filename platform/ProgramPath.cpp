/*
 * Finds the running program's file by reading the /proc/self/exe link, and its folder by cutting
 * that path at the last slash.
 */
#include "platform/ProgramPath.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string GetProgramPath()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink neither adds a NUL nor reports truncation, so a result that fills the whole buffer
    // may have been cut and is rejected.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path)
        return {};
    return std::string(path, static_cast<size_t>(length));
}

std::string GetProgramFolder()
{
    std::string path = GetProgramPath();
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A program that sits directly under the root gets "/" rather than an empty folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace platform
