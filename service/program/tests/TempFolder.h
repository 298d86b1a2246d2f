#pragma once

// A temporary folder for one test, removed with everything in it. With Registry::Private the
// registry file (and so the machine key and the built-in service manager's records) lives inside
// it while the object lives, and the built-in service manager is forced.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

class TempFolder
{
public:
    enum class Registry
    {
        Shared,
        Private,
    };

    explicit TempFolder(Registry registry = Registry::Private)
        : m_privateRegistry(registry == Registry::Private)
    {
        std::string pattern = testing::TempDir() + "pellion-lifecycle-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_folder = pattern;
        if (m_privateRegistry) {
            std::filesystem::create_directory(m_folder + "/registry");
            setenv("PELLION_REGISTRY", (m_folder + "/registry/registry.ini").c_str(), 1);
            setenv("PELLION_SERVICE_MANAGER", "builtin", 1);
        }
    }
    ~TempFolder()
    {
        if (m_privateRegistry) {
            unsetenv("PELLION_REGISTRY");
            unsetenv("PELLION_SERVICE_MANAGER");
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_folder; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(File(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }

private:
    std::string m_folder;
    bool m_privateRegistry;
};
