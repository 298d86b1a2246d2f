#pragma once

// Where the service finds its settings files: all of them live in the service program's folder,
// which is also the installation folder used when the configuration names none.

#include <string>
#include <string_view>

namespace service {

inline constexpr std::string_view kConfigurationFileName = "PellionProService.ini";
inline constexpr std::string_view kAccountsFileName = "Accounts.Ini";
inline constexpr std::string_view kServicesFileName = "Services.Ini";
inline constexpr std::string_view kInitialPasswordFileName = "initial-admin-password";

struct ServiceFiles
{
    std::string folder;
    std::string configurationFile;
    std::string accountsFile;
    std::string servicesFile;

    // Beside the running program; the configuration file is the program's own settings file.
    static ServiceFiles ForProgram();
    // The files of an installation folder, named as the installation lays them out.
    static ServiceFiles InFolder(const std::string& folder);
};

} // namespace service
