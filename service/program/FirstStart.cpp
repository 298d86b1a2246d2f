#include "service/program/FirstStart.h"

#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace {

constexpr std::string_view kConfigurationFile = "PellionProService.ini";
constexpr std::string_view kServicesFile = "Services.Ini";

struct DatabaseServiceDefault
{
    std::string_view section;
    std::string_view file;
    bool enabled;
};

// In the order the service writes them. Only the history is on by default: the consolidations need
// a syslog feed or event logs chosen by the administrator first.
constexpr DatabaseServiceDefault kDatabaseServices[] = {
    {"EventLogConsolidation", "VxEventLog.mdb", false},
    {"History", "VxHistory.mdb", true},
    {"SysLogConsolidation", "VxSysLog.mdb", false},
};

// Builds the text of one settings file; false (and error) when it cannot be made.
using FileText = bool (*)(const std::string& folder, std::string& text, std::string& error);

bool ConfigurationFileText(const std::string& folder, std::string& text, std::string& error)
{
    text = "[ConfigSite]\nConfigRoot=" + folder + "/" + std::string(kWebRootFolderName) +
           "\nConfigPort=" + std::to_string(kDefaultConsolePort) + "\nConfigTLS=1\n";
    return true;
}

bool ServicesFileText(const std::string& folder, std::string& text, std::string& error)
{
    text.clear();
    for (const DatabaseServiceDefault& service : kDatabaseServices) {
        std::string dsn;
        if (!platform::Protect(FileDatabaseConnectionString(folder, service.file), dsn)) {
            error = "the connection strings cannot be protected (machine key)";
            return false;
        }
        text += "[" + std::string(service.section) + "]\nEnabled=" + (service.enabled ? "1" : "0") +
                "\nDSN=" + dsn + "\n";
    }
    return true;
}

struct DefaultFile
{
    std::string_view name;
    FileText text;
};

constexpr DefaultFile kDefaultFiles[] = {
    {kConfigurationFile, &ConfigurationFileText},
    {kServicesFile, &ServicesFileText},
};

// Writes the whole text to a private temporary file and links it into place: readable by its
// owner only (the settings hold plug-in and database credentials; later saves keep the mode), never
// seen half-written, and never replacing a file that appeared meanwhile.
bool CreateFileWithText(const std::string& path, const std::string& text, std::string& error)
{
    if (platform::WriteFileAtomically(path, text, 0600, platform::IfExists::Fail) || errno == EEXIST)
        return true;
    error = std::strerror(errno);
    return false;
}

} // namespace

std::string FileDatabaseConnectionString(const std::string& folder, std::string_view file)
{
    return "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + folder + "/" +
           std::string(kDatabaseFolderName) + "/" + std::string(file) + ";UID=;PWD=;";
}

std::vector<std::string> CreateMissingSettingsFiles(const std::string& folder,
                                                    std::vector<std::string>& errors)
{
    std::vector<std::string> created;
    std::error_code ec;
    const std::string databases = folder + "/" + std::string(kDatabaseFolderName);
    if (!std::filesystem::exists(databases, ec)) {
        if (::mkdir(databases.c_str(), 0750) != 0 && errno != EEXIST)
            errors.push_back(databases + ": " + std::strerror(errno));
    }
    for (const DefaultFile& defaults : kDefaultFiles) {
        const std::string path = platform::FindFileNoCase(folder, defaults.name);
        if (std::filesystem::exists(path, ec))
            continue;
        std::string text;
        std::string error;
        if (defaults.text(folder, text, error) && CreateFileWithText(path, text, error))
            created.push_back(std::string(defaults.name));
        else
            errors.push_back(path + ": " + error);
    }
    return created;
}

} // namespace service
