/*
 * Implements the service control interface on top of a ServiceBackend chosen from the environment
 * and the running system each time a ServiceManager opens. The manager and every Service it hands
 * out share that backend through shared_ptr, so an opened Service stays usable after its manager
 * is gone. Names, single-line text fields, command lines and accounts are checked here before any
 * backend call. Failures leave a Windows error code in a thread-local slot that GetServiceError
 * reads. The database lock is an flock on a file beside the registry, and Start refuses to run
 * while the lock is held.
 */
#include "platform/ServiceControl.h"

#include "platform/RegistryPath.h"
#include "platform/ServiceBackend.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Nothing in this file resets it on success, so it is only meaningful right after a call reports
// failure.
thread_local DWORD t_serviceError = 0;

struct ErrorText
{
    DWORD code;
    const char* text;
};

// FormatServiceError searches this table linearly; codes not listed here fall back to a generic
// text.
constexpr ErrorText kErrorTexts[] = {
    {kErrorFileNotFound, "The system cannot find the file specified."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorGenFailure, "A device attached to the system is not functioning."},
    {kErrorInvalidParameter, "The parameter is incorrect."},
    {kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
    {kErrorServiceRequestTimeout,
     "The service did not respond to the start or control request in a timely fashion."},
    {kErrorServiceDatabaseLocked, "The service database is locked."},
    {kErrorServiceAlreadyRunning, "An instance of the service is already running."},
    {kErrorInvalidServiceAccount,
     "The account name is invalid or does not exist, or the password is invalid for the account name specified."},
    {kErrorServiceDisabled,
     "The service cannot be started, either because it is disabled or because it has no enabled devices "
     "associated with it."},
    {kErrorServiceDoesNotExist, "The specified service does not exist as an installed service."},
    {kErrorServiceNotActive, "The service has not been started."},
    {kErrorServiceLogonFailed, "The service did not start due to a logon failure."},
    {kErrorServiceExists, "The specified service already exists."},
};

bool IsDirectory(const char* path)
{
    struct stat info = {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::shared_ptr<ServiceBackend> ChooseBackend()
{
    // The match is exact and case-sensitive: "Systemd", or any other value, is ignored and
    // autodetection decides.
    const char* forced = std::getenv("PELLION_SERVICE_MANAGER");
    if (forced && std::string_view(forced) == "systemd")
        return MakeSystemdServiceBackend();
    if (forced && std::string_view(forced) == "builtin")
        return MakeBuiltInServiceBackend();
    // systemd's system units need root; anyone else gets the built-in manager.
    if (IsDirectory("/run/systemd/system") && geteuid() == 0)
        return MakeSystemdServiceBackend();
    return MakeBuiltInServiceBackend();
}

} // namespace

void SetServiceError(DWORD code)
{
    t_serviceError = code;
}

DWORD GetServiceError()
{
    return t_serviceError;
}

std::string FormatServiceError(DWORD code)
{
    for (const auto& entry : kErrorTexts) {
        if (entry.code == code)
            return entry.text;
    }
    // For example, code 42 gives "Error 42.".
    return "Error " + std::to_string(code) + ".";
}

bool IsValidServiceName(const std::string& name)
{
    if (name.empty() || name.size() > 256 || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        // Reading the bytes as unsigned keeps bytes 0x80 and up above 0x20, so UTF-8 names pass;
        // control bytes, DEL and both slash kinds fail.
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F)
            return false;
    }
    return true;
}

bool IsSingleLine(const std::string& text)
{
    // The explicit length 3 keeps the NUL in the set; a plain "\r\n\0" literal would stop at the
    // NUL and miss embedded zero bytes.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Quotes toggle grouping anywhere in a word and are dropped: `say "hello world"x` gives say and
// hello worldx. A quote alone marks a part as present, so `""` yields one empty argument, while
// empty or blank-only input yields no parts, which callers reject.
std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> parts;
    std::string current;
    bool inQuotes = false;
    bool hasPart = false;
    for (char c : commandLine) {
        if (c == '"') {
            inQuotes = !inQuotes;
            hasPart = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (hasPart)
                parts.push_back(std::move(current));
            current.clear();
            hasPart = false;
        } else {
            current += c;
            hasPart = true;
        }
    }
    // The last part has no trailing blank to flush it; an unclosed quote keeps the rest as one
    // part.
    if (hasPart)
        parts.push_back(std::move(current));
    return parts;
}

std::string ServiceLockPath()
{
    return GetRegistryFolder() + "/services.lock";
}

bool IsServiceDatabaseLocked()
{
    // A lock file that does not exist or cannot be opened counts as unlocked.
    const int fd = open(ServiceLockPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The shared, non-blocking probe fails with EWOULDBLOCK only while an exclusive lock is held.
    // flock conflicts between separate opens even within one process, so this process's own
    // ServiceDatabaseLock also blocks its starts. If the probe succeeds, close drops the shared
    // lock at once.
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

std::optional<std::string> ResolveServiceAccount(const std::string& account)
{
    if (account.empty() || account == "LocalSystem" || account == ".\\System")
        return std::string("root");
    // Only the text after the last backslash is looked up: "Domain\User" gives "User", and
    // "Domain\" gives an empty user, which fails.
    const auto slash = account.rfind('\\');
    const std::string user = slash == std::string::npos ? account : account.substr(slash + 1);
    if (user.empty())
        return std::nullopt;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A lookup error and an unknown user both give nullopt; an entry too large for the 4096-byte
    // buffer also fails.
    if (getpwnam_r(user.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return std::nullopt;
    return user;
}

std::optional<std::string> GetServiceNameFromEnvironment()
{
    if (const char* name = std::getenv("PELLION_SERVICE_NAME"); name && *name)
        return std::string(name);
    // Under systemd with no name set, the result is an empty string rather than nullopt: the
    // program runs as a service whose name is unknown.
    if (const char* invocation = std::getenv("INVOCATION_ID"); invocation && *invocation)
        return std::string();
    return std::nullopt;
}

Service::Service(std::shared_ptr<ServiceBackend> backend, std::string name)
    : m_backend(std::move(backend)), m_name(std::move(name))
{}

BOOL Service::QueryStatus(ServiceStatus& status) const
{
    return m_backend->QueryStatus(m_name, status);
}

BOOL Service::QueryConfig(ServiceConfig& config) const
{
    return m_backend->QueryConfig(m_name, config);
}

BOOL Service::Start(const std::vector<std::string>& arguments)
{
    // The lock is only checked, not taken, so it can be locked again right after this check
    // passes.
    if (IsServiceDatabaseLocked()) {
        SetServiceError(kErrorServiceDatabaseLocked);
        return FALSE;
    }
    return m_backend->Start(m_name, arguments);
}

BOOL Service::Stop()
{
    return m_backend->Stop(m_name);
}

BOOL Service::ChangeConfig(const ServiceConfigChange& change)
{
    // Only the fields that are set are validated, and validation finishes before the record is
    // read, so a rejected change leaves the record untouched; the password is neither checked nor
    // applied.
    for (const auto* text : {&change.displayName, &change.commandLine, &change.account}) {
        if (*text && !IsSingleLine(**text)) {
            SetServiceError(kErrorInvalidParameter);
            return FALSE;
        }
    }
    if (change.commandLine && SplitCommandLine(*change.commandLine).empty()) {
        SetServiceError(kErrorInvalidParameter);
        return FALSE;
    }
    if (change.account && !ResolveServiceAccount(*change.account)) {
        SetServiceError(kErrorInvalidServiceAccount);
        return FALSE;
    }
    // Read-modify-write: fields that are absent from the change keep the backend's current values,
    // and the whole config goes back in one ReplaceConfig call.
    ServiceConfig config;
    if (!m_backend->QueryConfig(m_name, config))
        return FALSE;
    if (change.displayName)
        config.displayName = *change.displayName;
    if (change.commandLine)
        config.commandLine = *change.commandLine;
    if (change.startType)
        config.startType = *change.startType;
    if (change.account)
        config.account = *change.account;
    return m_backend->ReplaceConfig(m_name, config);
}

BOOL Service::Delete()
{
    return m_backend->Delete(m_name);
}

ServiceDatabaseLock::~ServiceDatabaseLock()
{
    // Closing the descriptor releases the flock it holds.
    if (m_fd >= 0)
        close(m_fd);
}

std::unique_ptr<ServiceManager> ServiceManager::Open()
{
    // The back end is chosen anew for each Open, so a changed PELLION_SERVICE_MANAGER affects
    // managers opened later.
    return std::unique_ptr<ServiceManager>(new ServiceManager(ChooseBackend()));
}

ServiceManagerKind ServiceManager::Kind() const
{
    return m_backend->Kind();
}

std::unique_ptr<Service> ServiceManager::CreateService(const std::string& name, const ServiceConfig& config)
{
    if (!IsValidServiceName(name)) {
        SetServiceError(kErrorInvalidName);
        return nullptr;
    }
    // Every field is checked, because a new config has no old values to keep; the default account
    // LocalSystem resolves to root.
    if (!IsSingleLine(config.displayName) || !IsSingleLine(config.commandLine) ||
        !IsSingleLine(config.account) || SplitCommandLine(config.commandLine).empty()) {
        SetServiceError(kErrorInvalidParameter);
        return nullptr;
    }
    if (!ResolveServiceAccount(config.account)) {
        SetServiceError(kErrorInvalidServiceAccount);
        return nullptr;
    }
    // On failure, nothing here sets an error; the error comes from the backend.
    if (!m_backend->Create(name, config))
        return nullptr;
    return std::make_unique<Service>(m_backend, name);
}

std::unique_ptr<Service> ServiceManager::OpenService(const std::string& name)
{
    if (!IsValidServiceName(name)) {
        SetServiceError(kErrorInvalidName);
        return nullptr;
    }
    if (!m_backend->Exists(name)) {
        SetServiceError(kErrorServiceDoesNotExist);
        return nullptr;
    }
    return std::make_unique<Service>(m_backend, name);
}

BOOL ServiceManager::EnumServices(std::vector<ServiceEntry>& services)
{
    services.clear();
    return m_backend->Enum(services);
}

std::unique_ptr<ServiceDatabaseLock> ServiceManager::LockServiceDatabase()
{
    const std::string path = ServiceLockPath();
    // O_CREAT makes the lock file on first use. Mode 0644 lets other users open it read-only for
    // the probe in IsServiceDatabaseLocked.
    CreateFolderPath(GetRegistryFolder());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetServiceError(errno == EACCES ? kErrorAccessDenied : kErrorGenFailure);
        return nullptr;
    }
    // A held lock fails at once instead of waiting; the descriptor is closed here because no lock
    // object takes it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SetServiceError(kErrorServiceDatabaseLocked);
        return nullptr;
    }
    // The lock object now owns the descriptor; the exclusive lock lasts until that object is
    // destroyed.
    return std::make_unique<ServiceDatabaseLock>(fd);
}

} // namespace platform
