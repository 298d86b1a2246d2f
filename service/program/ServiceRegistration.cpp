/*
 * Writes and removes the program's registration: the application-identifier keys under the machine
 * hive, the install-path value and the service entry in the service manager. RegisterServer always
 * removes any existing service first, then rewrites the identifier keys and deletes LocalService,
 * so the RegServer form turns a service registration back into a plain server. Only the Service
 * form writes LocalService and ServiceParameters and creates the service again. Failures go to
 * standard error through ShowMessageBox, with the service manager's error number and text.
 */
#include "service/program/ServiceRegistration.h"

#include "platform/ProgramPath.h"
#include "platform/Registry.h"
#include "platform/RegistryPath.h"
#include "platform/ServiceControl.h"
#include "service/program/ServiceModule.h"

#include <cstdio>
#include <string>

namespace service {

namespace {

using platform::RegistryHive;
using platform::RegistryKey;

// The program's path as a command line; blanks in it are grouped in quotes.
std::string ProgramCommandLine()
{
    std::string path = platform::GetProgramPath();
    // Example: "/opt/my app/prog" becomes "\"/opt/my app/prog\"", so the service manager reads one
    // word; a path with no blank is returned unchanged.
    if (path.find(' ') != std::string::npos)
        path = "\"" + path + "\"";
    return path;
}

std::string ServiceErrorText()
{
    // Read once, so the number and its text describe the same error; callers use it right after
    // the failing service call.
    const DWORD code = platform::GetServiceError();
    return std::to_string(code) + " " + platform::FormatServiceError(code);
}

BOOL RegisterAppId()
{
    RegistryKey appId = RegistryKey::Create(RegistryHive::LocalMachine, kAppIdKey);
    RegistryKey exe = RegistryKey::Create(RegistryHive::LocalMachine, kAppIdExeKey);
    // Both keys are created before any value is written; with && the AppID value is not written
    // when the name value fails, and either failure gives FALSE.
    return appId.SetValue("", kServiceName) && exe.SetValue("AppID", kAppId);
}

BOOL UnregisterAppId()
{
    // Results are ignored and TRUE is returned even when the keys are already gone, so UnregServer
    // can be run again.
    platform::DeleteRegistryKey(RegistryHive::LocalMachine, kAppIdKey);
    platform::DeleteRegistryKey(RegistryHive::LocalMachine, kAppIdExeKey);
    return TRUE;
}

} // namespace

void ShowMessageBox(std::string_view text, std::string_view detail)
{
    std::fprintf(stderr, "%s: %.*s\n", kServiceName, static_cast<int>(text.size()), text.data());
    if (!detail.empty())
        std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
}

BOOL IsServiceInstalled()
{
    return platform::ServiceManager::Open()->OpenService(kServiceName) != nullptr;
}

BOOL InstallService()
{
    auto manager = platform::ServiceManager::Open();
    // An existing service keeps its configuration and counts as success.
    if (manager->OpenService(kServiceName))
        return TRUE;
    // Only "does not exist" lets creation go on; any other failure to open is reported.
    if (platform::GetServiceError() != platform::kErrorServiceDoesNotExist) {
        ShowMessageBox("Couldn't open service manager", ServiceErrorText());
        return FALSE;
    }
    platform::ServiceConfig config;
    config.displayName = kServiceName;
    config.commandLine = ProgramCommandLine();
    config.startType = platform::ServiceStartType::Manual;
    config.account = "LocalSystem";
    if (!manager->CreateService(kServiceName, config)) {
        ShowMessageBox("Couldn't create service", ServiceErrorText());
        return FALSE;
    }
    return TRUE;
}

BOOL UninstallService()
{
    auto manager = platform::ServiceManager::Open();
    auto service = manager->OpenService(kServiceName);
    if (!service) {
        if (platform::GetServiceError() == platform::kErrorServiceDoesNotExist)
            return TRUE;
        ShowMessageBox("Couldn't open service", ServiceErrorText());
        return FALSE;
    }
    // The Stop result is ignored; only a failed Delete is reported.
    service->Stop(); // not running is fine
    if (!service->Delete()) {
        ShowMessageBox("Service could not be deleted", ServiceErrorText());
        return FALSE;
    }
    return TRUE;
}

BOOL RegisterServer(RegisterAs as)
{
    // The old service goes first in both forms; a failure here returns before any key is touched.
    if (!UninstallService())
        return FALSE;
    if (!RegisterAppId()) {
        ShowMessageBox("Couldn't write the registration", platform::GetRegistryFilePath());
        return FALSE;
    }
    RegistryKey appId = RegistryKey::Create(RegistryHive::LocalMachine, kAppIdKey);
    // Deleted in both forms, so the LocalServer form leaves no service marker; the Service form
    // writes it again below.
    appId.DeleteValue("LocalService");
    // The administration programs find the installation through this value.
    platform::WriteInstallPath(platform::GetProgramFolder());
    // The LocalServer form ends with the service uninstalled.
    if (as == RegisterAs::LocalServer)
        return TRUE;
    // These writes are unchecked; the result is InstallService's.
    appId.SetValue("LocalService", kServiceName);
    appId.SetValue("ServiceParameters", "-Service");
    return InstallService();
}

BOOL UnregisterServer()
{
    UnregisterAppId();
    return UninstallService();
}

} // namespace service
