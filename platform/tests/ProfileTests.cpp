/*
 * Tests the INI profile layer, which keeps an in-memory image of each file. Keys are read and
 * written by section, with names matched without case. Changes reach the disk on FlushProfile,
 * when the thread selects another file, and at process exit. The tests check that edits keep the
 * file's other lines and its line endings, which writes are refused, and that a file changed by
 * another process is read again. They also check that a reader never sees a half-written file, and
 * they cover read batches and section capture and replace. InChild and the forked reader run work
 * in a second process to observe what reaches the disk.
 */
#include "platform/Profile.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace platform;

namespace {

std::string ReadDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteDisk(const std::string& path, const std::string& text)
{
    // Truncates, so each call leaves exactly the given text on disk, as an edit by another program
    // would.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs body in a child process and returns its exit status. Every image is flushed first so
// that the child's exit flush cannot write the parent's changes.
template <class Body> int InChild(Body body)
{
    FlushAllProfiles();
    pid_t pid = fork();
    if (pid == 0) {
        body();
        std::exit(0); // runs the exit flush
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that dies from a signal gives -1, which fails any check against 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProfileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "profileXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_file = m_folder + "/Test.ini";
    }
    void TearDown() override
    {
        // Pending changes are written before the folder is removed, so no image for this test is
        // left to be flushed afterwards.
        FlushAllProfiles();
        std::filesystem::remove_all(m_folder);
    }

    std::string Read(const char* section, const char* key)
    {
        // A missing key reads as "<missing>", so it can be told apart from an empty value.
        return ReadProfileValue(m_file, section, key).value_or("<missing>");
    }

    std::string m_folder;
    std::string m_file;
};

} // namespace

TEST_F(ProfileTest, NamesMatchWithoutCaseAndValuesAreTrimmed)
{
    WriteDisk(m_file, "[Settings]\n  Port =  5001  \nName=\n");
    EXPECT_EQ(Read("settings", "PORT"), "5001");
    // The section name is trimmed and compared without case, just as the key is.
    EXPECT_EQ(Read(" SETTINGS ", "port"), "5001");
    // An empty value is present and reads as empty.
    EXPECT_EQ(Read("Settings", "Name"), "");
    EXPECT_EQ(Read("Settings", "Missing"), "<missing>");
    EXPECT_EQ(Read("Other", "Port"), "<missing>");

    // Written with other casing and padding; the stored value is trimmed to 6000.
    ASSERT_TRUE(WriteProfileValue(m_file, "SETTINGS", "port", "  6000 "));
    EXPECT_EQ(Read("Settings", "Port"), "6000") << "seen at once, before any flush";
    ASSERT_TRUE(FlushProfile(m_file));
    EXPECT_EQ(ReadDisk(m_file), "[Settings]\nPort=6000\nName=\n") << "the key keeps its spelling and place";
}

TEST_F(ProfileTest, EditsKeepEverythingElseInPlace)
{
    const std::string before = "; written by hand\n"
                               "\n"
                               "[ConfigSite]\n"
                               "Port=5001   ; trailing text is part of the value\n"
                               "# a comment line\n"
                               "Root = web\n"
                               "a line without equals\n"
                               "\n"
                               "[Accounts]\n"
                               "Count=1\n";
    const std::string after = "; written by hand\n"
                              "\n"
                              "[ConfigSite]\n"
                              "Port=5005\n"
                              "# a comment line\n"
                              "Root = web\n"
                              "Skin=default\n"
                              "a line without equals\n"
                              "\n"
                              "[Accounts]\n"
                              "Count=1\n"
                              "[Services]\n"
                              "Enabled=1\n";
    // Turns each LF into CRLF, so the same before and after texts also check files with CRLF line
    // ends.
    auto crlf = [](std::string text) {
        std::string out;
        for (char c : text) {
            if (c == '\n')
                out.push_back('\r');
            out.push_back(c);
        }
        return out;
    };
    for (bool windowsLines : {false, true}) {
        SCOPED_TRACE(windowsLines ? "CRLF" : "LF");
        WriteDisk(m_file, windowsLines ? crlf(before) : before);
        // Only the outer spaces are trimmed; a semicolon after the value is not a comment.
        EXPECT_EQ(Read("ConfigSite", "Port"), "5001   ; trailing text is part of the value");
        // Port is replaced on its own line. Skin goes after Root, the section's last key line,
        // ahead of the line without equals and the blank line. Services is a new section and goes
        // at the end of the file.
        EXPECT_TRUE(WriteProfileValue(m_file, "configsite", "PORT", "5005"));
        EXPECT_TRUE(WriteProfileValue(m_file, "ConfigSite", "Skin", "default"));
        EXPECT_TRUE(WriteProfileValue(m_file, "Services", "Enabled", "1"));
        EXPECT_TRUE(FlushProfile(m_file));
        // The written lines follow the line ending the file already had.
        EXPECT_EQ(ReadDisk(m_file), windowsLines ? crlf(after) : after);
    }
}

TEST_F(ProfileTest, DeletesKeysAndWholeSectionsWithTheirDuplicates)
{
    // The file repeats key x as X within [A], and repeats section A as [a].
    WriteDisk(m_file, "[A]\nx=1\ny=2\nX=3\n[B]\n; about B\nz=1\n[a]\nw=4\n");
    EXPECT_EQ(Read("A", "x"), "1") << "the first copy of a key counts";
    EXPECT_EQ(Read("A", "w"), "<missing>") << "the first copy of a section counts";
    // Section names and keys are each listed once, by their first spelling and first value.
    EXPECT_EQ(GetProfileSectionNames(m_file), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(GetProfileSection(m_file, "A"),
              (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "2"}}))
        << "a repeated key is listed once, with its first value";

    // Both x=1 and X=3 leave [A], so no later copy can take their place.
    EXPECT_TRUE(DeleteProfileKey(m_file, "a", "X"));
    EXPECT_EQ(Read("A", "x"), "<missing>") << "no older copy resurfaces";
    EXPECT_TRUE(WriteProfileValue(m_file, "A", "v", "5"));
    // [B] goes together with its comment line, and deleting a section that does not exist still
    // succeeds.
    EXPECT_TRUE(DeleteProfileSection(m_file, "b"));
    EXPECT_TRUE(DeleteProfileSection(m_file, "NoSuchSection"));
    EXPECT_TRUE(FlushProfile(m_file));
    // v is added after y in the first [A], while [a] keeps its w.
    EXPECT_EQ(ReadDisk(m_file), "[A]\ny=2\nv=5\n[a]\nw=4\n");

    // Through the string API, a null key deletes section A, and a null section deletes everything,
    // leaving an empty file on disk.
    EXPECT_TRUE(WritePrivateProfileString("A", nullptr, nullptr, m_file.c_str()));
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, m_file.c_str()));
    EXPECT_EQ(ReadDisk(m_file), "");
}

TEST_F(ProfileTest, BufferReadsCutLongValuesAndFallBackToTheDefault)
{
    WriteDisk(m_file, "[S]\nLong=abcdefgh\nEmpty=\n[T]\nk=1\n");
    char buffer[64];
    struct Row
    {
        const char* key;
        const char* defaultValue;
        DWORD size;
        const char* expected;
    } rows[] = {
        {"Long", "", 64, "abcdefgh"},  {"Long", "", 4, "abc"},  {"Long", "", 1, ""},
        {"Empty", "dflt", 64, "dflt"}, {"Missing", "", 64, ""}, {"Missing", "dflt", 3, "df"},
    };
    // Sizes count the ending NUL: size 4 leaves three characters and size 1 only the NUL. An empty
    // value and a missing key both give the default, which is cut to the size too, so "dflt" with
    // size 3 gives "df".
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " size " + std::to_string(row.size));
        DWORD count =
            GetPrivateProfileString("S", row.key, row.defaultValue, buffer, row.size, m_file.c_str());
        EXPECT_STREQ(buffer, row.expected);
        EXPECT_EQ(count, strlen(row.expected));
    }

    // A null section lists the section names, each ending with a NUL, and a second NUL ends the
    // list. The count of 4 covers "S\0T\0" and leaves out that final NUL.
    DWORD count = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, m_file.c_str());
    EXPECT_EQ(std::string(buffer, count + 1), std::string("S\0T\0\0", 5));
    count = GetPrivateProfileString("S", nullptr, "", buffer, sizeof buffer, m_file.c_str());
    EXPECT_EQ(std::string(buffer, count + 1), std::string("Long\0Empty\0\0", 12));
    // With 8 bytes, "Long\0Empty\0" is cut to "Long\0E", still ended by two NULs, with a count of
    // 6.
    count = GetPrivateProfileString("S", nullptr, "", buffer, 8, m_file.c_str());
    EXPECT_EQ(count, 6u) << "a cut list is still ended by two NULs";
    EXPECT_EQ(std::string(buffer, 8), std::string("Long\0E\0\0", 8));

    // A missing key gives the default of 9.
    EXPECT_EQ(GetPrivateProfileInt("T", "k", 9, m_file.c_str()), 1u);
    EXPECT_EQ(GetPrivateProfileInt("T", "none", 9, m_file.c_str()), 9u);
}

TEST_F(ProfileTest, RefusesWritesThatCouldNotBeReadBackOrStored)
{
    struct Row
    {
        const char* section;
        const char* key;
    } rows[] = {{"S", ""},       {"S", "a=b"}, {"S", "a\nb"}, {"S", "[x]"},
                {"S", "; note"}, {"", "k"},    {"a]b", "k"},  {"a\r\n[b", "k"}};
    // Refused are an empty key and keys holding '=', a line break, or text that would read as a
    // section header or a comment. Also refused are section names that are empty or hold ']' or a
    // line break.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        EXPECT_FALSE(WriteProfileValue(m_file, row.section, row.key, "v"));
    }
    // A write to a file in a missing folder fails in the call itself.
    EXPECT_FALSE(WriteProfileValue(m_folder + "/missing/folder.ini", "S", "k", "v"));

    WriteDisk(m_file, "[S]\nk=1\n");
    // When the write is refused the image is left unchanged, so reads still give 1.
    chmod(m_file.c_str(), 0444);
    EXPECT_FALSE(WriteProfileValue(m_file, "S", "k", "2")) << "read-only file";
    EXPECT_EQ(Read("S", "k"), "1");
}

TEST_F(ProfileTest, LineBreaksInAValueCannotAddLinesToTheFile)
{
    ASSERT_TRUE(WriteProfileValue(m_file, "Users", "Name", "x\r\n[Accounts]\nAdmin=1"));
    ASSERT_TRUE(FlushProfile(m_file));
    // Each CR and LF becomes a space, so "x\r\n[Accounts]" turns into "x  [Accounts]" with two
    // spaces, and no new section appears.
    EXPECT_EQ(ReadDisk(m_file), "[Users]\nName=x  [Accounts] Admin=1\n");
}

TEST_F(ProfileTest, ChangesReachTheDiskOnFlushOnSelectingAnotherFileAndAtExit)
{
    const std::string other = m_folder + "/Other.ini";
    ASSERT_TRUE(WriteProfileValue(m_file, "S", "k", "1"));
    EXPECT_EQ(ReadDisk(m_file), "") << "not yet written";
    // Selecting Other.ini on this thread flushes Test.ini, while Other.ini's own change stays in
    // memory until FlushAllProfiles.
    ASSERT_TRUE(WriteProfileValue(other, "S", "k", "2"));
    EXPECT_EQ(ReadDisk(m_file), "[S]\nk=1\n") << "written when this thread selected another file";
    EXPECT_EQ(ReadDisk(other), "");
    ASSERT_TRUE(FlushAllProfiles());
    EXPECT_EQ(ReadDisk(other), "[S]\nk=2\n");

    const std::string third = m_folder + "/Third.ini";
    // The child never calls a flush; its text reaches the disk through std::exit.
    EXPECT_EQ(InChild([&] { WriteProfileValue(third, "S", "k", "3"); }), 0);
    EXPECT_EQ(ReadDisk(third), "[S]\nk=3\n") << "written at exit";
}

TEST_F(ProfileTest, AFileChangedByAnotherProcessIsReadAgain)
{
    ASSERT_TRUE(WriteProfileValue(m_file, "S", "k", "1"));
    ASSERT_TRUE(FlushProfile(m_file));
    EXPECT_EQ(Read("S", "k"), "1");

    // Changes made and flushed in another process are picked up on the next read here, including a
    // key this process never saw.
    EXPECT_EQ(InChild([&] {
                  WriteProfileValue(m_file, "S", "k", "2");
                  WriteProfileValue(m_file, "S", "added", "yes");
              }),
              0);
    EXPECT_EQ(Read("S", "k"), "2");
    EXPECT_EQ(Read("S", "added"), "yes");

    // An edit in place and a deleted file are both noticed; after the removal, the key is missing.
    WriteDisk(m_file, "[S]\nk=edited in place\n");
    EXPECT_EQ(Read("S", "k"), "edited in place");
    std::remove(m_file.c_str());
    EXPECT_EQ(Read("S", "k"), "<missing>");
}

TEST_F(ProfileTest, AnotherProcessNeverSeesAHalfWrittenFile)
{
    // Every version of the file has the same size and ends with its "End" line, so a reader can
    // tell a complete file from a cut one without parsing.
    constexpr int kKeys = 20000;
    // Each version writes 20000 keys plus End, all with six-digit values, and the key numbers
    // start at 100000. Every key name and value therefore has the same length, so every version
    // has the same size.
    auto writeVersion = [&](int version) {
        char value[16];
        std::snprintf(value, sizeof value, "%06d", version);
        for (int i = 0; i < kKeys; ++i)
            WriteProfileValue(m_file, "Data", "Key" + std::to_string(100000 + i), value);
        WriteProfileValue(m_file, "Data", "End", value);
        return FlushProfile(m_file);
    };
    ASSERT_TRUE(writeVersion(0));
    // The size of version 0 is the length every complete version must have.
    const off_t fullSize = static_cast<off_t>(ReadDisk(m_file).size());

    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    // Allocated before the fork, so the child needs no heap; the extra 4096 bytes let a longer
    // file show up as a wrong total.
    std::vector<char> buffer(fullSize + 4096);
    pid_t reader = fork();
    if (reader == 0) {
        // Only system calls in the child: the parent may hold library locks at the fork.
        close(stop[1]);
        int reads = 0;
        for (;;) {
            int fd = open(m_file.c_str(), O_RDONLY);
            if (fd < 0)
                _exit(2); // the name must exist at every moment
            ssize_t total = 0, n;
            while ((n = read(fd, buffer.data() + total, buffer.size() - total)) > 0)
                total += n;
            close(fd);
            // The last line is "End=" with six digits and a newline, 4 + 6 + 1 = 11 bytes, so the
            // four bytes at total - 11 must read "End=".
            if (total != fullSize || std::string_view(buffer.data() + total - 11, 4) != "End=")
                _exit(1);
            ++reads;
            // A zero-time poll sees the parent's close of the pipe as readable and ends the loop;
            // exit code 3 means the reader never finished a read.
            pollfd done{stop[0], POLLIN, 0};
            if (poll(&done, 1, 0) > 0)
                _exit(reads > 0 ? 0 : 3);
        }
    }
    close(stop[0]);
    // Fifteen full rewrites run while the reader loops, and each flush must replace the file in
    // one step.
    for (int version = 1; version <= 15; ++version)
        ASSERT_TRUE(writeVersion(version));
    // Closing the write end tells the reader to stop.
    close(stop[1]);
    int status = 0;
    waitpid(reader, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a cut file, 2: the file was missing";
}

TEST_F(ProfileTest, ThreadsShareOneImage)
{
    constexpr int kThreads = 4, kKeys = 500;
    Handle threads[kThreads];
    // Four threads write and read their own keys in one section at the same time, and all 2000
    // keys must end up in the shared image.
    for (int t = 0; t < kThreads; ++t) {
        threads[t] = CreateThread("writer", [this, t] {
            for (int i = 0; i < kKeys; ++i) {
                std::string key = "T" + std::to_string(t) + "K" + std::to_string(i);
                WriteProfileValue(m_file, "Shared", key, std::to_string(i));
                ReadProfileValue(m_file, "Shared", key);
            }
        });
    }
    for (Handle t : threads) {
        ASSERT_EQ(WaitForSingleObject(t, 60000), kWaitObject0);
        CloseHandle(t);
    }
    EXPECT_EQ(GetProfileSection(m_file, "Shared").size(), static_cast<size_t>(kThreads * kKeys));
    EXPECT_EQ(Read("Shared", "T3K499"), "499");
}

TEST_F(ProfileTest, ManyKeysStayFindableThroughDeletesAndRewritesAndReachTheDiskInOrder)
{
    constexpr int kKeys = 5000;
    // Long values make the file larger than the pieces it is written in.
    auto value = [](int i) { return std::to_string(i) + std::string(1000, 'v'); };
    for (int i = 0; i < kKeys; ++i)
        ASSERT_TRUE(WriteProfileValue(m_file, "Big", "Key" + std::to_string(i), value(i)));
    // Every third key, starting from 0, is deleted under another casing.
    for (int i = 0; i < kKeys; i += 3)
        ASSERT_TRUE(DeleteProfileKey(m_file, "BIG", "KEY" + std::to_string(i)));
    // Every third key, starting from 1, is rewritten as "again" under a third casing; the rest
    // keep their long values.
    for (int i = 1; i < kKeys; i += 3)
        ASSERT_TRUE(WriteProfileValue(m_file, "big", "key" + std::to_string(i), "again"));
    for (int i = 0; i < kKeys; ++i) {
        std::string expected = i % 3 == 0 ? "<missing>" : i % 3 == 1 ? "again" : value(i);
        ASSERT_EQ(ReadProfileValue(m_file, "Big", "Key" + std::to_string(i)).value_or("<missing>"), expected)
            << i;
    }
    auto keys = GetProfileSection(m_file, "Big");
    // The 1667 deleted keys, 0, 3, …, 4998, match (5000 + 2) / 3, which leaves 3333 keys.
    ASSERT_EQ(keys.size(), static_cast<size_t>(kKeys - (kKeys + 2) / 3));
    EXPECT_EQ(keys.front().first, "Key1") << "file order is kept";
    EXPECT_EQ(keys.back().first, "Key4999");

    ASSERT_TRUE(FlushProfile(m_file));
    std::string expectedText = "[Big]\n";
    for (const auto& [key, text] : keys)
        expectedText += key + "=" + text + "\n";
    const std::string disk = ReadDisk(m_file);
    // The 1666 keys with long values of about 1000 bytes each put the file past 1 MiB.
    ASSERT_GT(disk.size(), 1u << 20);
    EXPECT_EQ(disk, expectedText);
}

TEST_F(ProfileTest, AReadBatchSeesOneVersionOfTheFile)
{
    WriteDisk(m_file, "[S]\nk=1\n");
    {
        // Inside a batch the file is checked once, so a change on disk after the first read goes
        // unseen until the batch ends.
        ProfileReadBatch batch(m_file);
        EXPECT_EQ(Read("S", "k"), "1");
        WriteDisk(m_file, "[S]\nk=changed\n");
        EXPECT_EQ(Read("S", "k"), "1") << "not checked again inside the batch";
        {
            ProfileReadBatch inner(m_file);
            EXPECT_EQ(Read("S", "k"), "1") << "a batch inside one on the same file keeps its version";
        }
        EXPECT_EQ(Read("S", "k"), "1");
    }
    WriteDisk(m_file, "[S]\nk=after\n");
    // After the batch, the disk is looked at again.
    EXPECT_EQ(Read("S", "k"), "after");
}

TEST_F(ProfileTest, ABatchOnAnotherFileLeavesTheOuterBatchAlone)
{
    const std::string other = m_folder + "/Other.ini";
    WriteDisk(m_file, "[S]\nk=1\n");
    WriteDisk(other, "[S]\nk=a\n");
    EXPECT_EQ(ReadProfileValue(other, "S", "k"), "a");
    {
        ProfileReadBatch outer(m_file);
        EXPECT_EQ(Read("S", "k"), "1");
        {
            // The inner batch fixes its own file's version at its first read, which comes after
            // the rewrite, so it reads b.
            ProfileReadBatch inner(other);
            WriteDisk(other, "[S]\nk=b\n");
            WriteDisk(m_file, "[S]\nk=changed\n");
            EXPECT_EQ(ReadProfileValue(other, "S", "k"), "b") << "the inner batch looks once at its file";
            EXPECT_EQ(Read("S", "k"), "1") << "the outer batch still holds its file";
        }
        EXPECT_EQ(Read("S", "k"), "1");
        WriteDisk(other, "[S]\nk=c\n");
        EXPECT_EQ(ReadProfileValue(other, "S", "k"), "c") << "outside its batch the other file is looked at";
    }
    // Once the outer batch ends, the change made inside it is read.
    EXPECT_EQ(Read("S", "k"), "changed");
}

// A large section is copied under its owner's lock and put into the file afterwards: while it is
// copied, readers see the section as it was, and writes elsewhere go through.
TEST_F(ProfileTest, ACapturedSectionReplacesTheOldOneAsSeparateWritesWould)
{
    WriteDisk(m_file, "[Other]\nx=1\n[Monitors]\nGone=old\nKept=old\n[After]\ny=2\n");
    ProfileKeyList keys;
    {
        // While the capture lives, writes to Monitors in any casing go into its list instead of
        // the image. Writes to other sections, and refusals, work as usual.
        ProfileSectionCapture capture(m_file, "Monitors");
        ASSERT_TRUE(WriteProfileValue(m_file, "MONITORS", "Kept", "new"));
        ASSERT_TRUE(WriteProfileValue(m_file, "Monitors", "Added", "first"));
        ASSERT_TRUE(WriteProfileValue(m_file, "Monitors", "added", "second"));
        ASSERT_TRUE(WriteProfileValue(m_file, "Other", "x", "3"));
        EXPECT_FALSE(WriteProfileValue(m_file, "Monitors", "bad=key", "v")) << "refused as ever";
        EXPECT_EQ(Read("Monitors", "Kept"), "old") << "readers see the section as it was";
        EXPECT_EQ(Read("Other", "x"), "3") << "other sections are written at once";
        // Take hands over the three captured writes, Kept, Added and added, in the order they were
        // made.
        keys = capture.Take();
    }
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_TRUE(WriteProfileValue(m_file, "Monitors", "Outside", "v")) << "no capture after its end";
    // The section becomes the list alone, so Gone and the Outside key written after the capture
    // both disappear. As with a delete followed by writes, the section moves to the end of the
    // file, where added overrides Added with "second".
    ASSERT_TRUE(ReplaceProfileSection(m_file, "Monitors", keys));
    ASSERT_TRUE(FlushProfile(m_file));
    EXPECT_EQ(ReadDisk(m_file), "[Other]\nx=3\n[After]\ny=2\n[Monitors]\nKept=new\nAdded=second\n");
}

// A save replaces a section whose keys are usually those it already holds; the file must come out
// as deleting the section and writing each key would leave it, whatever the section looked like.
TEST_F(ProfileTest, ReplacingASectionGivesWhatDeletingItAndWritingEachKeyGives)
{
    using Keys = std::vector<std::pair<std::string, std::string>>;
    struct Row
    {
        const char* name;
        std::string file;
        Keys keys;
    };
    const Keys ab = {{"A", "1"}, {"B", "2"}};
    // Each row builds two files from the same start. In one the section is deleted and each key
    // written in turn; the other gets ReplaceProfileSection with the same keys. The two must match
    // byte for byte.
    const Row rows[] = {
        {"same keys and values", "[S]\nx=1\n[Monitors]\nA=1\nB=2\n", ab},
        {"a value changed", "[Monitors]\nA=1\nB=old\n", ab},
        {"values to trim or join", "[Monitors]\nA=1\nB=2\n", {{"A", "  1 "}, {"B", "x\ny"}}},
        {"an empty value", "[Monitors]\nA=1\nB=2\n", {{"A", ""}, {"B", "2"}}},
        {"not the last section", "[Monitors]\nA=1\nB=2\n[After]\ny=2\n", ab},
        {"another spelling", "[monitors]\nA=1\nB=2\n", ab},
        {"a header as its author wrote it", "[ Monitors ]\nA=1\nB=2\n", ab},
        {"a comment", "[Monitors]\nA=1\n; note\nB=2\n", ab},
        {"a blank line at its end", "[Monitors]\nA=1\nB=2\n\n", ab},
        {"a key as its author spaced it", "[Monitors]\nA = 1\nB=2\n", ab},
        {"a key spelled otherwise", "[Monitors]\na=1\nB=2\n", ab},
        {"keys in another order", "[Monitors]\nB=2\nA=1\n", ab},
        {"a key fewer", "[Monitors]\nA=1\n", ab},
        {"a key more", "[Monitors]\nA=1\nB=2\nC=3\n", ab},
        {"a key twice in the file", "[Monitors]\nA=1\nA=1\nB=2\n", ab},
        {"a key twice in the list", "[Monitors]\nA=1\nB=2\n", {{"A", "1"}, {"B", "2"}, {"A", "3"}}},
        {"the section twice", "[Monitors]\nA=1\n[S]\nx=1\n[Monitors]\nB=2\n", ab},
        {"line ends of the other kind", "[S]\r\nx=1\r\n[Monitors]\r\nA=1\r\nB=2\r\n", ab},
        {"no keys left", "[S]\nx=1\n[Monitors]\nA=1\n", {}},
        {"no section yet", "[S]\nx=1\n", ab},
    };
    const std::string replaced = m_folder + "/Replaced.ini";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteDisk(m_file, row.file);
        WriteDisk(replaced, row.file);
        // Written one key at a time ...
        ASSERT_TRUE(DeleteProfileSection(m_file, "Monitors") ||
                    row.file.find("onitors") == std::string::npos);
        // The delete above need only succeed when the file mentions the section.
        for (const auto& [key, value] : row.keys)
            ASSERT_TRUE(WriteProfileValue(m_file, "Monitors", key, value));
        ASSERT_TRUE(FlushProfile(m_file));
        // ... and in two lists, as a save of two groups hands them over.
        std::vector<ProfileKeyList> lists(2);
        // Keys go to the two lists by position, at i * 2 / size. With three keys, indexes 0 and 1
        // land in list 0 and index 2 in list 1. With no keys both lists stay empty, and max keeps
        // the division from being by zero.
        for (std::size_t i = 0; i < row.keys.size(); ++i)
            lists[i * 2 / std::max<std::size_t>(row.keys.size(), 1)].Add(row.keys[i].first,
                                                                         row.keys[i].second);
        ASSERT_TRUE(ReplaceProfileSection(replaced, "Monitors", lists));
        ASSERT_TRUE(FlushProfile(replaced));
        EXPECT_EQ(ReadDisk(replaced), ReadDisk(m_file));
    }
}

// Keys are mostly read in the order they stand, which reading takes a short cut for; every key is
// still found where it is, in any order and after any change.
TEST_F(ProfileTest, KeysReadInAnyOrderAfterAnyChangeAreFoundWhereTheyStand)
{
    WriteDisk(m_file, "[S]\nA=1\nB=2\nC=3\nD=4\n[T]\nA=t\n");
    // Keys are read in file order, then out of order, across sections and in another casing, and
    // each read must find its own key.
    EXPECT_EQ(Read("S", "A") + Read("S", "B") + Read("S", "C") + Read("S", "D"), "1234");
    EXPECT_EQ(Read("S", "C") + Read("S", "A") + Read("T", "A") + Read("S", "b"), "31t2");
    EXPECT_EQ(Read("S", "A"), "1");
    ASSERT_TRUE(DeleteProfileKey(m_file, "S", "B"));
    EXPECT_EQ(Read("S", "B") + Read("S", "C"), "<missing>3");
    EXPECT_EQ(Read("S", "A"), "1");
    ASSERT_TRUE(DeleteProfileSection(m_file, "S"));
    EXPECT_EQ(Read("S", "C") + Read("T", "A"), "<missing>t");
    ASSERT_TRUE(WriteProfileValue(m_file, "S", "A", "new"));
    ASSERT_TRUE(WriteProfileValue(m_file, "S", "B", "added"));
    EXPECT_EQ(Read("S", "A") + Read("S", "B"), "newadded");
    // A key written twice in the file reads from its first line, whatever was read before it.
    ASSERT_TRUE(FlushProfile(m_file));
    WriteDisk(m_file, "[S]\nA=first\nB=2\nA=second\n");
    // With A twice in the file, A reads as "first" even straight after B was read.
    EXPECT_EQ(Read("S", "B") + Read("S", "A"), "2first");
}
