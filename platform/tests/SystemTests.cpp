/*
 * Checks the platform layer's trace output, program path, host name, MD5 and random-byte helpers
 * and file-attribute mapping against what the operating system reports directly. ReadFile pulls a
 * whole file into a string for inspection, and TempPath builds a scratch path for this process.
 * Tests that change the environment or create files undo that before they return, so later tests
 * start clean.
 */
#include "platform/ComputerName.h"
#include "platform/Crypto.h"
#include "platform/FileAttributes.h"
#include "platform/ProgramPath.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TempPath(const char* name)
{
    // The process id on the end keeps two runs of this program at the same time from sharing a
    // file; the name sits between the directory and the id.
    return testing::TempDir() + name + std::to_string(getpid());
}

} // namespace

TEST(Trace_, GoesToTheFileNamedByTheEnvironmentAndIsOffOtherwise)
{
    const std::string path = TempPath("trace");
    std::remove(path.c_str());
    setenv("PELLION_TRACE", path.c_str(), 1);
    ConfigureTrace();
    SetCurrentThreadName("tracer");
    EXPECT_TRUE(IsTraceEnabled());
    Trace("Wait %d", 5);
    TraceText("Stop event\n");

    unsetenv("PELLION_TRACE");
    // The environment is read when ConfigureTrace runs, so it has to be called again for the unset
    // to switch tracing off.
    ConfigureTrace();
    EXPECT_FALSE(IsTraceEnabled());
    Trace("not written");

    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("[tracer] Wait 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[tracer] Stop event\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Stop event\n\n"), std::string::npos) << "no doubled newline";
    EXPECT_EQ(text.find("not written"), std::string::npos);
    std::remove(path.c_str());
}

TEST(ProgramPath_, NamesThisTestProgramAndItsFolder)
{
    const std::string path = GetProgramPath();
    ASSERT_FALSE(path.empty());
    // With no slash, rfind would give npos and the +1 would wrap to 0, so the whole path would be
    // compared.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_system_tests");
    EXPECT_EQ(GetProgramFolder() + "/platform_system_tests", path);
    EXPECT_EQ(access(path.c_str(), X_OK), 0);
}

TEST(ComputerName_, IsTheShortHostName)
{
    const std::string name = GetComputerName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.find('.'), std::string::npos);
    char host[256] = {};
    // Passing one byte less than the buffer leaves its last byte zero, so the string is terminated
    // even if the name is cut short.
    gethostname(host, sizeof host - 1);
    // rfind with start 0 can match only at position 0, so this checks that the host name begins
    // with the short name.
    EXPECT_EQ(std::string(host).rfind(name, 0), 0u) << "a prefix of the host name";
}

TEST(Md5Hex_, MatchesTheReferenceDigests)
{
    const struct
    {
        const char* text;
        const char* digest;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Md5Hex(row.text), row.digest) << '"' << row.text << '"';
}

TEST(RandomBytes_, FillsTheWholeBufferDifferentlyEachTime)
{
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_TRUE(RandomBytes(a, sizeof a));
    ASSERT_TRUE(RandomBytes(b, sizeof b));
    EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
    // Sixteen random bytes all being zero has odds of 1 in 2^128, so zeros here would point to
    // part of the buffer not being written.
    EXPECT_NE(std::string(a + 48, a + 64), std::string(16, '\0')) << "the tail was filled too";
}

TEST(FileAttributes_, ReadOnlyIsTheAbsenceOfWritePermission)
{
    const std::string path = TempPath("attributes");
    std::ofstream(path) << "x";
    chmod(path.c_str(), 0444);
    EXPECT_EQ(GetFileAttributes(path), kFileAttributeReadOnly);
    EXPECT_TRUE(SetFileAttributes(path, kFileAttributeNormal));
    EXPECT_EQ(GetFileAttributes(path), kFileAttributeNormal);
    struct stat info = {};
    stat(path.c_str(), &info);
    // From 0444, making the file normal adds only the owner's write bit: 0444 | 0200 = 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "the owner may write; other bits kept";
    std::remove(path.c_str());

    EXPECT_EQ(GetFileAttributes(path), kInvalidFileAttributes);
    EXPECT_FALSE(SetFileAttributes(path, kFileAttributeNormal));
    EXPECT_EQ(GetFileAttributes(testing::TempDir()), kFileAttributeDirectory);
}
