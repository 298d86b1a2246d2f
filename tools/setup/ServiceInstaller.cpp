#include "tools/setup/ServiceInstaller.h"

#include "platform/ComputerName.h"
#include "platform/ServiceControl.h"
#include "tools/common/ServiceSupport.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace setup {

namespace {

bool IsDomainAccountName(const std::string& name)
{
    const auto slash = name.find('\\');
    return slash != std::string::npos && slash > 0 && slash + 1 < name.size();
}

} // namespace

std::string InitialAccountName()
{
    // The user who logged on, also when the installer runs through sudo.
    std::string user;
    if (const char* sudoUser = std::getenv("SUDO_USER"); sudoUser && *sudoUser)
        user = sudoUser;
    else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        user = entry->pw_name;
    if (user.empty())
        return {};
    return platform::GetComputerName() + "\\" + user;
}

bool InstallService(const AccountFields& fields, tools::Dialog& dialog)
{
    std::string name = "LocalSystem";
    std::string password;
    if (!fields.localSystem) {
        name = fields.name;
        if (!IsDomainAccountName(name)) {
            dialog.Message("Invalid Account Name: Use DomainName\\UserName", "Error");
            return false;
        }
        if (fields.password != fields.confirm) {
            dialog.Message("Password was not corectly confirmed");
            return false;
        }
        password = fields.password;
    }

    auto manager = platform::ServiceManager::Open();
    auto service = manager->OpenService(tools::kServiceName);
    if (!service) {
        dialog.Message("Couldn't open service");
        return false;
    }
    {
        auto lock = manager->LockServiceDatabase();
        if (!lock) {
            dialog.Message("Could not lock service database!");
            return false;
        }
        platform::ServiceConfigChange change;
        change.startType = platform::ServiceStartType::Automatic;
        change.account = name;
        change.password = password;
        if (!service->ChangeConfig(change)) {
            dialog.Message(platform::FormatServiceError(platform::GetServiceError()), "Error");
            return false;
        }
    }
    // Started without waiting for it to run.
    if (!service->Start()) {
        dialog.Message(platform::FormatServiceError(platform::GetServiceError()), "Error");
        return false;
    }
    return true;
}

} // namespace setup
