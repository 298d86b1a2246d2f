/*
 * Builds a per-test copy of the installed service and the environment it runs with. cmake
 * --install fills one shared image per test program. Each ServiceInstallation hard-links that
 * image into its own temporary folder, picks free loopback ports for the console and the syslog
 * receiver, and records environment overrides. Those overrides take effect only through
 * Environment (for a spawned process) or ApplyEnvironmentHere (for this one). Settings files are
 * replaced, never edited, so the shared image stays unchanged.
 */
#include "ServiceInstallation.h"

#include "Loopback.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <unistd.h>

extern char** environ;

namespace servicetest {

namespace {

std::string TemporaryFolder(const char* name)
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the six X characters in place,
    // and a failure gives an empty string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// One installation image per test program, removed at exit.
struct InstallationImage
{
    std::string folder;
    std::string error;

    InstallationImage()
    {
        const std::string root = TemporaryFolder("pellion-image");
        if (root.empty()) {
            error = "no temporary folder";
            return;
        }
        folder = root + "/image";
        // The installer's output and errors go to install.log in the root, so a failure can report
        // them.
        const std::string command = std::string("\"") + PELLION_CMAKE_COMMAND + "\" --install \"" +
                                    PELLION_BUILD_DIR + "\" --prefix \"" + folder + "\" > \"" + root +
                                    "/install.log\" 2>&1";
        if (std::system(command.c_str()) != 0) {
            std::ifstream log(root + "/install.log");
            // The whole log becomes part of the error, which every installation made afterwards
            // reports through IsReady.
            error = "cmake --install failed: " + std::string(std::istreambuf_iterator<char>(log), {});
        }
    }
    ~InstallationImage()
    {
        std::error_code ignored;
        // Removes the image's parent, the root that also holds install.log; errors are ignored at
        // exit.
        if (!folder.empty())
            std::filesystem::remove_all(std::filesystem::path(folder).parent_path(), ignored);
    }

    static const InstallationImage& Get()
    {
        // A function-local static: built on first use, initialized once even when several threads
        // call it, and destroyed at program exit.
        static InstallationImage image;
        return image;
    }
};

} // namespace

ServiceInstallation::ServiceInstallation()
{
    const InstallationImage& image = InstallationImage::Get();
    m_error = image.error;
    m_root = TemporaryFolder("pellion-installation");
    m_folder = m_root + "/PellionPro";
    m_registryFile = m_root + "/registry/registry.ini";
    std::filesystem::create_directories(m_root + "/registry");
    if (m_error.empty()) {
        // Hard links: quick, and the program still finds its own folder (a symbolic link would not).
        const std::string command = "cp -al \"" + image.folder + "\" \"" + m_folder + "\"";
        // cp -a keeps the image's attributes and -l makes hard links instead of copies; a non-zero
        // status becomes the installation's error.
        if (std::system(command.c_str()) != 0)
            m_error = "cannot copy the installation image";
    }
    // Ports are chosen once here; WriteConfiguration and SysLogPort hand out the same numbers
    // later, and nothing holds them in between.
    m_consolePort = FreeLoopbackPort(SocketKind::Stream);

    // SetVariable only records the override; this process's environment does not change here.
    SetVariable("PELLION_REGISTRY", m_registryFile);
    SetVariable("PELLION_SERVICE_MANAGER", "builtin");
    SetVariable("PELLION_ADMIN_PASSWORD", "Lifecycle-Test-1");
    // Datagrams stay on loopback; a port nobody reads unless a test says otherwise.
    SetVariable("PELLION_WOL_TARGET", "127.0.0.1:9");
    // Started by hand unless a service manager starts it.
    SetVariable("PELLION_SERVICE_NAME", std::nullopt);
    SetVariable("INVOCATION_ID", std::nullopt);
    SetVariable("ODBCSYSINI", std::nullopt);
    SetVariable("PELLION_TRACE", std::nullopt);

    // The syslog receiver listens on loopback only, on a port of its own.
    m_sysLogPort = FreeLoopbackPort(SocketKind::Datagram);
    // Going through Write removes the hard-linked copy first, so the shared image keeps its own
    // file.
    Write("PellionSysLogDaemon.ini",
          "[Settings]\nAddress=127.0.0.1\nPort=" + std::to_string(m_sysLogPort) + "\n");
}

ServiceInstallation::~ServiceInstallation()
{
    std::error_code ignored;
    if (!m_root.empty())
        std::filesystem::remove_all(m_root, ignored);
}

bool ServiceInstallation::IsReady(std::string& error) const
{
    error = m_error;
    return m_error.empty();
}

std::string ServiceInstallation::Read(const std::string& name) const
{
    std::ifstream in(Path(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void ServiceInstallation::Write(const std::string& name, const std::string& text) const
{
    // Replaced, never written through: the file may be a hard link into the shared image.
    std::filesystem::remove(Path(name));
    // The new file is a fresh inode that belongs only to this installation.
    std::ofstream(Path(name)) << text;
}

void ServiceInstallation::Remove(const std::string& name) const
{
    std::filesystem::remove(Path(name));
}

void ServiceInstallation::WriteConfiguration(const std::string& monitors) const
{
    // Example: console port 40000 gives a ConfigPort=40000 line; the [Monitors] header is added
    // only for a non-empty body, which is appended as given.
    std::string text = "[ConfigSite]\nConfigRoot=" + Path("PellionConfigSite") +
                       "\nConfigPort=" + std::to_string(m_consolePort) + "\n";
    if (!monitors.empty())
        text += "[Monitors]\n" + monitors;
    Write("PellionProService.ini", text);
}

std::vector<std::string> ServiceInstallation::Environment() const
{
    std::map<std::string, std::string> variables;
    // Entries are split at the first "=", so a value may contain one; an entry without "=" is
    // dropped, and a repeated name keeps its last value.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Overrides win over inherited values, and nullopt removes a name even when it was inherited.
    for (const auto& [name, value] : m_variables) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

void ServiceInstallation::ApplyEnvironmentHere() const
{
    for (const auto& [name, value] : m_variables) {
        // Overwrite 1 replaces an existing value; the change is process-wide, seen by every thread
        // and every later child.
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

std::string WakeOnLanMonitorKeys(const std::string& prefix, const std::string& name, const std::string& mac,
                                 int timerSeconds)
{
    std::ostringstream out;
    out << prefix << "TimerValue=" << timerSeconds << "\n"
        << prefix << "IsScheduled=0\n"
        << prefix << "Pending=0\n";
    struct Group
    {
        const char* suffix;
        int type;
        const char* name;
    };
    // Only the Filters group (type 1) carries the monitor's name; the other three share one fixed
    // name.
    const Group groups[] = {{"Filters", 1, name.c_str()},
                            {"True", 0, "Pellion Object Interface"},
                            {"False", 0, "Pellion Object Interface"},
                            {"Error", 0, "Pellion Object Interface"}};
    // UIDs run through the groups in order: Filters 1, True 2, False 3, Error 4, and the task
    // after the loop takes 5.
    int uid = 1;
    for (const Group& group : groups) {
        const std::string key = prefix + group.suffix;
        out << key << "UID=" << uid++ << "\n"
            << key << "Type=" << group.type << "\n"
            << key << "Name=" << group.name << "\n"
            << key << "Description=Pellion Object Interface\n"
            << key << "StatusMsg=# # #\n"
            << key << "ErrorFlag=0\n"
            << key << "Enabled=1\n"
            << key << "ExitOnTrue=1\n"
            << key << "Operator=AND\n"
            << key << "RetryCount=0\n";
    }
    const std::string task = prefix + "TrueItem0";
    out << task << "ShortName=WOL\n"
        << task << "Type=2\n"
        << task << "Description=Pellion WOL Task\n"
        << task << "Name=WOL task\n"
        << task << "StatusMsg=# # #\n"
        << task << "DllName=PellionWakeOnLAN.dll\n"
        << task << "Enabled=1\n"
        << task << "Retry=1\n"
        << task << "UID=" << uid << "\n"
        << task << "State=1\n"
        << task << "PlpName=# # #\n"
        << task << "MACAddress=" << mac << "\n"
        << task << "Port=9\n"
        << task << "ComputerName=" << name << "\n";
    return out.str();
}

} // namespace servicetest
