#pragma once

// What an administration program asks of the person at the machine: message boxes, Yes/No
// questions and lines of output (status boxes, pages). The programs' logic talks only to this
// interface, so tests drive it with scripted answers; TerminalDialog is the real one.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

class Dialog
{
public:
    virtual ~Dialog() = default;
    // A message box, its text exactly as given, with the box's caption when it has one.
    virtual void Message(std::string_view text, std::string_view caption = {}) = 0;
    // A Yes/No question, with the box's caption when it has one; true for Yes.
    virtual bool Ask(std::string_view question, std::string_view caption = {}) = 0;
    // A line of a status box or page.
    virtual void Show(std::string_view text) = 0;
    // The one line that ends a successful change: what now holds.
    virtual void Summary(std::string_view text) = 0;
    // How far long work has come; shown on a terminal only, each line replacing the last.
    virtual void Progress(std::string_view) {}
};

enum class AssumeYes
{
    No,
    Yes,
};

enum class Quiet
{
    No,
    Yes, // pages, status lines and summaries are left out; messages and questions stay
};

enum class Echo
{
    No,
    Yes,
};

// Message boxes and pages go to the output stream. Questions: --yes answers Yes; otherwise they
// are asked on the terminal, and without a terminal the answer is No.
class TerminalDialog final : public Dialog
{
public:
    TerminalDialog(std::ostream& out, AssumeYes assumeYes, Quiet quiet = Quiet::No);

    void Message(std::string_view text, std::string_view caption = {}) override;
    bool Ask(std::string_view question, std::string_view caption = {}) override;
    void Show(std::string_view text) override;
    void Summary(std::string_view text) override;

    // Whether standard input is a terminal the program may prompt on.
    bool IsInteractive() const { return m_interactive; }
    // Asks for a field's value on the terminal; an empty answer keeps the default.
    std::string Prompt(std::string_view label, std::string_view defaultValue, Echo echo = Echo::Yes);
    // The same, but nullopt when the input ends (Ctrl-D): the caller cancels.
    std::optional<std::string> PromptOrCancel(std::string_view label, std::string_view defaultValue,
                                              Echo echo = Echo::Yes);
    // A Yes/No field with a default; asked again until the answer is one of them; nullopt on Ctrl-D.
    std::optional<bool> AskOrCancel(std::string_view question, bool defaultAnswer);
    // A choice among names; asked again until the answer is one of them; nullopt on Ctrl-D.
    std::optional<std::string> ChooseOrCancel(std::string_view label, const std::vector<std::string>& choices,
                                              std::string_view defaultChoice);
    // A progress line that rewrites itself on a terminal; nothing otherwise.
    void Progress(std::string_view text) override;

private:
    std::ostream& m_out;
    AssumeYes m_assumeYes;
    Quiet m_quiet;
    bool m_interactive;
    bool m_progressShown = false;
};

} // namespace tools
