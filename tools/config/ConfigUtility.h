#pragma once

// The configuration utility: the console's port and page folder, the three database services'
// switches, the service's log-on account, backups of the configuration and the users, and the
// default administrator. The service keeps its settings in memory and writes them when it stops,
// so every change first stops it (after asking); the utility starts it again when it closes.
// Every change is checked whole before the service is stopped, a change to what already holds
// stops nothing, and the settings files are backed up before one is written. The utility starts
// again only a service it stopped itself.

#include "platform/ServiceControl.h"
#include "tools/common/Dialog.h"
#include "tools/common/ServiceSupport.h"
#include "tools/config/BackupTransform.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace config {

struct SiteSettings
{
    long port = 5005; // shown until the file's value is read
    std::string root;
    bool portSet = false; // ConfigPort was read from the file
};

inline constexpr long kConsoleDefaultPort = 5001; // the console's own default without ConfigPort

enum class DryRun
{
    No,
    Yes, // check and say what would change; stop and write nothing
};

struct ServicesSettings
{
    bool history = false;
    bool eventLog = false;
    bool sysLog = false;
};

struct AccountPage
{
    bool localSystem = true;
    std::string name;
    // Unset: the password fields were not touched (the stored password stays).
    std::optional<std::string> password;
    std::optional<std::string> confirm;
};

inline constexpr const char* kPasswordPlaceholder = "Account Passowrd";

class ConfigUtility
{
public:
    explicit ConfigUtility(tools::Dialog& dialog, const tools::ServiceWait& wait = {},
                           DryRun dryRun = DryRun::No);

    // Reads the installation folder and opens the service; FALSE (after a message) without an
    // installation folder or when the folder does not exist.
    bool Open();
    const std::string& Folder() const { return m_folder; }
    // nullptr when the service is not registered.
    platform::Service* GetService() const { return m_service.get(); }
    std::string ConfigurationPath() const;
    std::string ServicesPath() const;
    std::string AccountsPath() const;

    SiteSettings ReadSite() const;
    bool ApplySite(const std::optional<std::string>& port, const std::optional<std::string>& root);

    ServicesSettings ReadServices() const;
    bool ApplyServices(const ServicesSettings& settings);

    AccountPage ReadAccount() const;
    bool ApplyAccount(const AccountPage& page);

    bool SaveConfigurationBackup(const std::string& file);
    bool RestoreConfigurationBackup(const std::string& file);
    bool SaveUsersBackup(const std::string& file);
    bool RestoreUsersBackup(const std::string& file);

    // Account 0 becomes "PAdmin" with the administrator password chosen at installation.
    bool WriteDefaultUser();

    // Starts the service again when the utility stopped it; FALSE (after a message) when it does
    // not start.
    bool Close();

private:
    enum class Begin
    {
        Go,
        DryRun,
        Failed,
    };
    // After every check: the dry run's line, or the stop guard and the backup of the settings.
    Begin BeginChange(const std::string& what);
    bool NothingToChange(const std::string& what);
    bool SaveBackup(const std::string& settingsFile, const std::string& file, const char* extension);
    bool RestoreBackup(const std::string& settingsFile, const std::string& file, SettingsKind wanted);
    bool WriteSettings(const std::string& path, const std::vector<std::pair<std::string, std::string>>& keys,
                       const char* section, const std::vector<std::string>& removed = {});
    // "Pellion Pro Service starts with it." or how to start it.
    std::string AfterChange() const;

    tools::Dialog& m_dialog;
    tools::ServiceWait m_wait;
    DryRun m_dryRun;
    std::string m_folder;
    std::unique_ptr<platform::Service> m_service;
    std::unique_ptr<tools::ServiceGuard> m_guard;
};

} // namespace config
