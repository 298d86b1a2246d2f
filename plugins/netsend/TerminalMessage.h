#pragma once

// Messages to the terminals of logged-on users, the way write(1) and wall(1) reach them: the
// login records name each session's terminal line, and the message is written to that device.
// No program is started and no shell ever sees the text.

#include <ctime>
#include <paths.h>
#include <string>
#include <vector>

namespace netsend {

inline constexpr const char* kLoginRecords = _PATH_UTMP;

struct Terminal
{
    std::string user;
    std::string line; // "pts/3", "tty1": the device under /dev
};

// The user sessions (USER_PROCESS records) of a login-records file, in file order; an unreadable
// file has none.
std::vector<Terminal> LoggedOnTerminals(const std::string& recordsPath);

// The text as a terminal shows it: a banner line, then the message with every line ending in CR LF.
// Control characters become ^X and C1 controls and broken UTF-8 become '?', so the text cannot
// move the cursor, change the terminal's settings or send it commands.
std::string FormatForTerminal(const std::string& sender, std::time_t when, const std::string& message);

enum class WriteResult
{
    Written,
    NotATerminal, // the line names no terminal device
    Refused,      // the terminal does not take messages (permissions)
    Failed,       // gone, or stuck: nothing taken within the time limit
};

// Writes the whole text to the terminal's device, waiting at most a few seconds for a terminal
// that is not reading.
WriteResult WriteToTerminal(const Terminal& terminal, const std::string& text);

} // namespace netsend
