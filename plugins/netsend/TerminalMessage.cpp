/*
 * Reads user sessions from a login-records file and writes a message straight to their terminal
 * devices. LoggedOnTerminals keeps only USER_PROCESS records that have a user name and a terminal
 * line that stays under /dev. FormatForTerminal escapes control bytes and broken UTF-8 through
 * Printable and DecodeUtf8, and it adds a timed banner. WriteToTerminal checks the line again,
 * opens the device without blocking, confirms that it is a character terminal, and writes the text
 * in pieces until all of it is taken or the time limit passes.
 */
#include "TerminalMessage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>

namespace netsend {

namespace {

// The limit applies to each terminal separately, so several stuck terminals in one run can each
// take up to the full limit.
constexpr int kWriteLimitMs = 3000;

std::string Field(const char* text, std::size_t size)
{
    // Login-record fields are fixed-size arrays that are not NUL-terminated when full, so strnlen
    // bounds the copy to the field.
    return std::string(text, strnlen(text, size));
}

// A terminal line names a device directly under /dev or in one of its folders ("pts/3"), never
// anything outside it.
bool IsSafeLine(const std::string& line)
{
    // Rejecting a leading '/' and any ".." keeps "/dev/" + line inside /dev. The NUL check matters
    // because a std::string can hold a NUL, at which the path call would cut the name.
    return !line.empty() && line.front() != '/' && line.find("..") == std::string::npos &&
           line.find('\0') == std::string::npos;
}

// Length of the UTF-8 sequence starting at text[i] and its code point; 0 when it is broken.
std::size_t DecodeUtf8(const std::string& text, std::size_t i, unsigned& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    std::size_t length = 0;
    // Only lead bytes C2 to F4 are accepted: C0 and C1 could only start overlong two-byte forms,
    // and F5 and above would exceed U+10FFFF.
    if (first >= 0xC2 && first < 0xE0)
        length = 2;
    else if (first >= 0xE0 && first < 0xF0)
        length = 3;
    else if (first >= 0xF0 && first < 0xF5)
        length = 4;
    if (length == 0 || i + length > text.size())
        return 0;
    // 0x7F >> length keeps the lead byte's payload bits. Example: "é" is C3 A9, so C3 & 0x1F =
    // 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9, with length 2.
    codePoint = first & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length, this gives the smallest code point each length may encode, so overlong
    // forms such as E0 80 80 fail, as do surrogates and values above U+10FFFF.
    const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < minimum[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

std::string Printable(const std::string& message)
{
    std::string text;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(message[i]);
        // Any lone CR, lone LF or CR LF pair becomes exactly one CR LF; for a CR followed by LF,
        // the LF is skipped so that the pair does not give two line breaks.
        if (c == '\r' || c == '\n') {
            text += "\r\n";
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
        } else if (c == '\t') {
            text += '\t';
        } else if (c < 0x20) {
            // Caret notation adds 0x40: ESC (0x1B) becomes "^[" and BEL (0x07) becomes "^G".
            text += {'^', static_cast<char>(c + 0x40)};
        } else if (c == 0x7F) {
            text += "^?";
        } else if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            unsigned codePoint = 0;
            const std::size_t length = DecodeUtf8(message, i, codePoint);
            if (length == 0) {
                // A broken sequence replaces only its first byte with '?'; the loop then looks at
                // the next byte on its own.
                text += '?';
                continue;
            }
            // Code points below U+00A0 that reach this branch are the C1 controls U+0080 to
            // U+009F. Example: C2 85 decodes to 0x85 and becomes '?'.
            if (codePoint < 0xA0)
                text += '?';
            else
                text.append(message, i, length);
            i += length - 1;
        }
    }
    return text;
}

} // namespace

std::vector<Terminal> LoggedOnTerminals(const std::string& recordsPath)
{
    std::vector<Terminal> terminals;
    const int fd = open(recordsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return terminals;
    utmp record{};
    // Records have a fixed size, and a short or failed read ends the scan, so a truncated last
    // record is ignored.
    while (read(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
        if (record.ut_type != USER_PROCESS)
            continue;
        Terminal terminal{Field(record.ut_user, sizeof record.ut_user),
                          Field(record.ut_line, sizeof record.ut_line)};
        // Sessions without a user, or with a line that could leave /dev, are left out.
        if (!terminal.user.empty() && IsSafeLine(terminal.line))
            terminals.push_back(std::move(terminal));
    }
    close(fd);
    return terminals;
}

std::string FormatForTerminal(const std::string& sender, std::time_t when, const std::string& message)
{
    std::tm local{};
    // Local hour and minute for the banner; a 16-byte buffer holds "HH:MM" with room to spare.
    localtime_r(&when, &local);
    char time[16] = {};
    std::strftime(time, sizeof time, "%H:%M", &local);
    std::string banner = Printable(sender);
    // Line breaks in the sender become spaces so that the banner stays on one line. Searching
    // again from the same position works because the replacement is a single space.
    for (auto at = banner.find("\r\n"); at != std::string::npos; at = banner.find("\r\n", at))
        banner.replace(at, 2, " ");
    // The text opens with CR LF and a BEL, a blank line separates the banner from the message, and
    // the text always ends with CR LF.
    std::string text = "\r\n\aMessage from " + banner + " (" + time + "):\r\n\r\n" + Printable(message);
    if (!text.ends_with("\r\n"))
        text += "\r\n";
    return text;
}

WriteResult WriteToTerminal(const Terminal& terminal, const std::string& text)
{
    // The line is checked again because callers may pass any Terminal, not only those from
    // LoggedOnTerminals.
    if (!IsSafeLine(terminal.line))
        return WriteResult::NotATerminal;
    const std::string device = "/dev/" + terminal.line;
    // O_NOCTTY keeps the device from becoming the process's controlling terminal. O_NONBLOCK makes
    // a terminal that is not reading return EAGAIN instead of blocking, and O_NOFOLLOW makes a
    // symbolic link fail with ELOOP.
    const int fd = open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM   ? WriteResult::Refused
               : errno == ENOENT || errno == ELOOP ? WriteResult::NotATerminal
                                                   : WriteResult::Failed;
    struct stat info
    {
    };
    // Only a character device that isatty accepts is written to, so a regular file placed under
    // /dev gives NotATerminal.
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !isatty(fd)) {
        close(fd);
        return WriteResult::NotATerminal;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteLimitMs);
    std::size_t offset = 0;
    WriteResult result = WriteResult::Written;
    while (offset < text.size()) {
        const ssize_t written = write(fd, text.data() + offset, text.size() - offset);
        if (written > 0) {
            offset += static_cast<std::size_t>(written);
            continue;
        }
        // An interrupted write is retried at once. Only EAGAIN with time left waits, polling for
        // writability for the remaining milliseconds; a zero-byte write, any other error, or an
        // expired deadline gives Failed.
        if (written < 0 && errno == EINTR)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (written < 0 && errno == EAGAIN && left > 0) {
            pollfd waiting{fd, POLLOUT, 0};
            poll(&waiting, 1, static_cast<int>(left));
            continue;
        }
        result = WriteResult::Failed;
        break;
    }
    close(fd);
    return result;
}

} // namespace netsend
