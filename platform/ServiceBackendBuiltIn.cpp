// The built-in service manager: one record file per service in the "services" folder beside the
// registry file, a pid file per running service, SIGTERM as the stop control. Every call reads the
// files anew, so several programs (the service, the administration programs) share the state.

#include "platform/AtomicFile.h"
#include "platform/RegistryPath.h"
#include "platform/ServiceBackend.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Enum counts a file as a record only when its name is longer than this extension and ends with
// it.
constexpr const char* kRecordExtension = ".service";

// Record, pid file, stop marker and log of every service sit here, so the folder follows the
// registry file wherever GetRegistryFilePath puts it.
std::string ServicesFolder()
{
    return GetRegistryFolder() + "/services";
}

// The name goes into the path unchanged: for "web" the files are services/web.service, web.pid,
// web.stop and web.log.
std::string RecordPath(const std::string& name)
{
    return ServicesFolder() + "/" + name + kRecordExtension;
}

std::string PidPath(const std::string& name)
{
    return ServicesFolder() + "/" + name + ".pid";
}

std::string StopMarkerPath(const std::string& name)
{
    return ServicesFolder() + "/" + name + ".stop";
}

std::string LogPath(const std::string& name)
{
    return ServicesFolder() + "/" + name + ".log";
}

bool FileExists(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0;
}

// Parses key=value lines; lines without '=' and unknown keys are skipped, and a key absent from
// the file keeps its default. Returns false only when the file cannot be opened.
bool ReadRecord(const std::string& name, ServiceConfig& config)
{
    std::ifstream in(RecordPath(name));
    if (!in)
        return false;
    // Reset first so values left in config from an earlier use do not survive into this result.
    config = ServiceConfig{};
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        // Everything after the first '=' is the value, so a command line that contains '=' is kept
        // whole.
        std::string value = line.substr(equals + 1);
        if (key == "DisplayName")
            config.displayName = value;
        else if (key == "CommandLine")
            config.commandLine = value;
        else if (key == "Account")
            config.account = value;
        else if (key == "StartType") {
            // A non-numeric value or any number other than Automatic's or Disabled's gives Manual.
            const long type = std::strtol(value.c_str(), nullptr, 10);
            if (type == static_cast<long>(ServiceStartType::Automatic))
                config.startType = ServiceStartType::Automatic;
            else if (type == static_cast<long>(ServiceStartType::Disabled))
                config.startType = ServiceStartType::Disabled;
            else
                config.startType = ServiceStartType::Manual;
        }
    }
    return true;
}

// Writes exactly the four keys ReadRecord reads, the start type as its number so ReadRecord's
// strtol maps it back.
std::string FormatRecord(const ServiceConfig& config)
{
    std::ostringstream out;
    out << "DisplayName=" << config.displayName << "\n"
        << "CommandLine=" << config.commandLine << "\n"
        << "StartType=" << static_cast<DWORD>(config.startType) << "\n"
        << "Account=" << config.account << "\n";
    return out.str();
}

// The start time of a process in clock ticks since boot (field 22 of /proc/PID/stat); 0 when the
// process does not exist or is a zombie. Kept with the pid so a reused pid is not taken for the
// service.
unsigned long long ProcessStartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return 0;
    // The command name in parentheses may itself hold spaces or ')', so parsing starts after the
    // last ')', where the state comes first.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    char state = 0;
    fields >> state;
    if (state == 'Z' || state == 'X' || state == 'x')
        return 0;
    // After the state come fields 4 to 21; the start time is field 22.
    for (int i = 4; i <= 21 && fields >> field; ++i) {
    }
    unsigned long long start = 0;
    // A line too short for field 22 leaves start at 0, which callers read as no process.
    fields >> start;
    return start;
}

// The pid of the running service, or 0.
pid_t RunningPid(const std::string& name)
{
    // The pid file holds "PID START"; a missing file, unparsable numbers, a pid of 0 or less, or a
    // start of 0 all mean not running.
    std::ifstream in(PidPath(name));
    long pid = 0;
    unsigned long long start = 0;
    if (!(in >> pid >> start) || pid <= 0 || start == 0)
        return 0;
    // The pid counts only when the live process started at the recorded tick: a dead pid gives 0
    // and a reused pid a different start time.
    return ProcessStartTime(static_cast<pid_t>(pid)) == start ? static_cast<pid_t>(pid) : 0;
}

// execve does not search PATH, so a bare program name is looked up here; a name with a slash is
// used as given.
std::string FindProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH element stands for the current folder: for "::/bin" the first candidate is
        // "./program".
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // When no executable is found the name is returned unchanged, and Spawn reports execve's
    // failure.
    return program;
}

// Reads exactly size bytes, retrying on EINTR and short reads; false on end of file or error, so a
// pipe closed before all bytes arrived counts as failure.
bool ReadFull(int fd, void* buffer, size_t size, size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// What Spawn switches to in the child before exec; with change false the service keeps the
// starter's user and groups.
struct Identity
{
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // Supplementary groups handed to setgroups, as getgrouplist reported them for the account's
    // user.
    std::vector<gid_t> groups;
};

// Root runs a service as its account's user; anybody else can only run services as himself, and
// "LocalSystem" then means the caller.
bool ResolveIdentity(const std::string& account, Identity& identity)
{
    // A configured account that ResolveServiceAccount cannot map to a user name is invalid.
    const auto user = ResolveServiceAccount(account);
    if (!user) {
        SetServiceError(kErrorInvalidServiceAccount);
        return false;
    }
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A user missing from the password database leaves found null and is treated the same as an
    // unmappable account.
    if (getpwnam_r(user->c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) {
        SetServiceError(kErrorInvalidServiceAccount);
        return false;
    }
    if (geteuid() != 0) {
        // A non-root caller succeeds only for his own user or an account mapping to root, and
        // change stays false, so the service runs as the caller.
        if (found->pw_uid == geteuid() || *user == "root")
            return true;
        SetServiceError(kErrorServiceLogonFailed);
        return false;
    }
    // Root starting a service as root needs no switch either.
    if (found->pw_uid == 0)
        return true;
    identity.change = true;
    identity.uid = found->pw_uid;
    identity.gid = found->pw_gid;
    // Room for 64 groups first; getgrouplist returns -1 when more are needed and sets count to the
    // real number, so the vector grows and the call is repeated.
    int count = 64;
    identity.groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user->c_str(), identity.gid, identity.groups.data(), &count) < 0) {
        identity.groups.resize(static_cast<size_t>(count));
        getgrouplist(user->c_str(), identity.gid, identity.groups.data(), &count);
    }
    // Trims the vector to the number of groups actually filled in.
    identity.groups.resize(static_cast<size_t>(count));
    return true;
}

// Keeps no state of its own: every method works on the files in the services folder and reports
// failure as FALSE with the code set through SetServiceError.
class BuiltInServiceBackend final : public ServiceBackend
{
public:
    ServiceManagerKind Kind() const override { return ServiceManagerKind::BuiltIn; }

    BOOL Create(const std::string& name, const ServiceConfig& config) override
    {
        // The folder and its parents are made on demand, so the first service can be created
        // before the registry folder exists.
        if (!CreateFolderPath(ServicesFolder()))
            return Fail(errno == EACCES ? kErrorAccessDenied : kErrorGenFailure);
        if (FileExists(RecordPath(name)))
            return Fail(kErrorServiceExists);
        // A record appearing between the check above and this write surfaces as EEXIST and maps to
        // the same service-exists error.
        if (!WriteFileAtomically(RecordPath(name), FormatRecord(config), 0644, IfExists::Fail))
            return Fail(errno == EEXIST   ? kErrorServiceExists
                        : errno == EACCES ? kErrorAccessDenied
                                          : kErrorGenFailure);
        return TRUE;
    }

    BOOL Exists(const std::string& name) override { return FileExists(RecordPath(name)) ? TRUE : FALSE; }

    BOOL Delete(const std::string& name) override
    {
        if (!FileExists(RecordPath(name)))
            return Fail(kErrorServiceDoesNotExist);
        // A running service gets the stop control first; Delete does not wait for it to end before
        // removing the record.
        if (const pid_t pid = RunningPid(name))
            SendStop(pid);
        if (unlink(RecordPath(name).c_str()) != 0)
            return Fail(errno == EACCES ? kErrorAccessDenied : kErrorGenFailure);
        // The pid file and stop marker may not exist, so failures removing them are ignored.
        unlink(PidPath(name).c_str());
        unlink(StopMarkerPath(name).c_str());
        return TRUE;
    }

    BOOL QueryStatus(const std::string& name, ServiceStatus& status) override
    {
        if (!FileExists(RecordPath(name)))
            return Fail(kErrorServiceDoesNotExist);
        // The reset state means Stopped with no process id unless a live pid is found.
        status = ServiceStatus{};
        if (const pid_t pid = RunningPid(name)) {
            status.processId = static_cast<DWORD>(pid);
            // The stop marker, written by Stop and removed by Spawn, turns a process that is still
            // alive into StopPending.
            status.currentState =
                FileExists(StopMarkerPath(name)) ? ServiceState::StopPending : ServiceState::Running;
        }
        return TRUE;
    }

    BOOL QueryConfig(const std::string& name, ServiceConfig& config) override
    {
        // A record that exists but cannot be opened is reported as access denied rather than
        // missing.
        if (!ReadRecord(name, config))
            return Fail(FileExists(RecordPath(name)) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
        return TRUE;
    }

    BOOL Start(const std::string& name, const std::vector<std::string>& arguments) override
    {
        ServiceConfig config;
        // QueryConfig has already set the error when it fails.
        if (!QueryConfig(name, config))
            return FALSE;
        if (config.startType == ServiceStartType::Disabled)
            return Fail(kErrorServiceDisabled);
        // Refuses while the recorded process still lives, judged by pid and start time together.
        if (RunningPid(name))
            return Fail(kErrorServiceAlreadyRunning);
        Identity identity;
        if (!ResolveIdentity(config.account, identity))
            return FALSE;
        // An empty command line splits to no words, so there is no program to run.
        std::vector<std::string> argv = SplitCommandLine(config.commandLine);
        if (argv.empty())
            return Fail(kErrorFileNotFound);
        // The caller's arguments follow the words of the stored command line.
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // argv[0] stays as written in the record; only the path handed to execve is resolved.
        const std::string program = FindProgram(argv[0]);
        return Spawn(name, program, argv, identity);
    }

    BOOL Stop(const std::string& name) override
    {
        if (!FileExists(RecordPath(name)))
            return Fail(kErrorServiceDoesNotExist);
        const pid_t pid = RunningPid(name);
        if (!pid)
            return Fail(kErrorServiceNotActive);
        // The marker is written before the signal so a status query in between already sees
        // StopPending; its write result is ignored.
        WriteFileAtomically(StopMarkerPath(name), "");
        // EPERM means the caller may not signal the service's user.
        if (!SendStop(pid))
            return Fail(errno == EPERM ? kErrorAccessDenied : kErrorServiceNotActive);
        return TRUE;
    }

    BOOL ReplaceConfig(const std::string& name, const ServiceConfig& config) override
    {
        // Rewrites the whole record from config, so every stored value is replaced.
        if (!WriteFileAtomically(RecordPath(name), FormatRecord(config)))
            return Fail(errno == EACCES ? kErrorAccessDenied : kErrorGenFailure);
        return TRUE;
    }

    BOOL Enum(std::vector<ServiceEntry>& services) override
    {
        DIR* folder = opendir(ServicesFolder().c_str());
        // A missing services folder means no services yet: success with nothing added. Any other
        // open failure is access denied.
        if (!folder)
            return errno == ENOENT ? TRUE : Fail(kErrorAccessDenied);
        const std::string_view extension = kRecordExtension;
        while (const dirent* entry = readdir(folder)) {
            const std::string_view file = entry->d_name;
            // "web.service" gives the name "web"; a file named only ".service" is skipped.
            if (file.size() <= extension.size() || !file.ends_with(extension))
                continue;
            ServiceEntry service;
            service.name = std::string(file.substr(0, file.size() - extension.size()));
            ServiceConfig config;
            ServiceStatus status;
            // A record that vanished or cannot be read since readdir is left out instead of
            // failing the whole list.
            if (!ReadRecord(service.name, config) || !QueryStatus(service.name, status))
                continue;
            service.displayName = config.displayName;
            service.state = status.currentState;
            services.push_back(std::move(service));
        }
        // Entries are appended, so whatever services held before stays in front.
        closedir(folder);
        return TRUE;
    }

private:
    // Lets every failure path read return Fail(code).
    static BOOL Fail(DWORD code)
    {
        SetServiceError(code);
        return FALSE;
    }

    static bool SendStop(pid_t pid)
    {
        // The service leads its own process group: its helpers get the stop control too.
        return kill(-pid, SIGTERM) == 0 || kill(pid, SIGTERM) == 0;
    }

    // Double fork: the service belongs to no caller (no zombie, survives the caller's end). One
    // close-on-exec pipe carries the service's pid, another its errno when exec fails: on one pipe the
    // errno could come first and be read as the pid.
    BOOL Spawn(const std::string& name, const std::string& program, const std::vector<std::string>& arguments,
               const Identity& identity)
    {
        // The child opens the log in this folder, so it must exist before the fork.
        if (!CreateFolderPath(ServicesFolder()))
            return Fail(kErrorAccessDenied);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The child gets the caller's environment minus any inherited service name and manager
        // markers, then this service's own, so a service started from another service does not
        // carry that one's name.
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            if (!std::string_view(*variable).starts_with("PELLION_SERVICE_NAME=") &&
                !std::string_view(*variable).starts_with("PELLION_SERVICE_MANAGER="))
                environment.emplace_back(*variable);
        }
        environment.push_back("PELLION_SERVICE_NAME=" + name);
        environment.push_back("PELLION_SERVICE_MANAGER=builtin");
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const std::string logPath = LogPath(name);

        int channel[2];
        if (pipe2(channel, O_CLOEXEC) != 0)
            return Fail(kErrorGenFailure);
        // On a successful exec the close-on-exec write end closes and the parent reads end of
        // file; on failure the child writes its errno first.
        int execError[2];
        if (pipe2(execError, O_CLOEXEC) != 0) {
            close(channel[0]);
            close(channel[1]);
            return Fail(kErrorGenFailure);
        }
        // The first child only starts a session and forks the service, then exits, so the waitpid
        // below returns quickly and the service has no caller as parent.
        const pid_t child = fork();
        if (child < 0) {
            for (int fd : {channel[0], channel[1], execError[0], execError[1]})
                close(fd);
            return Fail(kErrorGenFailure);
        }
        if (child == 0) {
            close(channel[0]);
            close(execError[0]);
            // A new session detaches the service from the caller's controlling terminal.
            setsid();
            const pid_t service = fork();
            if (service != 0) {
                // Only the intermediate child writes the service's pid; a failed second fork
                // writes nothing and exits with 1, and the parent then reads end of file.
                if (service > 0)
                    (void)!write(channel[1], &service, sizeof service);
                _exit(service > 0 ? 0 : 1);
            }
            // Standard input reads /dev/null, standard output and error append to the service's
            // log; a stream whose open fails stays as inherited.
            const int input = open("/dev/null", O_RDONLY);
            const int output = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
            if (input >= 0)
                dup2(input, STDIN_FILENO);
            if (output >= 0) {
                dup2(output, STDOUT_FILENO);
                dup2(output, STDERR_FILENO);
            }
            // A failed chdir is ignored; the service starts anyway.
            if (chdir("/") != 0) {
            }
            // A service keeps none of its starter's descriptors (a lock a caller holds among them).
            close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
            // Its own process group, so the stop control reaches the helpers it starts as well.
            setpgid(0, 0);
            int error = 0;
            // Groups, then gid, then uid: once the uid is dropped the process may no longer change
            // groups or gid. An errno of 0 becomes EPERM so the error stays nonzero.
            if (identity.change && (setgroups(identity.groups.size(), identity.groups.data()) != 0 ||
                                    setgid(identity.gid) != 0 || setuid(identity.uid) != 0))
                error = errno ? errno : EPERM;
            if (!error) {
                // execve returns only on failure.
                execve(program.c_str(), argv.data(), envp.data());
                error = errno;
            }
            (void)!write(execError[1], &error, sizeof error);
            _exit(127);
        }
        // The parent drops its write ends so each read ends once the children's copies close.
        close(channel[1]);
        close(execError[1]);
        pid_t service = 0;
        size_t got = 0;
        // The pid pipe is read first; it closes when the intermediate child exits.
        const bool havePid = ReadFull(channel[0], &service, sizeof service, got);
        int error = 0;
        // A full errno on the second pipe means identity change or exec failed; end of file means
        // exec succeeded.
        const bool failed = havePid && ReadFull(execError[0], &error, sizeof error, got);
        close(channel[0]);
        close(execError[0]);
        int status = 0;
        // Reaps the intermediate child, retrying on EINTR; the service itself is never a child of
        // this process.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!havePid)
            return Fail(kErrorGenFailure);
        // ENOENT gives file not found, EACCES or EPERM access denied, any other error a general
        // failure.
        if (failed)
            return Fail(error == ENOENT                     ? kErrorFileNotFound
                        : error == EACCES || error == EPERM ? kErrorAccessDenied
                                                            : kErrorGenFailure);
        // A stop marker left from an earlier run would show the new process as StopPending.
        unlink(StopMarkerPath(name).c_str());
        // The start time read now ties the pid file to this process; RunningPid compares against
        // it.
        const unsigned long long start = ProcessStartTime(service);
        // The pid file appears only after the service runs, so a status query just before this
        // sees it as stopped.
        WriteFileAtomically(PidPath(name), std::to_string(service) + " " + std::to_string(start) + "\n");
        return TRUE;
    }
};

} // namespace

std::shared_ptr<ServiceBackend> MakeBuiltInServiceBackend()
{
    return std::make_shared<BuiltInServiceBackend>();
}

} // namespace platform
