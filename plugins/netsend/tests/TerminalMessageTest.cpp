// Login records, the text a terminal receives, and writing it to a pseudo-terminal.
#include "TerminalFixture.h"

#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>

namespace {

using netsendtest::Record;

// Of the six records, only the two user sessions whose lines lie under /dev count. The login and
// dead-process entries drop out by type, and the relative path that climbs out and the absolute
// path drop out by line. The expected order is the order of the file.
TEST(LoginRecords, OnlyUserSessionsOnDevicesUnderDevCount)
{
    const std::string path = testing::TempDir() + "pellion-utmp-records";
    ASSERT_TRUE(netsendtest::WriteRecords(path, {
                                                    Record(LOGIN_PROCESS, "LOGIN", "tty1"),
                                                    Record(USER_PROCESS, "alice", "pts/3"),
                                                    Record(DEAD_PROCESS, "bob", "pts/4"),
                                                    Record(USER_PROCESS, "mallory", "../etc/passwd"),
                                                    Record(USER_PROCESS, "mallory", "/etc/passwd"),
                                                    Record(USER_PROCESS, "carol", "tty2"),
                                                }));
    const std::vector<netsend::Terminal> terminals = netsend::LoggedOnTerminals(path);
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].user + "@" + terminals[0].line, "alice@pts/3");
    EXPECT_EQ(terminals[1].user + "@" + terminals[1].line, "carol@tty2");
    // A file that cannot be opened yields no terminals rather than an error.
    EXPECT_TRUE(netsend::LoggedOnTerminals(path + ".missing").empty());
    std::filesystem::remove(path);
}

// Each row pairs a message with what the terminal must show after the banner.
TEST(TerminalText, ControlSequencesCannotReachTheTerminal)
{
    struct Row
    {
        const char* message;
        const char* shown;
    } rows[] = {
        {"plain", "plain\r\n"},
        {"one\ntwo\r\nthree\rfour", "one\r\ntwo\r\nthree\r\nfour\r\n"},
        {"\x1b[2J\x1b]0;title\a", "^[[2J^[]0;title^G\r\n"},
        {"del\x7f tab\t", "del^? tab\t\r\n"},
        {"csi \xC2\x9B"
         "31m",
         "csi ?31m\r\n"},
        {"broken \xFF\xC3", "broken ??\r\n"},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        const std::string text = netsend::FormatForTerminal("Alert on srv", 0, row.message);
        // The banner ends in a blank line, so the body starts four bytes past the first CRLF CRLF.
        const auto start = text.find("\r\n\r\n");
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(text.substr(start + 4), row.shown);
    }
    // Control characters in the banner's title are made visible too, and a newline there becomes a
    // blank, so the banner stays on one line.
    const std::string banner = netsend::FormatForTerminal("Evil\x1b[1m\nname", 0, "x");
    EXPECT_TRUE(banner.starts_with("\r\n\aMessage from Evil^[[1m name (")) << banner;
}

TEST(TerminalWrite, WholeTextReachesATerminalAndNothingElseIsWritten)
{
    netsendtest::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    // More than a terminal buffers: the writer waits while the reader takes it.
    const std::string text = netsend::FormatForTerminal("Alert on srv", 0, std::string(100000, 'x'));
    // Reading starts on another thread before the write, because 100000 bytes are more than the
    // terminal buffers and the write could not finish without a reader.
    auto received = std::async(std::launch::async, [&] { return terminal.Read(); });
    EXPECT_EQ(netsend::WriteToTerminal({"alice", terminal.Line()}, text), netsend::WriteResult::Written);
    // The reader must get the text byte for byte, which holds because the fixture made the
    // terminal raw.
    EXPECT_EQ(received.get(), text);

    // Each of these lines is refused without writing: a device that is no terminal, a name that
    // does not exist and a path that climbs out of /dev.
    EXPECT_EQ(netsend::WriteToTerminal({"alice", "null"}, text), netsend::WriteResult::NotATerminal);
    EXPECT_EQ(netsend::WriteToTerminal({"alice", "pellion-no-such-tty"}, text),
              netsend::WriteResult::NotATerminal);
    EXPECT_EQ(netsend::WriteToTerminal({"alice", "../tmp/x"}, text), netsend::WriteResult::NotATerminal);
}

} // namespace
