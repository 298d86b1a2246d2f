/*
 * Checks that RemoveInterruptedSaves deletes only interrupted-save leftovers, and that the
 * owner-only mask and MakeDatabaseFilesPrivate leave new and older database files at mode 0600.
 */
#include "TempFolder.h"
#include "service/program/PrivateFiles.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(PrivateFiles, LeftoversOfInterruptedSavesAreRemovedAndNothingElse)
{
    TempFolder folder(TempFolder::Registry::Shared);
    // Leftovers as these rows define them: a leading dot, a settings-file name, a dot and six
    // characters; five characters, no leading dot or another base name keeps the file.
    const std::pair<const char*, bool> files[] = {
        {".PellionProService.ini.Ab12Cd", true}, {".Accounts.Ini.x9Y8z7", true},
        {".Services.Ini.000000", true},          {"PellionProService.ini", false},
        {".PellionProService.ini", false},       {".notes.txt.Ab12Cd", false},
        {".PellionProService.ini.Ab12C", false}, {"PellionProService.ini.Ab12Cd", false},
    };
    for (const auto& [name, leftover] : files)
        std::ofstream(folder.Path() + "/" + name) << "x";
    std::vector<std::string> removed = service::RemoveInterruptedSaves(folder.Path());
    for (const auto& [name, leftover] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::filesystem::exists(folder.Path() + "/" + name), !leftover);
        // Each removed leftover is listed exactly once, and a kept file never.
        EXPECT_EQ(std::count(removed.begin(), removed.end(), name), leftover ? 1 : 0);
    }
}

TEST(PrivateFiles, NewFilesAndOlderDatabasesAreTheOwnersOnly)
{
    TempFolder folder(TempFolder::Registry::Shared);
    std::filesystem::create_directory(folder.Path() + "/DataBase");
    const std::string older = folder.Path() + "/DataBase/VxHistory.mdb";
    std::ofstream(older) << "x";
    ::chmod(older.c_str(), 0644);

    // A umask of 022 is set first, so a 0600 result shows UseOwnerOnlyFileMask replaced it; the
    // old mask is restored afterwards.
    const mode_t before = ::umask(022);
    service::UseOwnerOnlyFileMask();
    const std::string made = folder.Path() + "/DataBase/VxHistory.mdb-wal";
    const int fd = ::open(made.c_str(), O_CREAT | O_WRONLY, 0666);
    ::close(fd);
    // The older file was made 0644 before the mask changed, so only this call can bring it to
    // 0600.
    service::MakeDatabaseFilesPrivate(folder.Path());
    ::umask(before);

    EXPECT_EQ(ModeOf(made), 0600u);
    EXPECT_EQ(ModeOf(older), 0600u);
}

} // namespace
