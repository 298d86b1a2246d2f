/*
 * Gives the net-send tests a raw pseudo-terminal and files of login records that can name it. The
 * code under test opens the slave side by its line name, and the test reads what arrives on the
 * master side. A test checks Ready before it uses Line. Read runs beside the writer so that the
 * terminal keeps draining while the writer fills it.
 */
#pragma once

// Terminals for the net-send tests: a pseudo-terminal whose other end the test reads, and login
// records that name it.

#include "TerminalMessage.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

namespace netsendtest {

class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        // openpty writes the slave's path, such as /dev/pts/3, into this buffer; on failure the
        // constructor returns at once, so m_line stays empty and Ready is false.
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        // Raw, so the test reads exactly the bytes written.
        termios settings{};
        tcgetattr(m_slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(m_slave, TCSANOW, &settings);
        // Dropping the first five characters turns /dev/pts/3 into pts/3, the form a login
        // record's line field holds and the form the tests hand to the writer.
        m_line = std::string(name).substr(5); // without "/dev/"
    }
    ~PseudoTerminal()
    {
        // Both descriptors start at -1, so after a failed openpty there is nothing to close.
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
    }
    bool Ready() const { return !m_line.empty(); }
    const std::string& Line() const { return m_line; }

    // What arrived until nothing more comes for a while.
    std::string Read(std::chrono::milliseconds quiet = std::chrono::milliseconds(500))
    {
        std::string text;
        for (;;) {
            pollfd waiting{m_master, POLLIN, 0};
            // Waits up to 30 s for the first bytes, then only for the quiet time between chunks;
            // with the default, 500 ms of silence ends the read. A poll timeout or error, end of
            // file or a read error each return whatever has arrived.
            const int timeout = text.empty() ? 30000 : static_cast<int>(quiet.count());
            if (poll(&waiting, 1, timeout) <= 0)
                return text;
            char buffer[4096];
            const ssize_t got = read(m_master, buffer, sizeof buffer);
            if (got <= 0)
                return text;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_line;
};

// Builds one record of the given type, user and line, with ut_pid 1 and every other field zeroed;
// strncpy leaves a field unterminated when the text fills it.
inline utmp Record(short type, const char* user, const std::string& line)
{
    utmp record{};
    record.ut_type = type;
    std::strncpy(record.ut_user, user, sizeof record.ut_user);
    std::strncpy(record.ut_line, line.c_str(), sizeof record.ut_line);
    record.ut_pid = 1;
    return record;
}

inline bool WriteRecords(const std::string& path, std::initializer_list<utmp> records)
{
    // Truncating makes the file hold exactly these records, as raw structs back to back; the
    // result is false if opening or any write failed.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const utmp& record : records)
        file.write(reinterpret_cast<const char*>(&record), sizeof record);
    return static_cast<bool>(file);
}

} // namespace netsendtest
