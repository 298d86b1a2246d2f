#pragma once

// This computer's service control manager: register, remove, start, stop and reconfigure services,
// query their state, lock the service database, list the services.
//
// Two back ends behind one interface. systemd when it runs and this process may manage its units
// (units in /etc/systemd/system); otherwise a built-in manager that keeps one record file per
// service in the "services" folder beside the registry file, knows a service's state from its pid
// file, starts a service as a detached process (its own session, output appended to
// "<name>.log" there) and stops it with SIGTERM. PELLION_SERVICE_MANAGER ("builtin" or "systemd")
// forces a back end. The built-in manager records the start type but starts nothing at boot.
//
// Accounts: "LocalSystem" (or empty) is root; "Domain\User" and ".\User" are the local user
// "User" (the domain part is ignored), "User" alone the same. No password is stored anywhere.
//
// Every operation returns TRUE or FALSE; after FALSE, GetServiceError() gives the reason as the
// Windows error code the callers show (FormatServiceError gives its text). The error is per thread.

#include "platform/Types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class ServiceState : DWORD
{
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
};

enum class ServiceStartType : DWORD
{
    Automatic = 2,
    Manual = 3,
    Disabled = 4,
};

struct ServiceConfig
{
    std::string displayName;
    // The program and its arguments, separated by blanks; "..." groups an argument with blanks.
    std::string commandLine;
    ServiceStartType startType = ServiceStartType::Manual;
    std::string account = "LocalSystem";
};

// What a reconfiguration changes; unset fields stay as they are.
struct ServiceConfigChange
{
    std::optional<std::string> displayName;
    std::optional<std::string> commandLine;
    std::optional<ServiceStartType> startType;
    std::optional<std::string> account;
    // Accepted and dropped: services run as the local user, without a stored password.
    std::optional<std::string> password;
};

struct ServiceStatus
{
    ServiceState currentState = ServiceState::Stopped;
    DWORD processId = 0;
};

struct ServiceEntry
{
    std::string name;
    std::string displayName;
    ServiceState state = ServiceState::Stopped;
};

enum class ServiceManagerKind
{
    BuiltIn,
    Systemd,
};

// Error codes (Windows values).
inline constexpr DWORD kErrorFileNotFound = 2;
inline constexpr DWORD kErrorAccessDenied = 5;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorInvalidName = 123;
inline constexpr DWORD kErrorServiceRequestTimeout = 1053;
inline constexpr DWORD kErrorServiceDatabaseLocked = 1055;
inline constexpr DWORD kErrorServiceAlreadyRunning = 1056;
inline constexpr DWORD kErrorInvalidServiceAccount = 1057;
inline constexpr DWORD kErrorServiceDisabled = 1058;
inline constexpr DWORD kErrorServiceDoesNotExist = 1060;
inline constexpr DWORD kErrorServiceNotActive = 1062;
inline constexpr DWORD kErrorServiceExists = 1073;
inline constexpr DWORD kErrorServiceLogonFailed = 1069;
inline constexpr DWORD kErrorGenFailure = 31;

DWORD GetServiceError();
// The platform's text for an error code, e.g. 1056 "An instance of the service is already running."
std::string FormatServiceError(DWORD code);

class ServiceBackend;

// One opened service. Operations act on the manager's current record, so another program's
// changes are seen at once.
class Service
{
public:
    Service(std::shared_ptr<ServiceBackend> backend, std::string name);

    const std::string& Name() const { return m_name; }
    BOOL QueryStatus(ServiceStatus& status) const;
    BOOL QueryConfig(ServiceConfig& config) const;
    // Arguments are appended to the command line. Returns once the process runs; does not wait
    // for the program to be ready.
    BOOL Start(const std::vector<std::string>& arguments = {});
    // The stop control: SIGTERM. Returns at once; the state is StopPending until the process ends.
    BOOL Stop();
    BOOL ChangeConfig(const ServiceConfigChange& change);
    // A running service is stopped (not waited for) and unregistered.
    BOOL Delete();

private:
    std::shared_ptr<ServiceBackend> m_backend;
    std::string m_name;
};

// Held while the service database is locked; the lock ends with the object (or the process).
class ServiceDatabaseLock
{
public:
    explicit ServiceDatabaseLock(int fd) : m_fd(fd) {}
    ~ServiceDatabaseLock();
    ServiceDatabaseLock(const ServiceDatabaseLock&) = delete;
    ServiceDatabaseLock& operator=(const ServiceDatabaseLock&) = delete;

private:
    int m_fd;
};

class ServiceManager
{
public:
    // This computer's manager (see the top of this file). Never fails: a manager that cannot be
    // reached fails its operations.
    static std::unique_ptr<ServiceManager> Open();

    ServiceManagerKind Kind() const;

    // nullptr on failure (kErrorServiceExists, kErrorInvalidName, kErrorInvalidServiceAccount...).
    std::unique_ptr<Service> CreateService(const std::string& name, const ServiceConfig& config);
    // nullptr and kErrorServiceDoesNotExist when there is no such service.
    std::unique_ptr<Service> OpenService(const std::string& name);
    BOOL EnumServices(std::vector<ServiceEntry>& services);
    // nullptr and kErrorServiceDatabaseLocked while another holder has it. While it is held by
    // anyone, starting a service fails with the same error.
    std::unique_ptr<ServiceDatabaseLock> LockServiceDatabase();

private:
    explicit ServiceManager(std::shared_ptr<ServiceBackend> backend) : m_backend(std::move(backend)) {}
    std::shared_ptr<ServiceBackend> m_backend;
};

// For a service program: the name it runs under when a service manager started it (the built-in
// manager and the systemd units set PELLION_SERVICE_NAME; systemd also sets INVOCATION_ID), else
// nullopt.
std::optional<std::string> GetServiceNameFromEnvironment();

// The local user an account names ("LocalSystem" and "" give "root"); nullopt when the account
// names no user of this computer.
std::optional<std::string> ResolveServiceAccount(const std::string& account);

} // namespace platform
