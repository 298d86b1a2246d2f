/*
 * Terminal implementation of Dialog: output goes to the given stream and answers are read from
 * std::cin. Whether prompting is possible is fixed at construction by checking that standard input
 * is a terminal. Progress draws a self-overwriting line only when the stream is std::cout on a
 * terminal, and records it in m_progressShown so Message and Show can blank it before printing a
 * full line. The OrCancel prompts all go through PromptOrCancel, which returns the default without
 * a terminal and nullopt at end of input. Ask honours --yes before reading anything.
 */
#include "tools/common/Dialog.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace tools {

namespace {

bool IsYes(const std::string& answer)
{
    // Exact matches only, with no trimming: "y " or "yEs" is neither yes nor no.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

bool IsNo(const std::string& answer)
{
    return answer == "n" || answer == "N" || answer == "no" || answer == "No" || answer == "NO";
}

} // namespace

TerminalDialog::TerminalDialog(std::ostream& out, AssumeYes assumeYes, Quiet quiet)
    : m_out(out), m_assumeYes(assumeYes), m_quiet(quiet), m_interactive(isatty(STDIN_FILENO) != 0)
{}

void TerminalDialog::Summary(std::string_view text)
{
    if (m_quiet == Quiet::No)
        m_out << text << "\n" << std::flush;
}

void TerminalDialog::Progress(std::string_view text)
{
    // Skips quiet runs, any stream but std::cout, and a redirected stdout, so captured output gets
    // no carriage returns or escape sequences.
    if (m_quiet == Quiet::Yes || &m_out != &std::cout || isatty(STDOUT_FILENO) == 0)
        return;
    // Rewrites its own line; the next line of output starts on a clean one.
    m_out << "\r" << text << "\x1b[K" << std::flush;
    // An empty text clears the line and marks nothing as shown.
    m_progressShown = !text.empty();
}

void TerminalDialog::Message(std::string_view text, std::string_view caption)
{
    // Messages are printed even in a quiet run; only a pending progress line is cleared first.
    if (m_progressShown)
        Progress("");
    if (!caption.empty())
        m_out << caption << ": ";
    m_out << text << "\n" << std::flush;
}

void TerminalDialog::Show(std::string_view text)
{
    if (m_progressShown)
        Progress("");
    if (m_quiet == Quiet::No)
        m_out << text << "\n" << std::flush;
}

bool TerminalDialog::Ask(std::string_view question, std::string_view caption)
{
    if (!caption.empty())
        m_out << caption << ": ";
    m_out << question;
    if (m_assumeYes == AssumeYes::Yes) {
        // With --yes the question is still printed, followed by the answer it was given.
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
        // End of input counts as No.
        if (!std::getline(std::cin, answer)) {
            m_out << "\n" << std::flush;
            return false;
        }
        if (IsYes(answer))
            return true;
        if (IsNo(answer))
            return false;
        // No newline here: the next " (yes/no) " prompt follows on the same line.
        m_out << "Please answer yes or no." << std::flush;
    }
}

std::optional<bool> TerminalDialog::AskOrCancel(std::string_view question, bool defaultAnswer)
{
    for (;;) {
        // The default goes in as the text "yes" or "no", so an empty answer becomes that word and
        // passes IsYes or IsNo; without a terminal the default returns on the first pass.
        const auto answer = PromptOrCancel(std::string(question) + " (yes/no)", defaultAnswer ? "yes" : "no");
        if (!answer)
            return std::nullopt;
        if (IsYes(*answer))
            return true;
        if (IsNo(*answer))
            return false;
        m_out << "Please answer yes or no.\n" << std::flush;
    }
}

std::optional<std::string> TerminalDialog::ChooseOrCancel(std::string_view label,
                                                          const std::vector<std::string>& choices,
                                                          std::string_view defaultChoice)
{
    std::string list;
    for (const auto& choice : choices)
        list += (list.empty() ? "" : ", ") + choice;
    for (;;) {
        const auto answer = PromptOrCancel(std::string(label) + " (" + list + ")", defaultChoice);
        if (!answer)
            return std::nullopt;
        for (const auto& choice : choices) {
            // Matching is exact and case-sensitive.
            if (*answer == choice)
                return choice;
        }
        m_out << "Please answer one of: " << list << ".\n" << std::flush;
    }
}

std::string TerminalDialog::Prompt(std::string_view label, std::string_view defaultValue, Echo echo)
{
    // End of input falls back to the default instead of cancelling.
    return PromptOrCancel(label, defaultValue, echo).value_or(std::string(defaultValue));
}

std::optional<std::string> TerminalDialog::PromptOrCancel(std::string_view label,
                                                          std::string_view defaultValue, Echo echo)
{
    if (!m_interactive)
        return std::string(defaultValue);
    // Echo goes off before the prompt shows, and without flushing: an answer typed or pasted as soon as
    // the prompt appears must be neither echoed nor thrown away.
    termios saved{};
    // Echo is hidden only if the terminal settings could be read, so they can be restored
    // afterwards.
    const bool hide = echo == Echo::No && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    m_out << label;
    // A default is never shown for hidden input.
    if (!defaultValue.empty() && echo == Echo::Yes)
        m_out << " [" << defaultValue << "]";
    m_out << ": " << std::flush;
    std::string answer;
    const bool ended = !std::getline(std::cin, answer);
    if (hide) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter of a hidden answer was not echoed, so the newline is written here.
        m_out << "\n";
    }
    if (ended) {
        if (!hide)
            m_out << "\n" << std::flush;
        return std::nullopt;
    }
    // An empty answer takes the default.
    return answer.empty() ? std::string(defaultValue) : answer;
}

} // namespace tools
