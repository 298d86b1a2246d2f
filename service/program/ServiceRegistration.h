#pragma once

// The registration switches: the program registers itself as a server (the application identifier
// of its objects, the installation folder) and, with "Service", as the service PellionPro of this
// computer's service manager. The scripting classes need no registration here: they are entered
// into the process's class table at start-up.
//
// Failures are shown as the original's message boxes: the text, captioned with the service name, on
// standard error, followed by the service manager's reason.

#include "platform/Types.h"

#include <string>
#include <string_view>

namespace service {

// The application identifier of the service's objects, kept where the original platform keeps class
// registrations (under Software\Classes of the machine).
inline constexpr std::string_view kAppId = "{57F5D037-A00C-4140-9457-8AE1872D3D65}";
inline constexpr std::string_view kAppIdKey =
    "Software\\Classes\\AppID\\{57F5D037-A00C-4140-9457-8AE1872D3D65}";
inline constexpr std::string_view kAppIdExeKey = "Software\\Classes\\AppID\\PellionPro.EXE";

enum class RegisterAs
{
    LocalServer, // "RegServer"
    Service,     // "Service"
};

// "RegServer": removes the service, registers the application identifier and the installation
// folder, deletes LocalService. "Service": the same, then writes LocalService and ServiceParameters
// and installs the service.
BOOL RegisterServer(RegisterAs as);
// "UnregServer": removes the application identifier and the service.
BOOL UnregisterServer();

BOOL IsServiceInstalled();
// Nothing to do when the service exists; otherwise creates it (demand start, the program itself
// as its command line, the local system account).
BOOL InstallService();
// Nothing to do when the service does not exist; otherwise stops and deletes it.
BOOL UninstallService();

// The original's message box: caption and text on standard error.
void ShowMessageBox(std::string_view text, std::string_view detail = {});

} // namespace service
