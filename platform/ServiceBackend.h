#pragma once

// The interface between ServiceControl and its two back ends; not for other modules.

#include "platform/ServiceControl.h"

#include <string>
#include <vector>

namespace platform {

void SetServiceError(DWORD code);

class ServiceBackend
{
public:
    virtual ~ServiceBackend() = default;
    virtual ServiceManagerKind Kind() const = 0;
    virtual BOOL Create(const std::string& name, const ServiceConfig& config) = 0;
    virtual BOOL Exists(const std::string& name) = 0;
    virtual BOOL Delete(const std::string& name) = 0;
    virtual BOOL QueryStatus(const std::string& name, ServiceStatus& status) = 0;
    virtual BOOL QueryConfig(const std::string& name, ServiceConfig& config) = 0;
    virtual BOOL Start(const std::string& name, const std::vector<std::string>& arguments) = 0;
    virtual BOOL Stop(const std::string& name) = 0;
    // Writes the whole configuration of an existing service.
    virtual BOOL ReplaceConfig(const std::string& name, const ServiceConfig& config) = 0;
    virtual BOOL Enum(std::vector<ServiceEntry>& services) = 0;
};

std::shared_ptr<ServiceBackend> MakeBuiltInServiceBackend();
std::shared_ptr<ServiceBackend> MakeSystemdServiceBackend();

// Shared by both back ends.
bool IsValidServiceName(const std::string& name);
// No line breaks or NULs: every value is one line of a record or unit file.
bool IsSingleLine(const std::string& text);
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The database lock file; both back ends use it.
std::string ServiceLockPath();
// TRUE when somebody holds the database lock (FALSE also when the lock file cannot be opened).
bool IsServiceDatabaseLocked();

} // namespace platform
