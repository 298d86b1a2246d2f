// The disk space monitor as the service runs it. The exact figures come from a 10 MB file system in
// memory that a child process mounts in a mount namespace of its own and fills to 60 %.
#include "support/PluginTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

class DiskSpace : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Monitors", "PellionDiskSpace.dll");
    }
    static void TearDownTestSuite() { delete s_plugin; }
    void SetUp() override
    {
        m_item = s_plugin->Make();
        ASSERT_TRUE(m_item);
        TakeEvents();
    }
    void Configure(const std::string& path, double threshold, const std::string& unit)
    {
        CProperties* bag = m_item->GetProperties();
        bag->SetStringProperty("Path", path);
        bag->SetDoubleProperty("Threshold", threshold);
        bag->SetStringProperty("Unit", unit);
    }
    std::string Status() { return m_item->GetProperties()->GetStringValue("StatusMsg"); }

    static InstalledPlugin* s_plugin;
    plugintest::PluginObjectPtr m_item{nullptr, {}};
};

InstalledPlugin* DiskSpace::s_plugin = nullptr;

// What the service saves for an item comes back, a fractional threshold included (the file keeps
// DOUBLE values in thousandths).
TEST_F(DiskSpace, SavedItemReloads)
{
    auto group = s_plugin->LoadStoredItem({
        {"Name", "Data disk"},
        {"Enabled", "1"},
        {"Retry", "1"},
        {"Type", "1"},
        {"UID", "3"},
        {"State", "1"},
        {"PlpName", "diskspace.plp"},
        {"DllName", "PellionDiskSpace.dll"},
        {"ShortName", "DiskSpace"},
        {"StatusMsg", "# # #"},
        {"Description", "# # #"},
        {"Path", "/srv/data"},
        {"Threshold", "2500"},
        {"Unit", "GB"},
    });
    ASSERT_EQ(group->GetItemCount(), 1);
    CProperties* bag = plugintest::FirstItem(*group)->GetProperties();
    EXPECT_EQ(bag->GetStringValue("Path"), "/srv/data");
    EXPECT_EQ(bag->GetDoubleValue("Threshold"), 2.5);
    EXPECT_EQ(bag->GetStringValue("Unit"), "GB");
}

TEST_F(DiskSpace, FreeSpaceIsComparedInTheChosenUnit)
{
    struct Row
    {
        double threshold;
        const char* unit;
        ENUM_JOB_STATUS expected;
    } rows[] = {
        {50, "%", JOB_STATUS_TRUE}, {40, "%", JOB_STATUS_FALSE}, {30, "%", JOB_STATUS_FALSE},
        {5, "MB", JOB_STATUS_TRUE}, {4, "mb", JOB_STATUS_FALSE}, {1, "GB", JOB_STATUS_TRUE},
        {0, "%", JOB_STATUS_FALSE},
    };
    const std::string mountPoint = TestInstallation::Get().Folder() + "/small-disk";
    fs::create_directories(mountPoint);
    std::string skipped;
    std::optional<std::string> answer = plugintest::InChildWithOwnMounts(
        [&]() -> std::string {
            if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=10m") != 0)
                return "cannot mount";
            std::ofstream(mountPoint + "/filler", std::ios::binary) << std::string(6 * 1024 * 1024, 'x');
            std::string lines;
            for (const Row& row : rows) {
                Configure(mountPoint, row.threshold, row.unit);
                const ENUM_JOB_STATUS status = m_item->PerformJob();
                lines += std::to_string(status) + "|" + Status() + "\n";
            }
            return lines;
        },
        skipped);
    if (!answer)
        GTEST_SKIP() << skipped;
    std::istringstream lines(*answer);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.threshold) + " " + row.unit);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << *answer;
        EXPECT_EQ(line.substr(0, line.find('|')), std::to_string(row.expected)) << line;
    }
    EXPECT_NE(answer->find("|Free space of '" + mountPoint +
                           "': 4.0 MB (40.0 %), below the threshold of 50.0 %.\n"),
              std::string::npos)
        << *answer;
    EXPECT_NE(answer->find("|Free space of '" + mountPoint +
                           "': 4.0 MB (40.0 %), not below the threshold of 4.0 MB.\n"),
              std::string::npos)
        << *answer;
}

TEST_F(DiskSpace, BadSettingsAreErrors)
{
    const std::string folder = TestInstallation::Get().Folder();
    struct Row
    {
        std::string path;
        double threshold;
        const char* unit;
        std::string text;
    } rows[] = {
        {" ", 10, "%", "Path is empty: give a folder on the disk to watch."},
        {folder, 10, "KB", "Unit 'KB' is not known: use %, MB or GB."},
        {folder, -1, "MB", "Threshold -1.0 is out of range: give a value from 0 MB up."},
        {folder, 150, "%", "Threshold 150.0 is out of range: give a value from 0 to 100 %."},
        {"var", 10, "%", "Path 'var' is not a full path: give a folder from /, for example /var."},
        {"/proc", 10, "%",
         "'/proc' is on a file system without a size (such as /proc): give a folder on a disk."},
        {folder + "/missing", 10, "%",
         "The free space of '" + folder + "/missing' cannot be read: No such file or directory."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Configure(row.path, row.threshold, row.unit);
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
    }
}

} // namespace
