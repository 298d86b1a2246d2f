#include "service/ServiceFiles.h"

#include "foundation/SettingsFile.h"
#include "platform/ProgramPath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace service {

ServiceFiles ServiceFiles::ForProgram()
{
    ServiceFiles files = InFolder(platform::GetProgramFolder());
    files.configurationFile = CSettingsFile::GetDefaultFileName(platform::GetProgramPath());
    return files;
}

ServiceFiles ServiceFiles::InFolder(const std::string& folder)
{
    ServiceFiles files;
    files.folder = folder;
    files.configurationFile = folder + "/" + std::string(kConfigurationFileName);
    files.accountsFile = SettingsFilePath(folder, kAccountsFileName);
    files.servicesFile = SettingsFilePath(folder, kServicesFileName);
    return files;
}

std::string SettingsFilePath(const std::string& folder, std::string_view name)
{
    const std::string wanted(name);
    std::string path = folder + "/" + wanted;
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) == 0)
        return path;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            if (strcasecmp(entry->d_name, wanted.c_str()) == 0) {
                path = folder + "/" + entry->d_name;
                break;
            }
        }
        closedir(directory);
    }
    return path;
}

} // namespace service
