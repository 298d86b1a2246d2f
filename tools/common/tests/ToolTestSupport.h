#pragma once

// Shared by the administration programs' tests: a scripted dialog and a temporary installation
// (registry, InstallPath, built-in service manager) with a stand-in "PellionPro" service.

#include "platform/ServiceControl.h"
#include "tools/common/Dialog.h"
#include "tools/common/ServiceSupport.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace toolstest {

// Answers questions from a script (then with the default answer) and records everything.
class ScriptedDialog final : public tools::Dialog
{
public:
    explicit ScriptedDialog(bool defaultAnswer = true) : m_defaultAnswer(defaultAnswer) {}

    void Message(std::string_view text, std::string_view caption = {}) override
    {
        messages.emplace_back(text);
        captions.emplace_back(caption);
    }
    bool Ask(std::string_view question, std::string_view caption = {}) override;
    void Show(std::string_view text) override { shown.emplace_back(text); }
    void Summary(std::string_view text) override { summaries.emplace_back(text); }

    std::deque<bool> answers;
    std::vector<std::string> questions;
    std::vector<std::string> questionCaptions;
    std::vector<std::string> messages;
    std::vector<std::string> captions;
    std::vector<std::string> shown;
    std::vector<std::string> summaries;

private:
    bool m_defaultAnswer;
};

// Polls quickly: the stand-in service reacts at once.
inline constexpr tools::ServiceWait kFastWait{std::chrono::milliseconds(20), std::chrono::seconds(30)};

class TestInstallation
{
public:
    TestInstallation();
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    const std::string& Root() const { return m_root; }
    // The installation folder that InstallPath names.
    const std::string& Folder() const { return m_folder; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }

    // Registers "PellionPro" as a process that runs until stopped (or, with IgnoreStop::Yes, one
    // that ignores the stop control).
    enum class IgnoreStop
    {
        No,
        Yes,
    };
    std::unique_ptr<platform::Service> RegisterService(IgnoreStop ignore = IgnoreStop::No);
    platform::ServiceState ServiceState() const;
    // Starts the service unless it runs, and waits until it does.
    void StartService();

private:
    // Restored at the end, so installations can nest.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnvironment;
    std::string m_root;
    std::string m_folder;
};

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

} // namespace toolstest
