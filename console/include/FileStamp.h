#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>

struct stat;

// What a file was when it was read: enough to tell that it changed, was replaced or removed, or
// that a missing one appeared.
struct FileStamp
{
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const;

    // The stamp of the file the path names now (links followed).
    static FileStamp Of(const std::string& path);
    // The stamp of a file opened through path, from its fstat.
    static FileStamp Of(const std::string& path, const struct stat& info);
    // Whether the file is still what this stamp says.
    bool IsCurrent() const { return Of(path) == *this; }
};
