#include "tools/config/ConfigUtility.h"

#include "platform/Crypto.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"
#include "tools/common/SettingsFiles.h"
#include "tools/config/BackupTransform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace config {

namespace {

constexpr long kMinPort = 1024;
constexpr long kMaxPort = 65535;
constexpr size_t kMaxRootLength = 1023;
constexpr const char* kAdminPasswordFile = "initial-admin-password";

struct ServiceSwitch
{
    const char* section;
    bool ServicesSettings::*flag;
};

constexpr ServiceSwitch kServiceSwitches[] = {
    {"History", &ServicesSettings::history},
    {"EventLogConsolidation", &ServicesSettings::eventLog},
    {"SysLogConsolidation", &ServicesSettings::sysLog},
};

bool ParsePort(const std::string& text, long& port)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), port);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool IsLocalSystem(const std::string& name)
{
    return name.empty() || name == "LocalSystem" || name == ".\\System";
}

// "Domain\User": a domain part and a user part around the backslash. On this system the domain
// part is only checked for presence; the account is the local user.
bool IsDomainAccountName(const std::string& name)
{
    const auto slash = name.find('\\');
    return slash != std::string::npos && slash > 0 && slash + 1 < name.size();
}

constexpr const char* kAccountsSection = "Accounts";
constexpr const char* kAdministratorLogin = "PAdmin";
constexpr const char* kAccountKeys[] = {"Login", "Password", "Name", "Description", "Rights", "Enabled"};

// The service reads the accounts up to the first number without a login and lets a later record
// of a login replace an earlier one: an older "PAdmin" further down would take back the password
// just written to account 0. Such records go, and the accounts after them move up one number.
void DropLaterAdministrators(const std::string& path, std::vector<std::pair<std::string, std::string>>& keys,
                             std::vector<std::string>& removed)
{
    auto value = [&](const char* key, std::size_t index) {
        return platform::ReadProfileValue(path, kAccountsSection, key + std::to_string(index)).value_or("");
    };
    std::size_t next = 1;
    std::size_t index = 1;
    for (; !value("Login", index).empty(); ++index) {
        if (value("Login", index) == kAdministratorLogin)
            continue;
        if (next != index) {
            for (const char* key : kAccountKeys)
                keys.emplace_back(key + std::to_string(next), value(key, index));
        }
        ++next;
    }
    for (; next < index; ++next) {
        for (const char* key : kAccountKeys)
            removed.push_back(key + std::to_string(next));
    }
}

std::string RandomPassword()
{
    static const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned char bytes[16];
    if (!platform::RandomBytes(bytes, sizeof bytes))
        return {};
    std::string password;
    for (unsigned char byte : bytes)
        password += kLetters[byte % (sizeof kLetters - 1)];
    return password;
}

} // namespace

bool InitialAdminPassword(const std::string& folder, std::string& password, bool& created, std::string& error)
{
    created = false;
    if (const char* setting = std::getenv("PELLION_ADMIN_PASSWORD"); setting && *setting) {
        password = setting;
        return true;
    }
    const std::string path = folder + "/" + kAdminPasswordFile;
    std::string text;
    int readError = 0;
    if (tools::ReadWholeFile(path, text, error, &readError)) {
        // Read as the service reads it (first line, no trailing blanks), so both make one digest.
        text.resize(std::min(text.find('\n'), text.size()));
        while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (!text.empty()) {
            password = text;
            return true;
        }
    } else if (readError != ENOENT) {
        error = path + ": " + error;
        return false;
    }
    password = RandomPassword();
    if (password.empty()) {
        error = "no random numbers";
        return false;
    }
    if (!tools::WriteWholeFile(path, password + "\n", error, 0600)) {
        error = path + ": " + error;
        return false;
    }
    created = true;
    return true;
}

ConfigUtility::ConfigUtility(tools::Dialog& dialog, const tools::ServiceWait& wait)
    : m_dialog(dialog), m_wait(wait)
{}

bool ConfigUtility::Open()
{
    std::string message;
    if (!tools::ReadInstallFolder(m_folder, message)) {
        m_dialog.Message(message);
        return false;
    }
    m_service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    return true;
}

std::string ConfigUtility::ConfigurationPath() const
{
    return tools::SettingsFilePath(m_folder, tools::kConfigurationFile);
}

std::string ConfigUtility::ServicesPath() const
{
    return tools::SettingsFilePath(m_folder, tools::kServicesFile);
}

std::string ConfigUtility::AccountsPath() const
{
    return tools::SettingsFilePath(m_folder, tools::kAccountsFile);
}

bool ConfigUtility::StopGuard()
{
    if (!m_service)
        return true;
    switch (tools::StopServiceForChange(*m_service, m_dialog, m_wait)) {
    case tools::StopOutcome::WasStopped:
    case tools::StopOutcome::Stopped:
        return true;
    case tools::StopOutcome::Declined:
    case tools::StopOutcome::Refused:
        return false;
    case tools::StopOutcome::TimedOut:
        m_dialog.Message(tools::kServiceWaitTimedOut);
        return false;
    }
    return false;
}

bool ConfigUtility::WriteSettings(const std::string& path,
                                  const std::vector<std::pair<std::string, std::string>>& keys,
                                  const char* section, const std::vector<std::string>& removed)
{
    // The system's settings routines write read-only files too.
    if (platform::GetFileAttributes(path) != platform::kInvalidFileAttributes)
        platform::SetFileAttributes(path, platform::kFileAttributeNormal);
    bool ok = true;
    for (const auto& [key, value] : keys)
        ok = platform::WriteProfileValue(path, section, key, value) && ok;
    for (const std::string& key : removed)
        ok = platform::DeleteProfileKey(path, section, key) && ok;
    ok = platform::FlushProfile(path) && ok;
    if (!ok)
        m_dialog.Message("ERROR: Could not write " + path + ".");
    return ok;
}

SiteSettings ConfigUtility::ReadSite() const
{
    SiteSettings site;
    const std::string path = ConfigurationPath();
    const auto port = platform::ReadProfileValue(path, "ConfigSite", "ConfigPort");
    long value = 0;
    if (port && ParsePort(*port, value)) {
        site.port = value;
        site.root = platform::ReadProfileValue(path, "ConfigSite", "ConfigRoot").value_or("");
    }
    return site;
}

bool ConfigUtility::ApplySite(const std::optional<std::string>& port, const std::optional<std::string>& root)
{
    long value = 0;
    if (port && (!ParsePort(*port, value) || value < kMinPort || value > kMaxPort)) {
        m_dialog.Message("Please enter an integer between 1024 and 65535.");
        return false;
    }
    if (root && root->size() > kMaxRootLength) {
        m_dialog.Message("Please enter no more than 1023 characters.");
        return false;
    }
    if (!port && !root)
        return true;
    if (!StopGuard())
        return false;
    std::vector<std::pair<std::string, std::string>> keys;
    if (root)
        keys.emplace_back("ConfigRoot", *root);
    if (port)
        keys.emplace_back("ConfigPort", std::to_string(value));
    return WriteSettings(ConfigurationPath(), keys, "ConfigSite");
}

ServicesSettings ConfigUtility::ReadServices() const
{
    ServicesSettings settings;
    const std::string path = ServicesPath();
    for (const auto& entry : kServiceSwitches)
        settings.*entry.flag = platform::ReadProfileValue(path, entry.section, "Enabled").value_or("") == "1";
    return settings;
}

bool ConfigUtility::ApplyServices(const ServicesSettings& settings)
{
    if (!StopGuard())
        return false;
    const std::string path = ServicesPath();
    if (platform::GetFileAttributes(path) != platform::kInvalidFileAttributes)
        platform::SetFileAttributes(path, platform::kFileAttributeNormal);
    bool ok = true;
    for (const auto& entry : kServiceSwitches)
        ok = platform::WriteProfileValue(path, entry.section, "Enabled", settings.*entry.flag ? "1" : "0") &&
             ok;
    ok = platform::FlushProfile(path) && ok;
    if (!ok)
        m_dialog.Message("ERROR: Could not write " + path + ".");
    return ok;
}

AccountPage ConfigUtility::ReadAccount() const
{
    AccountPage page;
    platform::ServiceConfig config;
    if (m_service && m_service->QueryConfig(config) && !IsLocalSystem(config.account)) {
        page.localSystem = false;
        page.name = config.account;
        page.password = kPasswordPlaceholder;
        page.confirm = kPasswordPlaceholder;
    }
    return page;
}

bool ConfigUtility::ApplyAccount(const AccountPage& page)
{
    const std::string name = page.localSystem ? "LocalSystem" : page.name;
    if (!page.localSystem) {
        if (!IsDomainAccountName(name)) {
            m_dialog.Message("Invalid Account Name: Use DomainName\\UserName", "Error");
            return false;
        }
        if (page.password.value_or("") != page.confirm.value_or("")) {
            m_dialog.Message("Password was not corectly confirmed");
            return false;
        }
    }
    if (!StopGuard())
        return false;
    // The log-on right has no counterpart here: every local user may run a service.
    if (!m_service) {
        m_dialog.Message("Couldn't open service");
        return false;
    }
    auto lock = platform::ServiceManager::Open()->LockServiceDatabase();
    if (!lock) {
        m_dialog.Message("Could not lock service database!");
        return false;
    }
    platform::ServiceConfigChange change;
    change.startType = platform::ServiceStartType::Automatic;
    change.account = name;
    if (page.password && *page.password != kPasswordPlaceholder)
        change.password = *page.password;
    if (!m_service->ChangeConfig(change)) {
        m_dialog.Message(platform::FormatServiceError(platform::GetServiceError()), "Error");
        return false;
    }
    return true;
}

bool ConfigUtility::SaveBackup(const std::string& settingsFile, const std::string& file,
                               const char* extension)
{
    if (!StopGuard())
        return false;
    std::string target = file;
    const auto slash = target.rfind('/');
    if (target.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        target += extension;
    std::string text;
    std::string error;
    if (!tools::ReadWholeFile(settingsFile, text, error)) {
        m_dialog.Message("ERROR: Could not read " + settingsFile + ": " + error);
        return false;
    }
    // Backups hold password digests and mail passwords: for their owner's eyes only.
    if (!tools::WriteWholeFile(target, TransformBackup(text, BackupKey()), error, 0600)) {
        m_dialog.Message("ERROR: Could not write " + target + ": " + error);
        return false;
    }
    return true;
}

bool ConfigUtility::RestoreBackup(const std::string& settingsFile, const std::string& file)
{
    if (!StopGuard())
        return false;
    std::string text;
    std::string error;
    if (!tools::ReadWholeFile(file, text, error)) {
        m_dialog.Message("LABA");
        return false;
    }
    // Restored settings hold digests and protected passwords: private, like the service makes them.
    if (!tools::WriteWholeFile(settingsFile, TransformBackup(text, BackupKey()), error, 0600)) {
        m_dialog.Message("ERROR: Could not write " + settingsFile + ": " + error);
        return false;
    }
    return true;
}

bool ConfigUtility::SaveConfigurationBackup(const std::string& file)
{
    return SaveBackup(ConfigurationPath(), file, ".rss");
}

bool ConfigUtility::RestoreConfigurationBackup(const std::string& file)
{
    return RestoreBackup(ConfigurationPath(), file);
}

bool ConfigUtility::SaveUsersBackup(const std::string& file)
{
    return SaveBackup(AccountsPath(), file, ".sus");
}

bool ConfigUtility::RestoreUsersBackup(const std::string& file)
{
    return RestoreBackup(AccountsPath(), file);
}

bool ConfigUtility::WriteDefaultUser()
{
    if (!StopGuard())
        return false;
    std::string password;
    std::string error;
    bool created = false;
    if (!InitialAdminPassword(m_folder, password, created, error)) {
        m_dialog.Message("ERROR: Could not set the administrator password: " + error);
        return false;
    }
    std::vector<std::pair<std::string, std::string>> keys = {{"Login0", kAdministratorLogin},
                                                             {"Password0", platform::Md5Hex(password)},
                                                             {"Name0", "Pellion Admin"},
                                                             {"Description0", "Pellion Admin"},
                                                             {"Rights0", "Full access"},
                                                             {"Enabled0", "1"}};
    std::vector<std::string> removed;
    DropLaterAdministrators(AccountsPath(), keys, removed);
    if (!WriteSettings(AccountsPath(), keys, kAccountsSection, removed))
        return false;
    if (created)
        m_dialog.Message("The password of PAdmin is " + password + " (kept in " + m_folder + "/" +
                         kAdminPasswordFile + ", readable by its owner only).");
    return true;
}

void ConfigUtility::Close()
{
    if (m_service)
        tools::StartServiceAndWait(*m_service, m_wait);
}

} // namespace config
