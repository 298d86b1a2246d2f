#pragma once

// What an administration program asks of the person at the machine: message boxes, Yes/No
// questions and lines of output (status boxes, pages). The programs' logic talks only to this
// interface, so tests drive it with scripted answers; TerminalDialog is the real one.

#include <iosfwd>
#include <string>
#include <string_view>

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
};

enum class AssumeYes
{
    No,
    Yes,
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
    TerminalDialog(std::ostream& out, AssumeYes assumeYes);

    void Message(std::string_view text, std::string_view caption = {}) override;
    bool Ask(std::string_view question, std::string_view caption = {}) override;
    void Show(std::string_view text) override;

    // Whether standard input is a terminal the program may prompt on.
    bool IsInteractive() const { return m_interactive; }
    // Asks for a field's value on the terminal; an empty answer keeps the default.
    std::string Prompt(std::string_view label, std::string_view defaultValue, Echo echo = Echo::Yes);

private:
    std::ostream& m_out;
    AssumeYes m_assumeYes;
    bool m_interactive;
};

} // namespace tools
