/*
 * Captures a file's path, existence, device, inode, size and modification time. Two stamps taken
 * at different moments compare equal only when every one of these fields matches. A path that stat
 * cannot read gets a stamp holding only the path.
 */
#include "FileStamp.h"

#include <sys/stat.h>

bool FileStamp::operator==(const FileStamp& other) const
{
    return path == other.path && exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

FileStamp FileStamp::Of(const std::string& path, const struct stat& info)
{
    FileStamp stamp;
    stamp.path = path;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    return stamp;
}

FileStamp FileStamp::Of(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        FileStamp missing;
        missing.path = path;
        return missing;
    }
    return Of(path, info);
}
