#pragma once

// A temporary installation folder for one test: the settings files live in it, and the registry
// file (with the machine key beside it) too, so nothing outside the folder is touched.

#include "platform/Profile.h"
#include "service/ServiceFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

class TempInstallation
{
public:
    TempInstallation()
    {
        std::string pattern = testing::TempDir() + "pellion-service-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_folder = pattern;
        setenv("PELLION_REGISTRY", (m_folder + "/registry.ini").c_str(), 1);
        m_files = service::ServiceFiles::InFolder(m_folder);
    }
    ~TempInstallation()
    {
        platform::FlushAllProfiles();
        unsetenv("PELLION_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TempInstallation(const TempInstallation&) = delete;
    TempInstallation& operator=(const TempInstallation&) = delete;

    const std::string& Folder() const { return m_folder; }
    const service::ServiceFiles& Files() const { return m_files; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    void WriteFile(const std::string& name, const std::string& text) const
    {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // What a settings file holds for a key, "<missing>" when it has none.
    static std::string Stored(const std::string& file, const std::string& section, const std::string& key)
    {
        return platform::ReadProfileValue(file, section, key).value_or("<missing>");
    }

private:
    std::string m_folder;
    service::ServiceFiles m_files;
};
