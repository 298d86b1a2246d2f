#pragma once

// The service's files hold password digests, connection strings and the monitored network's
// data: everything it creates is private to its own account.

#include <string>
#include <vector>

namespace service {

// Sets the process's file-creation mask to 077, so databases, their journals, temporary files and
// logs are made readable by their owner only.
void UseOwnerOnlyFileMask();

// Makes the files of the database folder (made by an older version with a wider mode) private.
void MakeDatabaseFilesPrivate(const std::string& folder);

// Removes the temporary files a save interrupted by a crash or power loss left beside the
// settings files (".<name>.ini.XXXXXX"); returns their names.
std::vector<std::string> RemoveInterruptedSaves(const std::string& folder);

} // namespace service
