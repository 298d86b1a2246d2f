/*
 * Maps POSIX mode bits onto the attribute flags: a folder is S_ISDIR, and read-only means no write
 * bit for anyone.
 */
#include "platform/FileAttributes.h"

#include <sys/stat.h>

namespace platform {

DWORD GetFileAttributes(const std::string& path)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return kInvalidFileAttributes;
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= kFileAttributeDirectory;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= kFileAttributeReadOnly;
    // A writable non-folder has no flag set and reports Normal, so an existing path never yields
    // 0.
    return attributes == 0 ? kFileAttributeNormal : attributes;
}

BOOL SetFileAttributes(const std::string& path, DWORD attributes)
{
    struct stat info = {};
    if (stat(path.c_str(), &info) != 0)
        return FALSE;
    mode_t mode = info.st_mode & 07777;
    if (attributes & kFileAttributeReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    return chmod(path.c_str(), mode) == 0 ? TRUE : FALSE;
}

} // namespace platform
