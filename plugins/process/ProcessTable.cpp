#include "ProcessTable.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace process {

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The state letter of /proc/<pid>/stat: it follows the name in parentheses, which may itself hold
// blanks and parentheses.
char StateOf(const std::string& stat)
{
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

bool Matches(const std::string& folder, const std::string& name)
{
    std::string comm = ReadFile(folder + "/comm");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    if (comm == name)
        return true;
    const std::string commandLine = ReadFile(folder + "/cmdline");
    const std::string first = commandLine.substr(0, commandLine.find('\0'));
    const auto slash = first.rfind('/');
    return !first.empty() && first.substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

} // namespace

std::optional<std::vector<pid_t>> FindProcesses(const std::string& name, const std::string& procRoot)
{
    std::vector<pid_t> found;
    // Without an entry for this very process the folder is no process list (for example /proc not
    // mounted in a container).
    if (access((procRoot + "/self/stat").c_str(), R_OK) != 0)
        return std::nullopt;
    DIR* directory = opendir(procRoot.c_str());
    if (!directory)
        return std::nullopt;
    while (dirent* entry = readdir(directory)) {
        const std::string id = entry->d_name;
        if (id.empty() || !std::all_of(id.begin(), id.end(),
                                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const std::string folder = procRoot + "/" + id;
        // A process that ends while it is read simply no longer matches.
        if (Matches(folder, name) && StateOf(ReadFile(folder + "/stat")) != 'Z')
            found.push_back(static_cast<pid_t>(std::stol(id)));
    }
    closedir(directory);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace process
