#include "tools/common/Dialog.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace tools {

TerminalDialog::TerminalDialog(std::ostream& out, AssumeYes assumeYes)
    : m_out(out), m_assumeYes(assumeYes), m_interactive(isatty(STDIN_FILENO) != 0)
{}

void TerminalDialog::Message(std::string_view text, std::string_view caption)
{
    if (!caption.empty())
        m_out << caption << ": ";
    m_out << text << "\n" << std::flush;
}

void TerminalDialog::Show(std::string_view text)
{
    m_out << text << "\n" << std::flush;
}

bool TerminalDialog::Ask(std::string_view question, std::string_view caption)
{
    if (!caption.empty())
        m_out << caption << ": ";
    m_out << question;
    if (m_assumeYes == AssumeYes::Yes) {
        m_out << " [Yes]\n" << std::flush;
        return true;
    }
    if (!m_interactive) {
        m_out << " [No: no terminal to ask; --yes answers Yes]\n" << std::flush;
        return false;
    }
    for (;;) {
        m_out << " (yes/no) " << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer))
            return false;
        if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES")
            return true;
        if (answer == "n" || answer == "N" || answer == "no" || answer == "No" || answer == "NO")
            return false;
    }
}

std::string TerminalDialog::Prompt(std::string_view label, std::string_view defaultValue, Echo echo)
{
    if (!m_interactive)
        return std::string(defaultValue);
    m_out << label;
    if (!defaultValue.empty() && echo == Echo::Yes)
        m_out << " [" << defaultValue << "]";
    m_out << ": " << std::flush;
    termios saved{};
    const bool hide = echo == Echo::No && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string answer;
    std::getline(std::cin, answer);
    if (hide) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        m_out << "\n";
    }
    return answer.empty() ? std::string(defaultValue) : answer;
}

} // namespace tools
