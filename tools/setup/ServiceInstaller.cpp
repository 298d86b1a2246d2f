/*
 * Sets the registered service to log on as a chosen account and to start automatically, then
 * starts it unless it is already running. InstallService first checks the dialog's fields, opens
 * the service, resolves the account to a local user and checks that this user can write to the
 * install folder, all before anything changes. Only then does it lock the service database, change
 * the configuration and release the lock before it starts the service. Each failure shows one
 * message through the dialog and returns false. Only a failed start comes after the configuration
 * has already changed.
 */
#include "tools/setup/ServiceInstaller.h"

#include "platform/ComputerName.h"
#include "platform/ServiceControl.h"
#include "tools/common/Checks.h"
#include "tools/common/ServiceSupport.h"
#include "tools/common/SettingsFiles.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace setup {

namespace {

// Accepts a name only when its first backslash has text on both sides. "WORKGROUP\root" passes
// (the slash is at 9 of 14 characters), while "\root", "WORKGROUP\" and a name without a backslash
// fail. Backslashes after the first are not checked.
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
    // SUDO_USER is used only when it is set and not empty; otherwise the name comes from the
    // password entry of the real user id. When neither gives a name the result is empty, not a
    // bare "computer\" prefix.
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
    // With localSystem the name and confirmation checks are skipped and the password stays empty,
    // whatever the other fields hold.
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
        dialog.Message("Couldn't open service: Pellion Pro Service is not registered. Register it in the "
                       "installation folder with: ./PellionProService /Service");
        return false;
    }
    // The account is resolved before the write check because that check and its message need the
    // resolved local user.
    const auto user = platform::ResolveServiceAccount(name);
    if (!user) {
        dialog.Message(
            platform::FormatServiceError(platform::kErrorInvalidServiceAccount) + " (" + name + ")", "Error");
        return false;
    }
    // The service saves its settings in the installation folder: its account must be able to.
    std::string folder;
    std::string ignored;
    std::string why;
    // When the install folder cannot be read, the write check is skipped and installation goes on.
    // The second output of ReadInstallFolder is not read.
    if (tools::ReadInstallFolder(folder, ignored) &&
        !tools::CanUserWrite(*user, folder,
                             {"PellionProService.ini", "Services.Ini", "Accounts.Ini", "Services.ini",
                              "Accounts.ini", "DataBase"},
                             why)) {
        dialog.Message("ERROR: Pellion Pro Service cannot run as " + name + ": " + why +
                       ", and the service saves its settings there. Give " + *user +
                       " write access (chown -R " + *user + " " + folder + ") or choose another account.");
        return false;
    }
    platform::ServiceStatus status;
    // A failed status query counts as not running, so the code goes on to start the service.
    const bool running =
        service->QueryStatus(status) && status.currentState != platform::ServiceState::Stopped;
    {
        // The lock lives only for this block, so it is released before Start below.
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
    // A running service is not restarted: the new account applies only at its next start, and this
    // case still returns true.
    if (running) {
        dialog.Summary(
            "Pellion Pro Service now logs on as " + name +
            " and starts automatically. It is already running: the account takes effect at its next "
            "start (PellionConfig restart).");
        return true;
    }
    // Started without waiting for it to run.
    if (!service->Start()) {
        dialog.Message(platform::FormatServiceError(platform::GetServiceError()), "Error");
        return false;
    }
    dialog.Summary("Pellion Pro Service logs on as " + name + ", starts automatically and was started.");
    return true;
}

} // namespace setup
