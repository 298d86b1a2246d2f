/*
 * Implements the test helpers. ScriptedDialog answers Ask from a queue and records every call.
 * TestInstallation builds a throwaway installation in a temporary folder: its constructor saves
 * the two environment variables it overrides, points the registry file into the temporary root,
 * selects the built-in service manager and writes the install path. Its destructor kills leftover
 * service processes, restores the variables and deletes the root. The service helpers open a fresh
 * ServiceManager on each call and reach the same service name.
 */
#include "ToolTestSupport.h"

#include "platform/Registry.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace toolstest {

// Each question and caption is recorded before answering, so a test can still check them after the
// script runs out. With answers {false} and the default true, the first Ask returns false and
// every later one returns true.
bool ScriptedDialog::Ask(std::string_view question, std::string_view caption)
{
    questions.emplace_back(question);
    questionCaptions.emplace_back(caption);
    if (answers.empty())
        return m_defaultAnswer;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

TestInstallation::TestInstallation()
{
    for (const char* name : {"PELLION_REGISTRY", "PELLION_SERVICE_MANAGER"}) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, so the destructor unsets it again rather than
        // setting it to an empty string.
        m_savedEnvironment.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = testing::TempDir() + "pellion-tools-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern string itself becomes the
    // created folder's path.
    if (mkdtemp(pattern.data()))
        m_root = pattern;
    m_folder = m_root + "/install";
    std::filesystem::create_directories(m_folder);
    setenv("PELLION_REGISTRY", (m_root + "/etc/registry.ini").c_str(), 1);
    setenv("PELLION_SERVICE_MANAGER", "builtin", 1);
    EXPECT_TRUE(platform::WriteInstallPath(m_folder));
}

TestInstallation::~TestInstallation()
{
    // No stand-in service outlives its test (the one that ignores the stop control included).
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_root + "/etc/services", ignored)) {
        if (entry.path().extension() != ".pid")
            continue;
        long pid = 0;
        // A negative pid sends SIGKILL to the whole process group, which also reaches a child the
        // shell started. Files that hold no positive number are skipped.
        if (std::ifstream(entry.path()) >> pid && pid > 0)
            kill(static_cast<pid_t>(-pid), SIGKILL);
    }
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::filesystem::remove_all(m_root, ignored);
}

std::unique_ptr<platform::Service> TestInstallation::RegisterService(IgnoreStop ignore)
{
    platform::ServiceConfig config;
    config.displayName = "Pellion Pro";
    // The stubborn one says when its trap is set, so a test does not stop it before.
    config.commandLine = ignore == IgnoreStop::Yes
                             ? "/bin/sh -c \"trap '' TERM; touch " + m_root + "/ignoring; exec sleep 300\""
                             : "/bin/sleep 300";
    auto service = platform::ServiceManager::Open()->CreateService(tools::kServiceName, config);
    EXPECT_TRUE(service) << platform::GetServiceError();
    return service;
}

platform::ServiceState TestInstallation::ServiceState() const
{
    auto service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    platform::ServiceStatus status;
    EXPECT_TRUE(service && service->QueryStatus(status));
    return status.currentState;
}

void TestInstallation::StartService()
{
    auto service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
    ASSERT_TRUE(service);
    // Start is only called on a stopped service. The wait must then see Running within kFastWait,
    // and each ASSERT returns from this function at its first failure.
    if (tools::IsServiceStopped(*service)) {
        ASSERT_TRUE(service->Start()) << platform::FormatServiceError(platform::GetServiceError());
    }
    ASSERT_EQ(tools::WaitForServiceState(*service, platform::ServiceState::Running, kFastWait),
              tools::WaitResult::Reached);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace toolstest
