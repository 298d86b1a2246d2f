#pragma once

// File attributes as the system uses them: whether a path exists, is a folder, or is read-only.
// Read-only means no write permission bit is set; clearing it gives the owner write permission.

#include "platform/Types.h"

#include <string>

namespace platform {

constexpr DWORD kFileAttributeReadOnly = 0x01;
constexpr DWORD kFileAttributeDirectory = 0x10;
constexpr DWORD kFileAttributeNormal = 0x80;
constexpr DWORD kInvalidFileAttributes = 0xFFFFFFFF; // the path does not exist

DWORD GetFileAttributes(const std::string& path);

// Applies the read-only attribute (the other bits are ignored). FALSE if the path does not exist
// or its permissions cannot be changed.
BOOL SetFileAttributes(const std::string& path, DWORD attributes);

} // namespace platform
