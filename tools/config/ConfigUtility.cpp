/*
 * Carries out the configuration tool's changes on an installation: the console site's port and
 * page folder, the three database service switches, the service's log-on account, encoded backups
 * of the configuration and users files, and the administrator account. Open must succeed first,
 * because it reads the install folder, opens the service and creates the ServiceGuard that the
 * other methods dereference. Each change follows one path: validate, compare with the current
 * settings and leave through NothingToChange, then BeginChange, write, and summarize with
 * AfterChange. Close hands the service back to the guard.
 */
#include "tools/config/ConfigUtility.h"

#include "db/Odbc.h"
#include "db/OdbcInst.h"
#include "platform/AtomicFile.h"
#include "platform/DataProtection.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"
#include "service/AccountPassword.h"
#include "service/InitialAdministrator.h"
#include "service/ServiceFiles.h"
#include "tools/common/Checks.h"
#include "tools/common/SettingsFiles.h"
#include "tools/config/BackupTransform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <unistd.h>

namespace config {

namespace {

// Accepted console ports, inclusive. ApplySite's message quotes the same bounds.
constexpr long kMinPort = 1024;
constexpr long kMaxPort = 65535;
constexpr size_t kMaxRootLength = 1023;
constexpr const char* kStopFailure = "Could not stop the Pellion Pro service!";
constexpr const char* kNotRegistered =
    "Couldn't open service: Pellion Pro Service is not registered. Register it in the installation folder "
    "with: ./PellionProService /Service";
// What the service writes while it runs: its account must be able to.
const std::vector<std::string> kServiceWrites = {"PellionProService.ini", "Services.Ini", "Accounts.Ini",
                                                 "Services.ini",          "Accounts.ini", "DataBase"};

// Binds a section name in the services file to the ServicesSettings flag it drives, so reading,
// describing and writing the switches all walk one table in the same order.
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
    // from_chars must consume the whole text. "8080" parses, while "", "80x", " 80" and "+80"
    // fail. The range is checked by the caller, not here.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), port);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool IsLocalSystem(const std::string& name)
{
    // An empty account name also counts as the built-in system account.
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
using service::kAdministratorLogin;
constexpr const char* kAccountKeys[] = {"Login", "Password", "Name", "Description", "Rights", "Enabled"};

// The service reads the accounts up to the first number without a login and lets a later record
// of a login replace an earlier one: an older "PAdmin" further down would take back the password
// just written to account 0. Such records go, and the accounts after them move up one number.
void DropLaterAdministrators(const std::string& path, std::vector<std::pair<std::string, std::string>>& keys,
                             std::vector<std::string>& removed)
{
    auto value = [&](const char* key, std::size_t index) {
        // Missing keys read as empty, so the first index without a login ends the scan.
        return platform::ReadProfileValue(path, kAccountsSection, key + std::to_string(index)).value_or("");
    };
    std::size_t next = 1;
    std::size_t index = 1;
    // next is the number that the current non-administrator record moves to. Example: Login1=A,
    // Login2 is the administrator, Login3=B, no Login4. A stays at 1, B's six keys are written as
    // number 2, and the loop below removes the number-3 keys.
    for (; !value("Login", index).empty(); ++index) {
        if (value("Login", index) == kAdministratorLogin)
            continue;
        // Records that already sit at their number are not rewritten.
        if (next != index) {
            for (const char* key : kAccountKeys)
                keys.emplace_back(key + std::to_string(next), value(key, index));
        }
        ++next;
    }
    // Each number from the first freed one up to the end of the old list loses all six keys, one
    // number per dropped administrator record.
    for (; next < index; ++next) {
        for (const char* key : kAccountKeys)
            removed.push_back(key + std::to_string(next));
    }
}

} // namespace

ConfigUtility::ConfigUtility(tools::Dialog& dialog, const tools::ServiceWait& wait, DryRun dryRun)
    : m_dialog(dialog), m_wait(wait), m_dryRun(dryRun)
{}

bool ConfigUtility::Open()
{
    std::string message;
    if (!tools::ReadInstallFolder(m_folder, message) || !tools::CheckInstallFolder(m_folder, message)) {
        m_dialog.Message(message);
        return false;
    }
    // The service handle is null when the service is not registered. The guard is created
    // regardless, so BeginChange can rely on it after a successful Open.
    m_service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    m_guard = std::make_unique<tools::ServiceGuard>(m_service.get(), m_dialog, m_wait);
    return true;
}

std::string ConfigUtility::ConfigurationPath() const
{
    return platform::FindFileNoCase(m_folder, tools::kConfigurationFile);
}

std::string ConfigUtility::ServicesPath() const
{
    return platform::FindFileNoCase(m_folder, tools::kServicesFile);
}

std::string ConfigUtility::AccountsPath() const
{
    return platform::FindFileNoCase(m_folder, tools::kAccountsFile);
}

ConfigUtility::Begin ConfigUtility::BeginChange(const std::string& what)
{
    // A dry run reports and returns before the service is touched or anything is backed up.
    if (m_dryRun == DryRun::Yes) {
        m_dialog.Summary("Dry run: would " + what + ". Nothing was changed.");
        return Begin::DryRun;
    }
    // The guard's Stop comes before the backup, so the backup and the write that follows see the
    // files the stopped service left.
    if (!m_guard->Stop(kStopFailure))
        return Begin::Failed;
    std::string backup;
    std::string error;
    if (!tools::BackupSettingsFiles(m_folder, backup, error)) {
        m_dialog.Message("ERROR: " + error + "\nNothing was changed.");
        // On a failed backup, the guard's Restore runs before failure is reported, since the
        // caller returns at once.
        m_guard->Restore();
        return Begin::Failed;
    }
    m_dialog.Show("The settings files were backed up to " + backup);
    return Begin::Go;
}

bool ConfigUtility::NothingToChange(const std::string& what)
{
    m_dialog.Summary("Nothing to change: " + what + ".");
    return true;
}

std::string ConfigUtility::AfterChange() const
{
    // m_guard is null when Open failed or was never called.
    if (m_guard && m_guard->StoppedIt())
        return "Pellion Pro Service starts again with it.";
    return "It takes effect when Pellion Pro Service starts (PellionConfig start).";
}

bool ConfigUtility::WriteSettings(const std::string& path,
                                  const std::vector<std::pair<std::string, std::string>>& keys,
                                  const char* section, const std::vector<std::string>& removed)
{
    // The system's settings routines write read-only files too.
    if (platform::GetFileAttributes(path) != platform::kInvalidFileAttributes)
        platform::SetFileAttributes(path, platform::kFileAttributeNormal);
    bool ok = true;
    // Each call comes before the "&& ok" term, so one failed write does not skip the rest. The
    // single message below covers any failure.
    for (const auto& [key, value] : keys)
        ok = platform::WriteProfileValue(path, section, key, value) && ok;
    for (const std::string& key : removed)
        ok = platform::DeleteProfileKey(path, section, key) && ok;
    ok = platform::FlushProfile(path) && ok;
    if (!ok)
        m_dialog.Message("ERROR: Could not write " + path +
                         ". The backup of the settings files holds the "
                         "previous ones.");
    return ok;
}

SiteSettings ConfigUtility::ReadSite() const
{
    SiteSettings site;
    const std::string path = ConfigurationPath();
    const auto port = platform::ReadProfileValue(path, "ConfigSite", "ConfigPort");
    long value = 0;
    // ConfigRoot is only read when ConfigPort parses; otherwise portSet stays false. Any parseable
    // number is accepted here, because the 1024 to 65535 range is only enforced when setting.
    if (port && ParsePort(*port, value)) {
        site.port = value;
        site.portSet = true;
        site.root = platform::ReadProfileValue(path, "ConfigSite", "ConfigRoot").value_or("");
    }
    return site;
}

bool ConfigUtility::ApplySite(const std::optional<std::string>& port, const std::optional<std::string>& root)
{
    long value = 0;
    // value keeps the parsed port for the comparison, the free-port check and the write below.
    if (port && (!ParsePort(*port, value) || value < kMinPort || value > kMaxPort)) {
        m_dialog.Message("Please enter an integer between 1024 and 65535 (the port given was \"" + *port +
                         "\").");
        return false;
    }
    if (root && root->size() > kMaxRootLength) {
        m_dialog.Message("Please enter no more than 1023 characters (the folder of the console's pages).");
        return false;
    }
    if (root) {
        std::string error;
        // An empty root is rejected as well, and front() is only read once emptiness is ruled out.
        if (root->empty() || root->front() != '/') {
            m_dialog.Message("ERROR: The console's page folder must be a full path (starting with /): \"" +
                             *root + "\".");
            return false;
        }
        if (!tools::IsFolder(*root, error)) {
            m_dialog.Message(
                "ERROR: Cannot use " + *root + " as the console's page folder: " + error +
                ". Give the folder that holds index.plp (the installation's PellionConfigSite).");
            return false;
        }
        if (platform::GetFileAttributes(*root + "/index.plp") == platform::kInvalidFileAttributes) {
            m_dialog.Message("ERROR: " + *root +
                             " holds no index.plp: it is not a folder of the console's "
                             "pages. Give the installation's PellionConfigSite folder or a copy of it.");
            return false;
        }
    }
    // Reached only when neither option was given, since any given one has already passed
    // validation.
    if (!port && !root) {
        m_dialog.Message("Nothing to change: give --port=N and/or --root=FOLDER.");
        return false;
    }
    const SiteSettings current = ReadSite();
    // A port equal to the stored one is no change. With no valid stored port, any given value
    // counts as a change.
    const bool portChanges = port && (!current.portSet || value != current.port);
    const bool rootChanges = root && (!current.portSet || *root != current.root);
    if (!portChanges && !rootChanges)
        return NothingToChange("the console already uses port " + std::to_string(current.port) +
                               (root ? " and the pages of " + *root : ""));
    if (portChanges) {
        std::string error;
        // Only a port that changes is probed, so giving the current port while the running service
        // listens on it does not fail as in use.
        switch (tools::CheckPortFree(value, error)) {
        case tools::PortState::Free:
            break;
        case tools::PortState::InUse:
            m_dialog.Message("ERROR: Port " + std::to_string(value) +
                             " is in use by another program: the console could not listen there. Choose "
                             "another port with --port, or stop that program first.");
            return false;
        case tools::PortState::Unusable:
            m_dialog.Message("ERROR: Port " + std::to_string(value) + " cannot be used: " + error + ".");
            return false;
        }
    }
    // For port 8080 alone, this builds "set the console to port 8080". With a root as well, " and
    // the pages of" and the root follow.
    std::string what = "set the console to";
    if (portChanges)
        what += " port " + std::to_string(value);
    if (rootChanges)
        what += std::string(portChanges ? " and" : "") + " the pages of " + *root;
    switch (BeginChange(what + " in " + ConfigurationPath())) {
    case Begin::Go:
        break;
    case Begin::DryRun:
        return true;
    case Begin::Failed:
        return false;
    }
    std::vector<std::pair<std::string, std::string>> keys;
    // Every given option is written, even one equal to its stored value.
    if (root)
        keys.emplace_back("ConfigRoot", *root);
    if (port)
        keys.emplace_back("ConfigPort", std::to_string(value));
    if (!WriteSettings(ConfigurationPath(), keys, "ConfigSite"))
        return false;
    // The summary rereads the file, so it shows what was actually stored.
    const SiteSettings now = ReadSite();
    m_dialog.Summary("The console now uses port " + std::to_string(now.port) +
                     (now.root.empty() ? std::string() : " and the pages of " + now.root) + ". " +
                     AfterChange());
    return true;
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
    const std::string path = ServicesPath();
    // No services file is created from scratch: a missing one stops the change.
    if (platform::GetFileAttributes(path) == platform::kInvalidFileAttributes) {
        m_dialog.Message("ERROR: " + path + " does not exist: choose the database first with DbInstaller.");
        return false;
    }
    const ServicesSettings current = ReadServices();
    std::string state;
    // Example: "History on, EventLogConsolidation off, SysLogConsolidation on", listed in table
    // order.
    for (const auto& entry : kServiceSwitches)
        state += std::string(state.empty() ? "" : ", ") + entry.section + " " +
                 (settings.*entry.flag ? "on" : "off");
    if (current.history == settings.history && current.eventLog == settings.eventLog &&
        current.sysLog == settings.sysLog)
        return NothingToChange(state);
    // A service switched on must find its database answering, or it would fail at the next start.
    if (access((m_folder + "/odbcinst.ini").c_str(), R_OK) == 0)
        db::UseOdbcInstFolder(m_folder, db::ExistingSetting::Keep);
    for (const auto& entry : kServiceSwitches) {
        // Only switches going from off to on are tested. Switches that stay on or turn off need no
        // database.
        if (!(settings.*entry.flag) || current.*entry.flag)
            continue;
        std::string dsn;
        const auto stored = platform::ReadProfileValue(path, entry.section, "DSN");
        // The stored DSN is protected. If it is missing or cannot be unprotected, the switch
        // cannot be turned on.
        if (!stored || !platform::Unprotect(*stored, dsn)) {
            m_dialog.Message(
                std::string("ERROR: [") + entry.section + "] in " + path +
                " has no readable connection string: choose the database with DbInstaller first.");
            return false;
        }
        db::Connection connection;
        if (!connection.Open(dsn)) {
            m_dialog.Message(std::string("ERROR: The ") + entry.section + " database does not answer: " +
                             connection.GetLastError() + "\nCorrect it with DbInstaller, then switch it on.");
            return false;
        }
    }
    switch (BeginChange("set " + state + " in " + path)) {
    case Begin::Go:
        break;
    case Begin::DryRun:
        return true;
    case Begin::Failed:
        return false;
    }
    // This writes directly rather than through WriteSettings, clearing a read-only attribute the
    // same way. All three Enabled values are written, not only the changed ones.
    if (platform::GetFileAttributes(path) != platform::kInvalidFileAttributes)
        platform::SetFileAttributes(path, platform::kFileAttributeNormal);
    bool ok = true;
    for (const auto& entry : kServiceSwitches)
        ok = platform::WriteProfileValue(path, entry.section, "Enabled", settings.*entry.flag ? "1" : "0") &&
             ok;
    ok = platform::FlushProfile(path) && ok;
    if (!ok) {
        m_dialog.Message("ERROR: Could not write " + path + ".");
        return false;
    }
    m_dialog.Summary("Database services: " + state + ". " + AfterChange());
    return true;
}

AccountPage ConfigUtility::ReadAccount() const
{
    AccountPage page;
    platform::ServiceConfig config;
    // Without a service handle, or when its account is the system account, the page keeps its
    // default values.
    if (m_service && m_service->QueryConfig(config) && !IsLocalSystem(config.account)) {
        page.localSystem = false;
        page.name = config.account;
        // The placeholder marks an unchanged password: only a value that differs from it is sent
        // in ApplyAccount.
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
        // A missing password and an empty one compare equal.
        if (page.password.value_or("") != page.confirm.value_or("")) {
            m_dialog.Message("Password was not corectly confirmed");
            return false;
        }
    }
    if (!m_service) {
        m_dialog.Message(kNotRegistered);
        return false;
    }
    // The name is resolved to a local user first, and that user must be able to write every entry
    // of kServiceWrites in the installation folder.
    const auto user = platform::ResolveServiceAccount(name);
    if (!user) {
        m_dialog.Message(platform::FormatServiceError(platform::kErrorInvalidServiceAccount), "Error");
        return false;
    }
    std::string why;
    if (!tools::CanUserWrite(*user, m_folder, kServiceWrites, why)) {
        m_dialog.Message("ERROR: Pellion Pro Service cannot run as " + name + ": " + why +
                         ", and the service saves its settings there. Give " + *user +
                         " write access (chown -R " + *user + " " + m_folder +
                         ") or choose another account.");
        return false;
    }
    platform::ServiceConfig config;
    // A new password alone counts as a change, even when the account and start type already match.
    const bool passwordChanges = page.password && *page.password != kPasswordPlaceholder && !page.localSystem;
    if (m_service->QueryConfig(config) && config.account == name &&
        config.startType == platform::ServiceStartType::Automatic && !passwordChanges)
        return NothingToChange("Pellion Pro Service already logs on as " + name +
                               " and starts automatically");
    // The log-on right has no counterpart here: every local user may run a service.
    auto lock = platform::ServiceManager::Open()->LockServiceDatabase();
    // The lock is held until this method returns, across the backup and the configuration change.
    if (!lock) {
        m_dialog.Message("Could not lock service database!");
        return false;
    }
    switch (BeginChange("make Pellion Pro Service log on as " + name + " (user " + *user + ")")) {
    case Begin::Go:
        break;
    case Begin::DryRun:
        return true;
    case Begin::Failed:
        return false;
    }
    platform::ServiceConfigChange change;
    change.startType = platform::ServiceStartType::Automatic;
    change.account = name;
    // The password is sent only when one was typed, that is, when it differs from the placeholder.
    if (page.password && *page.password != kPasswordPlaceholder)
        change.password = *page.password;
    if (!m_service->ChangeConfig(change)) {
        m_dialog.Message(platform::FormatServiceError(platform::GetServiceError()), "Error");
        return false;
    }
    m_dialog.Summary("Pellion Pro Service logs on as " + name + " (user " + *user +
                     ") and starts automatically. " + AfterChange());
    return true;
}

bool ConfigUtility::SaveBackup(const std::string& settingsFile, const std::string& file,
                               const char* extension)
{
    std::string target = file;
    const auto slash = target.rfind('/');
    // The extension is appended only when the last path component has no dot. "/tmp/conf" becomes
    // "/tmp/conf.rss", while "/tmp/conf.old" is kept.
    if (target.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        target += extension;
    // "conf" gives ".", "/conf" gives "/" and "/tmp/conf" gives "/tmp". Appending the extension
    // does not move the last slash.
    const std::string targetFolder = slash == std::string::npos ? "."
                                     : slash == 0               ? "/"
                                                                : target.substr(0, slash);
    std::string error;
    if (!tools::IsFolder(targetFolder, error)) {
        m_dialog.Message("ERROR: Cannot write the backup " + target + ": " + error +
                         ". Create it first or "
                         "give another file name.");
        return false;
    }
    if (access(targetFolder.c_str(), W_OK) != 0) {
        m_dialog.Message("ERROR: Cannot write the backup " + target + ": the folder " + targetFolder +
                         " is not writable. Give another file name.");
        return false;
    }
    std::string text;
    // This first read comes before the dry-run check, so a dry run still reports an unreadable
    // settings file.
    if (!tools::ReadWholeFile(settingsFile, text, error)) {
        m_dialog.Message("ERROR: Could not read " + settingsFile + ": " + error + ". Nothing was saved.");
        return false;
    }
    if (m_dryRun == DryRun::Yes) {
        m_dialog.Summary("Dry run: would save " + settingsFile + " to " + target + ". Nothing was changed.");
        return true;
    }
    // The service writes its settings when it stops: stopped, the file holds all of them.
    if (!m_guard->Stop(kStopFailure))
        return false;
    // The second read replaces the first, which only served the checks above.
    if (!tools::ReadWholeFile(settingsFile, text, error)) {
        m_dialog.Message("ERROR: Could not read " + settingsFile + ": " + error + ". Nothing was saved.");
        return false;
    }
    // Backups hold password digests and mail passwords: for their owner's eyes only.
    if (!tools::WriteWholeFile(target, TransformBackup(text, BackupKey()), error, 0600)) {
        m_dialog.Message("ERROR: Could not write " + target + ": " + error);
        return false;
    }
    m_dialog.Summary("Saved " + settingsFile + " to " + target + ".");
    return true;
}

bool ConfigUtility::RestoreBackup(const std::string& settingsFile, const std::string& file,
                                  SettingsKind wanted)
{
    const char* kind = wanted == SettingsKind::Users ? "users backup (.sus)" : "configuration backup (.rss)";
    std::string text;
    std::string error;
    if (!tools::ReadWholeFile(file, text, error)) {
        m_dialog.Message("ERROR: Could not open the backup " + file + ": " + error +
                         ". Nothing was changed.");
        return false;
    }
    // The file is decoded before classifying, so the kind check applies to exactly the text the
    // restore would write.
    const std::string restored = TransformBackup(text, BackupKey());
    const SettingsKind found = ClassifySettingsText(restored);
    if (found != wanted) {
        std::string what;
        switch (found) {
        case SettingsKind::Configuration:
            what = "a configuration backup (restore it with restore-config)";
            break;
        case SettingsKind::Users:
            what = "a users backup (restore it with restore-users)";
            break;
        case SettingsKind::Empty:
            what = "empty";
            break;
        case SettingsKind::NotSettings:
            what = "not a backup made by PellionConfig with this installation's backup key";
            break;
        }
        m_dialog.Message("ERROR: " + file + " is " + what + ", not a " + kind + ". Nothing was changed.");
        return false;
    }
    std::string current;
    // An unreadable current file does not block the restore; only an identical one ends it as
    // nothing to change.
    if (tools::ReadWholeFile(settingsFile, current, error) && current == restored)
        return NothingToChange(settingsFile + " already holds " + file);
    switch (BeginChange("replace " + settingsFile + " by the " + kind + " " + file)) {
    case Begin::Go:
        break;
    case Begin::DryRun:
        return true;
    case Begin::Failed:
        return false;
    }
    // Restored settings hold digests and protected passwords: private, like the service makes them.
    if (!tools::WriteWholeFile(settingsFile, restored, error, 0600)) {
        m_dialog.Message("ERROR: Could not write " + settingsFile + ": " + error);
        return false;
    }
    m_dialog.Summary("Restored " + settingsFile + " from " + file + ". " + AfterChange());
    return true;
}

bool ConfigUtility::SaveConfigurationBackup(const std::string& file)
{
    return SaveBackup(ConfigurationPath(), file, ".rss");
}

bool ConfigUtility::RestoreConfigurationBackup(const std::string& file)
{
    return RestoreBackup(ConfigurationPath(), file, SettingsKind::Configuration);
}

bool ConfigUtility::SaveUsersBackup(const std::string& file)
{
    return SaveBackup(AccountsPath(), file, ".sus");
}

bool ConfigUtility::RestoreUsersBackup(const std::string& file)
{
    return RestoreBackup(AccountsPath(), file, SettingsKind::Users);
}

bool ConfigUtility::WriteDefaultUser()
{
    const service::InitialPassword initial = service::ObtainInitialPassword(m_folder);
    // An error, or an empty password, aborts before anything is touched.
    if (initial.password.empty() || !initial.error.empty()) {
        m_dialog.Message("ERROR: Could not set the administrator password: " + initial.error);
        return false;
    }
    const std::string& password = initial.password;
    // The service's own salted, slow form: a fast digest would outlive the first sign-in in backups.
    // A digest already made of this password stays, so running this again changes nothing in it.
    std::string digest =
        platform::ReadProfileValue(AccountsPath(), kAccountsSection, "Password0").value_or("");
    // The stored digest is replaced when account 0 is not the administrator login, when the digest
    // is in the legacy form, or when it does not match the password.
    if (platform::ReadProfileValue(AccountsPath(), kAccountsSection, "Login0").value_or("") !=
            kAdministratorLogin ||
        service::IsLegacyDigest(digest) || !service::PasswordMatches(password, digest))
        digest = service::MakePasswordDigest(password);
    // An empty digest is treated as MakePasswordDigest's failure.
    if (digest.empty()) {
        m_dialog.Message("ERROR: Could not make a digest of the administrator password (no random bytes).");
        return false;
    }
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Login0", kAdministratorLogin},   {"Password0", digest},      {"Name0", "Pellion Admin"},
        {"Description0", "Pellion Admin"}, {"Rights0", "Full access"}, {"Enabled0", "1"}};
    switch (BeginChange("make account 0 of " + AccountsPath() + " PAdmin")) {
    case Begin::Go:
        break;
    case Begin::DryRun:
        return true;
    case Begin::Failed:
        return false;
    }
    std::vector<std::string> removed;
    // This runs after BeginChange, so later records are read from the file as it stands after the
    // stop and the backup. Their moves and removals join account 0's keys in one write.
    DropLaterAdministrators(AccountsPath(), keys, removed);
    if (!WriteSettings(AccountsPath(), keys, kAccountsSection, removed))
        return false;
    // The password is shown only when initial.created is set.
    if (initial.created)
        m_dialog.Message("The password of PAdmin is " + password + " (kept in " + m_folder + "/" +
                         std::string(service::kInitialPasswordFileName) + ", readable by its owner only).");
    m_dialog.Summary("Account 0 is PAdmin with the installation's administrator password. " + AfterChange());
    return true;
}

bool ConfigUtility::Close()
{
    // Without a guard (Open failed or never ran) there is nothing to restore, and Close succeeds.
    return !m_guard || m_guard->Restore();
}

} // namespace config
