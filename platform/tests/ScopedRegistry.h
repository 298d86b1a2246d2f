#pragma once

// A temporary folder holding the registry file (PELLION_REGISTRY points there while it lives), so
// the machine key and the built-in service manager's records stay inside the test; the built-in
// service manager is forced.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

class ScopedRegistry
{
public:
    ScopedRegistry()
    {
        std::string pattern = testing::TempDir() + "pellion-registry-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_folder = pattern;
        setenv("PELLION_REGISTRY", File().c_str(), 1);
        setenv("PELLION_SERVICE_MANAGER", "builtin", 1);
    }
    ~ScopedRegistry()
    {
        // No service started in the test outlives it, whatever the test did.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder + "/services", m_ignored)) {
            if (entry.path().extension() != ".pid")
                continue;
            long pid = 0;
            if (std::ifstream(entry.path()) >> pid && pid > 0)
                kill(static_cast<pid_t>(-pid), SIGKILL);
        }
        unsetenv("PELLION_REGISTRY");
        unsetenv("PELLION_SERVICE_MANAGER");
        std::filesystem::remove_all(m_folder, m_ignored);
    }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

    const std::string& Folder() const { return m_folder; }
    std::string File() const { return m_folder + "/registry.ini"; }

private:
    std::string m_folder;
    std::error_code m_ignored;
};
