/*
 * Tests for CSettingsFile, always through the one shared instance that GetSettingsFile returns.
 * Most tests use the TempSettingsFileTest fixture, which points that instance at a fresh Svc.ini
 * in a temporary folder and sets its section to "Settings" before each test. The tests check how
 * the default file name is derived, how numbers and bools are parsed, the section and buffer-size
 * limits, and what happens when the file is switched. Stored reads the raw value from the file, so
 * each check compares what the class wrote with what the file holds.
 */
#include "TempSettingsFile.h"
#include "foundation/SettingsFile.h"
#include "platform/ProgramPath.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using SettingsFile_ = TempSettingsFileTest;

// Per the rows, a dot counts as an extension only when it is in the last path component. A name
// with no extension gets .ini appended.
TEST(SettingsFileName_, IsTheProgramPathWithIniInPlaceOfItsExtension)
{
    const struct
    {
        const char* program;
        const char* file;
    } rows[] = {
        {"C:\\App\\Svc.exe", "C:\\App\\Svc.ini"},
        {"/opt/app/Svc.exe", "/opt/app/Svc.ini"},
        {"/opt/pellion/PellionProService", "/opt/pellion/PellionProService.ini"},
        {"/opt/v1.2/prog", "/opt/v1.2/prog.ini"}, // a dot in a folder name is no extension
        {"a.ex", "a.ex"},                         // four characters or fewer stay as they are
    };
    for (const auto& row : rows)
        EXPECT_EQ(CSettingsFile::GetDefaultFileName(row.program), row.file) << row.program;

    // A default-constructed object is expected to name the program path with .ini appended and to
    // use the Settings section.
    CSettingsFile fresh;
    EXPECT_EQ(fresh.GetFileName(), platform::GetProgramPath() + ".ini");
    EXPECT_EQ(fresh.GetSection(), "Settings");
    // The same object comes back on each call, so the fixture's SetUp and the test body configure
    // one shared instance.
    EXPECT_EQ(&GetSettingsFile(), &GetSettingsFile());
}

TEST_F(SettingsFile_, ReadLongTakesTheLeadingNumber)
{
    CSettingsFile& settings = GetSettingsFile();
    // ReadLong parses the leading number. Leading spaces are skipped, trailing text is ignored,
    // and text with no digits still succeeds as 0. An empty value fails and leaves the output
    // untouched. An out-of-range value such as 99999999999 is expected to come back as INT_MAX.
    const struct
    {
        const char* stored;
        BOOL ok;
        LONG value;
    } rows[] = {
        {"12ab", TRUE, 12},
        {"-5", TRUE, -5},
        {"abc", TRUE, 0},
        {"", FALSE, 77},
        {"99999999999", TRUE, INT_MAX},
        {"  42", TRUE, 42},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_TRUE(settings.WriteString("Value", row.stored));
        LONG value = 77;
        EXPECT_EQ(settings.ReadLong("Value", value), row.ok);
        EXPECT_EQ(value, row.value);
    }
    LONG value = 77;
    // A missing key fails the same way an empty value does, and value keeps its 77.
    EXPECT_FALSE(settings.ReadLong("Missing", value));
    EXPECT_EQ(value, 77);
}

TEST_F(SettingsFile_, BoolsAreWrittenAsTheirLowByteAndReadAsZeroOrOne)
{
    CSettingsFile& settings = GetSettingsFile();
    // Only the low byte is stored, so 256 is stored as "0" and -1 as "255". Any stored byte other
    // than zero reads back as 1, so 2 reads as 1.
    const struct
    {
        BOOL written;
        const char* stored;
        BOOL read;
    } rows[] = {{1, "1", 1}, {0, "0", 0}, {256, "0", 0}, {-1, "255", 1}, {2, "2", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        ASSERT_TRUE(settings.WriteBool("Item0", "Enabled", row.written));
        // The two name parts are joined with no separator: "Item0" plus "Enabled" gives the key
        // Item0Enabled.
        EXPECT_EQ(Stored("Settings", "Item0Enabled"), row.stored);
        BOOL value = 99;
        EXPECT_TRUE(settings.ReadBool("Item0", "Enabled", value));
        EXPECT_EQ(value, row.read);
    }
}

TEST_F(SettingsFile_, StringsUseTheCurrentSectionAndBufferLimits)
{
    CSettingsFile& settings = GetSettingsFile();
    ASSERT_TRUE(settings.SetSection("ConfigSite"));
    // An empty section name is refused, and the current section stays as it was.
    EXPECT_FALSE(settings.SetSection(""));
    EXPECT_EQ(settings.GetSection(), "ConfigSite");
    ASSERT_TRUE(settings.WriteString("Root", "PellionConfigSite"));
    ASSERT_TRUE(settings.WriteLong("G0", "Port", 5001));
    EXPECT_FALSE(settings.WriteString("", "x"));
    EXPECT_EQ(Stored("ConfigSite", "Root"), "PellionConfigSite");
    EXPECT_EQ(Stored("ConfigSite", "G0Port"), "5001");

    char buffer[8] = "old";
    // With an 8-byte buffer, the 17-character value is cut to 7 characters plus the terminator.
    EXPECT_TRUE(settings.ReadString("Root", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Pellion") << "at most size - 1 characters";
    std::strcpy(buffer, "old");
    EXPECT_FALSE(settings.ReadString("Root", buffer, 0));
    EXPECT_FALSE(settings.ReadString("Missing", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "old") << "a failed read leaves the buffer alone";

    settings.SetSection("Other");
    // Keys are looked up only in the current section, so Root is not found under Other.
    EXPECT_FALSE(settings.ReadString("Root", buffer, sizeof buffer));
    EXPECT_TRUE(settings.DeleteSection("ConfigSite"));
    EXPECT_EQ(Stored("ConfigSite", "Root"), "<missing>");

    char name[512];
    EXPECT_TRUE(settings.GetFileName(name, sizeof name));
    EXPECT_EQ(name, m_file);
    // The name needs room for its terminator: m_file.size() + 1 bytes succeed, and one byte fewer
    // fails.
    EXPECT_TRUE(settings.GetFileName(name, static_cast<DWORD>(m_file.size() + 1)));
    EXPECT_FALSE(settings.GetFileName(name, static_cast<DWORD>(m_file.size())));
    char section[6];
    EXPECT_TRUE(settings.GetSection(section, sizeof section));
    EXPECT_STREQ(section, "Other");
    // "Other" needs 6 bytes with its terminator, so a size of 5 fails.
    EXPECT_FALSE(settings.GetSection(section, 5));
}

// Switching files first writes the pending values of the old file to disk and then gives the new
// file owner write permission.
TEST_F(SettingsFile_, SetFileNameMakesTheFileWritableAndSendsThePreviousFileToDisk)
{
    CSettingsFile& settings = GetSettingsFile();
    ASSERT_TRUE(settings.WriteString("Key", "value"));

    const std::string readOnly = m_folder + "/ReadOnly.ini";
    std::ofstream(readOnly) << "[Settings]\nKey=1\n";
    chmod(readOnly.c_str(), 0444);
    EXPECT_TRUE(settings.SetFileName(readOnly));

    std::stringstream previous;
    previous << std::ifstream(m_file).rdbuf();
    EXPECT_EQ(previous.str(), "[Settings]\nKey=value\n");

    struct stat info = {};
    stat(readOnly.c_str(), &info);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
    EXPECT_TRUE(settings.WriteString("Key", "2"));
    // Key=1 from the read-only file is replaced in place, leaving a single Key line.
    EXPECT_TRUE(settings.Flush());
    std::stringstream written;
    written << std::ifstream(readOnly).rdbuf();
    EXPECT_EQ(written.str(), "[Settings]\nKey=2\n");
}
