#pragma once

// Whole-file writes that a crash or a reader never sees half done, and the file lookup that
// tolerates older installations' spelling of settings file names.

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

enum class IfExists
{
    Replace, // the new text takes the place of the old file
    Fail,    // EEXIST when the file is there: of two creators, the first wins
};

// Hands the text over piece by piece; false stops the write.
using FilePieces = std::function<bool(const std::function<bool(std::string_view)>& write)>;

// Writes a hidden temporary file beside path, syncs it, puts it in place with one rename (or one
// link for IfExists::Fail) and syncs the folder. A replaced file keeps its permissions and, where the
// caller may, its owner; a symbolic link is written through. A new file gets mode less the umask.
// False with errno set when anything failed; path is then as it was.
bool WriteFileAtomically(const std::string& path, std::string_view text, mode_t mode = 0644,
                         IfExists ifExists = IfExists::Replace);
bool WriteFileAtomically(const std::string& path, const FilePieces& pieces, mode_t mode = 0644,
                         IfExists ifExists = IfExists::Replace);

// folder/name, or the entry of folder whose name differs from name only in letter case ("Services.ini"
// for "Services.Ini"); folder/name when there is neither.
std::string FindFileNoCase(const std::string& folder, std::string_view name);

} // namespace platform
