/*
 * Checks CreateMissingSettingsFiles on an empty folder, on a folder whose files already exist and
 * on a folder that does not exist. It looks at which files are created, the values and protected
 * connection strings written, the file modes and the errors collected. Profile values are read
 * back with the platform profile reader.
 */
#include "TempFolder.h"
#include "platform/DataProtection.h"
#include "platform/Profile.h"
#include "service/program/FirstStart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace service;

namespace {

unsigned ModeOf(const std::string& path)
{
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    // Keeps only the permission bits, so the result compares directly with 0600.
    return info.st_mode & 0777;
}

std::string StoredDsn(const std::string& file, const char* section)
{
    return platform::ReadProfileValue(file, section, "DSN").value_or("");
}

TEST(FirstStart, EmptyFolderGetsConsoleAndDatabaseDefaults)
{
    TempFolder folder;
    std::vector<std::string> errors;
    const auto created = CreateMissingSettingsFiles(folder.Path(), errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    // The two names come back in this order and letter case; the DataBase folder is made too but
    // is not listed.
    EXPECT_EQ(created, (std::vector<std::string>{"PellionProService.ini", "Services.Ini"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("DataBase")));

    const std::string configuration = folder.File("PellionProService.ini");
    EXPECT_EQ(platform::ReadProfileValue(configuration, "ConfigSite", "ConfigPort"), "5001");
    EXPECT_EQ(platform::ReadProfileValue(configuration, "ConfigSite", "ConfigRoot"),
              folder.File("PellionConfigSite"));

    const std::string services = folder.File("Services.Ini");
    struct Row
    {
        const char* section;
        const char* enabled;
        const char* file;
    };
    const Row rows[] = {
        {"EventLogConsolidation", "0", "VxEventLog.mdb"},
        {"History", "1", "VxHistory.mdb"},
        {"SysLogConsolidation", "0", "VxSysLog.mdb"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::ReadProfileValue(services, row.section, "Enabled"), row.enabled) << row.section;
        // The DSN is stored protected; Unprotect must give back a connection string whose DBQ is
        // the absolute path of the database file under DataBase.
        const std::string stored = StoredDsn(services, row.section);
        EXPECT_TRUE(platform::IsProtected(stored)) << row.section;
        std::string dsn;
        ASSERT_TRUE(platform::Unprotect(stored, dsn)) << row.section;
        EXPECT_EQ(dsn, "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + folder.Path() + "/DataBase/" +
                           row.file + ";UID=;PWD=;")
            << row.section;
    }
    // Settings hold credentials: private to the service's account, and never in the clear.
    EXPECT_EQ(ModeOf(configuration), 0600u);
    EXPECT_EQ(ModeOf(services), 0600u);
    // Not "DBQ": the protected text is base64, which may hold those letters by chance.
    EXPECT_EQ(folder.Read("Services.Ini").find("Access Driver (*.mdb)"), std::string::npos);
}

TEST(FirstStart, ExistingFilesAreLeftAloneWhateverTheirLetterCase)
{
    TempFolder folder;
    folder.Write("PellionProService.ini", "[ConfigSite]\nConfigPort=5005\n");
    // A lower-case "ini" counts as present: nothing is created beside it, as the last check shows.
    folder.Write("Services.ini", "[History]\nEnabled=0\n");
    std::vector<std::string> errors;
    EXPECT_TRUE(CreateMissingSettingsFiles(folder.Path(), errors).empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(folder.Read("PellionProService.ini"), "[ConfigSite]\nConfigPort=5005\n");
    EXPECT_EQ(folder.Read("Services.ini"), "[History]\nEnabled=0\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("Services.Ini")));
}

TEST(FirstStart, FolderThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    TempFolder folder;
    // This path is never created, and the function must not create it either.
    const std::string missing = folder.File("gone");
    std::vector<std::string> errors;
    EXPECT_TRUE(CreateMissingSettingsFiles(missing, errors).empty());
    // One error for each item, in the order DataBase, configuration file, services file; errors[1]
    // holds the configuration file's full path.
    ASSERT_EQ(errors.size(), 3u); // DataBase and both files
    EXPECT_NE(errors[1].find(missing + "/PellionProService.ini"), std::string::npos) << errors[1];
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
