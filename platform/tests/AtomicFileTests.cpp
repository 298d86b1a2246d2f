/*
 * Tests WriteFileAtomically and FindFileNoCase, each test in a fresh temporary folder. Each test
 * checks the written text and the permission bits. It also counts the folder's entries, so a
 * temporary file left behind by a replace shows up as an extra entry.
 */
#include "platform/AtomicFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the six X characters in place, so the pattern goes in as a writable
        // buffer and the filled-in result becomes the folder.
        std::string pattern = (fs::temp_directory_path() / "atomic-file-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static mode_t Mode(const std::string& path)
    {
        struct stat info = {};
        stat(path.c_str(), &info);
        // Masking with 07777 drops the file-type bits, so the result compares directly with modes
        // such as 0600.
        return info.st_mode & 07777;
    }
    // Nothing but the named files: no temporary file is left behind.
    size_t FileCount() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_folder), {}));
    }

    fs::path m_folder;
};

TEST_F(AtomicFileTest, ReplacesKeepingTheModeAndWritesThroughALink)
{
    const std::string target = Path("Services.Ini");
    ASSERT_TRUE(WriteFileAtomically(target, "old", 0600));
    EXPECT_EQ(Mode(target), 0600u);
    // The mode is changed by hand between the two writes, so the next replace can be seen to keep
    // 0640 rather than apply the 0644 it is given.
    chmod(target.c_str(), 0640);
    fs::create_symlink(target, Path("link.ini"));

    // The write goes through the symlink: the target gets the new text, the link stays a link, and
    // the two names make a count of 2.
    ASSERT_TRUE(WriteFileAtomically(Path("link.ini"), "new", 0644));
    EXPECT_EQ(Read(target), "new");
    EXPECT_TRUE(fs::is_symlink(Path("link.ini"))) << "the link itself was replaced";
    EXPECT_EQ(Mode(target), 0640u) << "a replaced file keeps its permissions";
    EXPECT_EQ(FileCount(), 2u);
}

TEST_F(AtomicFileTest, FailKeepsTheFirstWritersFile)
{
    const std::string key = Path("machine.key");
    ASSERT_TRUE(WriteFileAtomically(key, "first", 0600, IfExists::Fail));
    errno = 0;
    EXPECT_FALSE(WriteFileAtomically(key, "second", 0600, IfExists::Fail));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(key), "first");
    EXPECT_EQ(FileCount(), 1u);
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string target = Path("PellionProService.ini");
    ASSERT_TRUE(WriteFileAtomically(target, "kept"));
    // The writer hands over part of the text and then reports failure, so the replace must be
    // dropped after some bytes were already written.
    const FilePieces failing = [](const std::function<bool(std::string_view)>& write) {
        return write("half of it") && false;
    };
    EXPECT_FALSE(WriteFileAtomically(target, failing));
    EXPECT_EQ(Read(target), "kept");
    EXPECT_EQ(FileCount(), 1u);
    // A missing parent folder makes the write fail outright.
    EXPECT_FALSE(WriteFileAtomically(Path("no/such/folder/file.ini"), "text"));
}

TEST_F(AtomicFileTest, FindsAnOlderSpellingOfASettingsFile)
{
    // With no file of any spelling there, the asked-for name is returned as it stands, joined to
    // the folder.
    EXPECT_EQ(FindFileNoCase(m_folder.string(), "Services.Ini"), Path("Services.Ini")) << "none there yet";
    ASSERT_TRUE(WriteFileAtomically(Path("services.ini"), "x"));
    EXPECT_EQ(FindFileNoCase(m_folder.string(), "Services.Ini"), Path("services.ini"));
    ASSERT_TRUE(WriteFileAtomically(Path("Services.Ini"), "y"));
    // Once both spellings exist, the exact match wins over the one that differs only in case.
    EXPECT_EQ(FindFileNoCase(m_folder.string(), "Services.Ini"), Path("Services.Ini"))
        << "the exact name first";
}

} // namespace
