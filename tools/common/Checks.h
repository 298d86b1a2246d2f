#pragma once

// Checks the administration programs make before they stop the service: a run that would fail
// must fail while the service still runs and every settings file is untouched.

#include <string>
#include <vector>

namespace tools {

enum class PortState
{
    Free,
    InUse,
    Unusable, // this user may not listen there, or the check itself failed
};

// Whether a listener could take the TCP port on every address (as the console listens).
PortState CheckPortFree(long port, std::string& error);

// Whether the local user may create and replace files in the folder and write the files named
// in it (an absent file counts as writable when the folder is). why says which one is not.
bool CanUserWrite(const std::string& user, const std::string& folder, const std::vector<std::string>& names,
                  std::string& why);

// An existing folder (after following links); error names what is wrong.
bool IsFolder(const std::string& path, std::string& error);

} // namespace tools
