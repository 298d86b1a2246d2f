/*
 * Builds the settings file paths for a folder; ForProgram takes the program's folder, then
 * replaces the configuration path with the program's own settings file name.
 */
#include "service/ServiceFiles.h"

#include "foundation/SettingsFile.h"
#include "platform/AtomicFile.h"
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
    // Looked up through FindFileNoCase rather than joined to the folder, unlike the configuration
    // file above.
    files.accountsFile = platform::FindFileNoCase(folder, kAccountsFileName);
    files.servicesFile = platform::FindFileNoCase(folder, kServicesFileName);
    return files;
}

} // namespace service
