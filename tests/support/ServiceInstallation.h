#pragma once

// A whole installation of the service in a temporary folder, made from this build with
// `cmake --install` (once per test program, then hard-linked for each test so that every test has
// settings files of its own), and the environment a service started from it runs with: a private
// registry file (machine key and built-in service manager records inside the test's folder), the
// built-in service manager, and the Wake-on-LAN datagram sent to a loopback port of the test's
// choosing rather than broadcast.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace servicetest {

class ServiceInstallation
{
public:
    ServiceInstallation();
    ~ServiceInstallation();
    ServiceInstallation(const ServiceInstallation&) = delete;
    ServiceInstallation& operator=(const ServiceInstallation&) = delete;

    // False (and the reason) when the build could not be installed.
    bool IsReady(std::string& error) const;

    const std::string& Folder() const { return m_folder; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    std::string Program() const { return Path("PellionProService"); }
    const std::string& RegistryFile() const { return m_registryFile; }

    // The console's port, chosen free on loopback, and the syslog receiver on another loopback port.
    int ConsolePort() const { return m_consolePort; }
    int SysLogPort() const { return m_sysLogPort; }

    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& text) const;
    void Remove(const std::string& name) const;

    // PellionProService.ini with [ConfigSite] (root and the port above) and, when given, a [Monitors]
    // section body.
    void WriteConfiguration(const std::string& monitors = "") const;

    // Environment overrides for the service process (nullopt removes the variable).
    void SetVariable(const std::string& name, std::optional<std::string> value) { m_variables[name] = value; }
    // The full environment for the service process: this process's, with the overrides applied.
    std::vector<std::string> Environment() const;
    // Applies the overrides to this process too (for talking to the built-in service manager).
    void ApplyEnvironmentHere() const;

private:
    std::string m_root;
    std::string m_folder;
    std::string m_registryFile;
    std::string m_error;
    int m_consolePort = 0;
    int m_sysLogPort = 0;
    std::map<std::string, std::optional<std::string>> m_variables;
};

// The keys of one monitor under prefix (e.g. "Group0Computer0Monitor0"): an empty, enabled filter
// group (so it comes out true) checked every timerSeconds, and a True group holding one Wake-on-LAN
// task for mac (twelve hexadecimal digits).
std::string WakeOnLanMonitorKeys(const std::string& prefix, const std::string& name, const std::string& mac,
                                 int timerSeconds);

} // namespace servicetest
