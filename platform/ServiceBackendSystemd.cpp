// The systemd back end: services are units in /etc/systemd/system, driven through systemctl.
// The unit keeps the values as given in X-Pellion* keys, so a query returns exactly what was set.

#include "platform/AtomicFile.h"
#include "platform/ServiceBackend.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so systemctl runs with this process's environment.
extern char** environ;

namespace platform {

namespace {

// Units are written here, and Exists and Delete look for the file directly in this folder.
constexpr const char* kUnitFolder = "/etc/systemd/system";

// For "web" the unit is "web.service", stored as /etc/systemd/system/web.service.
std::string UnitName(const std::string& name)
{
    return name + ".service";
}

std::string UnitPath(const std::string& name)
{
    return std::string(kUnitFolder) + "/" + UnitName(name);
}

// Only letters, digits, ':', '_', '.' and '-' pass, and an empty name fails, so a checked name
// holds no slash and stays inside the unit folder.
bool IsValidUnitName(const std::string& name)
{
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != ':' && c != '_' && c != '.' && c != '-')
            return false;
    }
    return !name.empty();
}

// Runs systemctl without a shell; its standard output in output. The exit status, or -1.
int RunSystemctl(const std::vector<std::string>& arguments, std::string* output = nullptr)
{
    // argv[0] is the bare name; posix_spawnp searches PATH for it.
    std::vector<char*> argv{const_cast<char*>("systemctl")};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy on standard output loses close-on-exec, so only that end of the pipe survives
    // exec; standard error goes to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "systemctl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the write end so the read loop ends when systemctl exits.
    close(channel[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // Reads to end of file, retrying on EINTR; any other read error ends the loop.
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    // After a failed spawn no child holds the write end, so the loop above ended at once and -1
    // comes back without waiting.
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = std::move(text);
    // Death by a signal gives -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks for three properties and turns each "Key=Value" line into a map entry; when systemctl fails
// the map is empty, which callers treat as a missing unit.
std::map<std::string, std::string> ShowProperties(const std::string& name)
{
    std::string text;
    RunSystemctl(
        {"show", "--property=ActiveState", "--property=MainPID", "--property=LoadState", UnitName(name)},
        &text);
    std::map<std::string, std::string> properties;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            properties[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return properties;
}

ServiceState StateOf(const std::string& activeState)
{
    // "reloading" counts as Running; any other state not listed, an empty one included, maps to
    // Stopped.
    if (activeState == "active" || activeState == "reloading")
        return ServiceState::Running;
    if (activeState == "activating")
        return ServiceState::StartPending;
    if (activeState == "deactivating")
        return ServiceState::StopPending;
    return ServiceState::Stopped;
}

// systemd expands "%" specifiers in most values and "$" variables in ExecStart.
enum class Variables
{
    // Only '%' is doubled.
    Kept,
    // '%' and '$' are both doubled, as ExecStart needs.
    Escaped
};

// A doubled character is read literally: "50%" becomes "50%%", and with Escaped "$HOME" becomes
// "$$HOME".
std::string EscapeSpecifiers(const std::string& text, Variables variables)
{
    std::string out;
    for (char c : text) {
        if (c == '%' || (variables == Variables::Escaped && c == '$'))
            out += c;
        out += c;
    }
    return out;
}

std::string FormatUnit(const std::string& name, const ServiceConfig& config)
{
    // An account that cannot be mapped to a user falls back to root, and root gets no User= line.
    const std::string user = ResolveServiceAccount(config.account).value_or("root");
    std::ostringstream out;
    out << "[Unit]\n"
        << "Description="
        << EscapeSpecifiers(config.displayName.empty() ? name : config.displayName, Variables::Kept) << "\n"
        << "\n[Service]\n"
        << "Type=simple\n"
        << "ExecStart=" << EscapeSpecifiers(config.commandLine, Variables::Escaped) << "\n"
        << "Environment=\"PELLION_SERVICE_NAME=" << name << "\"\n";
    // The creator's registry location is passed on, so the service reads the same registry file.
    if (const char* registry = std::getenv("PELLION_REGISTRY"); registry && *registry)
        out << "Environment=\"PELLION_REGISTRY=" << EscapeSpecifiers(registry, Variables::Kept) << "\"\n";
    if (user != "root")
        out << "User=" << user << "\n";
    // The X- keys hold the raw, unescaped values; ReadUnit reads only these, so a query returns
    // the config as given.
    out << "X-PellionDisplayName=" << config.displayName << "\n"
        << "X-PellionCommandLine=" << config.commandLine << "\n"
        << "X-PellionStartType=" << static_cast<DWORD>(config.startType) << "\n"
        << "X-PellionAccount=" << config.account << "\n"
        << "\n[Install]\n"
        << "WantedBy=multi-user.target\n";
    return out.str();
}

// Only the X-Pellion keys are read; a unit written by other means gives a default config.
bool ReadUnit(const std::string& name, ServiceConfig& config)
{
    std::ifstream in(UnitPath(name));
    if (!in)
        return false;
    config = ServiceConfig{};
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "X-PellionDisplayName")
            config.displayName = value;
        else if (key == "X-PellionCommandLine")
            config.commandLine = value;
        else if (key == "X-PellionAccount")
            config.account = value;
        else if (key == "X-PellionStartType") {
            const long type = std::strtol(value.c_str(), nullptr, 10);
            // 2 maps to Automatic, 4 to Disabled, any other value to Manual.
            config.startType = type == 2   ? ServiceStartType::Automatic
                               : type == 4 ? ServiceStartType::Disabled
                                           : ServiceStartType::Manual;
        }
    }
    return true;
}

class SystemdServiceBackend final : public ServiceBackend
{
public:
    ServiceManagerKind Kind() const override { return ServiceManagerKind::Systemd; }

    BOOL Create(const std::string& name, const ServiceConfig& config) override
    {
        if (!IsValidUnitName(name))
            return Fail(kErrorInvalidName);
        // Exists also finds units systemd loaded from other folders, so such a name counts as
        // taken.
        if (Exists(name))
            return Fail(kErrorServiceExists);
        if (!WriteUnit(name, config))
            return FALSE;
        // A new unit is enabled or disabled right away according to its start type.
        return ApplyStartType(name, config.startType);
    }

    BOOL Exists(const std::string& name) override
    {
        if (!IsValidUnitName(name))
            return FALSE;
        struct stat info = {};
        // A unit file here is enough; otherwise systemd is asked, so units installed elsewhere
        // count too.
        if (stat(UnitPath(name).c_str(), &info) == 0)
            return TRUE;
        const auto properties = ShowProperties(name);
        const auto load = properties.find("LoadState");
        return load != properties.end() && load->second != "not-found" && !load->second.empty() ? TRUE
                                                                                                : FALSE;
    }

    BOOL Delete(const std::string& name) override
    {
        struct stat info = {};
        if (stat(UnitPath(name).c_str(), &info) != 0)
            return Fail(Exists(name) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
        // Stop and disable results are ignored; the file is removed regardless, and daemon-reload
        // then makes systemd drop the unit.
        RunSystemctl({"stop", "--no-block", UnitName(name)});
        RunSystemctl({"disable", UnitName(name)});
        if (unlink(UnitPath(name).c_str()) != 0)
            return Fail(kErrorAccessDenied);
        RunSystemctl({"daemon-reload"});
        return TRUE;
    }

    BOOL QueryStatus(const std::string& name, ServiceStatus& status) override
    {
        const auto properties = ShowProperties(name);
        const auto load = properties.find("LoadState");
        // As in Exists, a missing or empty LoadState or "not-found" means no such unit.
        if (load == properties.end() || load->second == "not-found" || load->second.empty())
            return Fail(kErrorServiceDoesNotExist);
        status = ServiceStatus{};
        const auto active = properties.find("ActiveState");
        status.currentState = StateOf(active == properties.end() ? "" : active->second);
        const auto pid = properties.find("MainPID");
        if (pid != properties.end())
            status.processId = static_cast<DWORD>(std::strtoul(pid->second.c_str(), nullptr, 10));
        return TRUE;
    }

    BOOL QueryConfig(const std::string& name, ServiceConfig& config) override
    {
        if (ReadUnit(name, config))
            return TRUE;
        // ReadUnit fails only when the file cannot be opened, so an existing unit is reported as
        // access denied.
        return Fail(Exists(name) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
    }

    BOOL Start(const std::string& name, const std::vector<std::string>& arguments) override
    {
        ServiceConfig config;
        // The start type is checked only for a unit whose file is readable here; other units skip
        // the check.
        if (ReadUnit(name, config) && config.startType == ServiceStartType::Disabled)
            return Fail(kErrorServiceDisabled);
        ServiceStatus status;
        if (!QueryStatus(name, status))
            return FALSE;
        // Any state but Stopped refuses, pending states included.
        if (status.currentState != ServiceState::Stopped)
            return Fail(kErrorServiceAlreadyRunning);
        // systemd passes no arguments to a unit; they are ignored.
        if (RunSystemctl({"start", "--no-block", UnitName(name)}) != 0)
            return Fail(kErrorAccessDenied);
        // With --no-block systemctl returns once the job is queued, so TRUE means the start was
        // requested, not that the service runs.
        return TRUE;
    }

    BOOL Stop(const std::string& name) override
    {
        ServiceStatus status;
        if (!QueryStatus(name, status))
            return FALSE;
        // A unit in a pending state can still be stopped; only Stopped refuses.
        if (status.currentState == ServiceState::Stopped)
            return Fail(kErrorServiceNotActive);
        if (RunSystemctl({"stop", "--no-block", UnitName(name)}) != 0)
            return Fail(kErrorAccessDenied);
        return TRUE;
    }

    // Rewrites the unit and reapplies the start type; a running service keeps running under its
    // old settings until restarted.
    BOOL ReplaceConfig(const std::string& name, const ServiceConfig& config) override
    {
        if (!WriteUnit(name, config))
            return FALSE;
        return ApplyStartType(name, config.startType);
    }

    BOOL Enum(std::vector<ServiceEntry>& services) override
    {
        std::string text;
        // With --all every loaded service unit in any state is listed; --plain and --no-legend
        // leave lines of "UNIT LOAD ACTIVE SUB DESCRIPTION".
        if (RunSystemctl({"list-units", "--type=service", "--all", "--no-legend", "--plain", "--no-pager"},
                         &text) != 0)
            return Fail(kErrorAccessDenied);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string unit, load, active, sub;
            if (!(fields >> unit >> load >> active >> sub) || !unit.ends_with(".service"))
                continue;
            std::string description;
            std::getline(fields >> std::ws, description);
            // The 8 characters of ".service" are stripped from the name; the description is the
            // rest of the line after leading whitespace.
            services.push_back({unit.substr(0, unit.size() - 8), description, StateOf(active)});
        }
        return TRUE;
    }

private:
    static BOOL Fail(DWORD code)
    {
        SetServiceError(code);
        return FALSE;
    }

    // A failed write is access denied; a failing daemon-reload is ignored.
    static bool WriteUnit(const std::string& name, const ServiceConfig& config)
    {
        if (!WriteFileAtomically(UnitPath(name), FormatUnit(name, config)))
            return Fail(kErrorAccessDenied);
        RunSystemctl({"daemon-reload"});
        return true;
    }

    static BOOL ApplyStartType(const std::string& name, ServiceStartType type)
    {
        // Only Automatic enables the unit; Manual and Disabled both disable it, removing it from
        // multi-user.target.
        const char* verb = type == ServiceStartType::Automatic ? "enable" : "disable";
        if (RunSystemctl({verb, UnitName(name)}) != 0)
            return Fail(kErrorAccessDenied);
        return TRUE;
    }
};

} // namespace

std::shared_ptr<ServiceBackend> MakeSystemdServiceBackend()
{
    return std::make_shared<SystemdServiceBackend>();
}

} // namespace platform
