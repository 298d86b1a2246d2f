// The sound alert task as the service runs it, with stand-in players in a PATH of the test's own:
// each records the arguments it was given, one per line, and exits as the test tells it.
#include "support/PluginTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// One plugin and one installation folder serve the whole suite; each test gets its own bin folder
// and a fresh task.
class SoundAlert : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Tasks", "PellionSoundAlert.dll");
        s_folder = TestInstallation::Get().Folder();
        fs::create_directories(s_folder + "/resources");
        // Places the sample where SoundFile looks when ResourceName is empty.
        fs::copy_file(SAMPLE_SOUND, s_folder + "/resources/sample.wav", fs::copy_options::overwrite_existing);
        // Saved so TearDownTestSuite can restore it, since every SetUp replaces PATH.
        s_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    static void TearDownTestSuite()
    {
        setenv("PATH", s_savedPath.c_str(), 1);
        delete s_plugin;
    }
    void SetUp() override
    {
        // The folder is named after the test, so one test's scripts and .args files are never
        // found by another.
        m_bin = s_folder + "/bin-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_bin);
        // PATH holds this bin folder and a relative entry that FindInPath skips, so only scripts
        // written by Player can be found.
        setenv("PATH", (m_bin + ":relative/bin").c_str(), 1);
        m_task = s_plugin->Make();
        ASSERT_TRUE(m_task);
        // Drains events left by loading and creating the task, so each test counts only its own.
        TakeEvents();
    }

    // A stand-in player: records its arguments in <bin>/<name>.args, says why on its error output
    // and exits with the status.
    void Player(const std::string& name, int exitStatus, const std::string& complaint = "")
    {
        const std::string path = m_bin + "/" + name;
        // The complaint is placed inside single quotes in the script, so it must not contain one.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << m_bin
                            << "/" << name << ".args'\necho '" << complaint << "' >&2\nexit " << exitStatus
                            << "\n";
        // Without execute permission FindInPath would pass the script over.
        chmod(path.c_str(), 0755);
    }
    std::string Arguments(const std::string& name)
    {
        std::ifstream file(m_bin + "/" + name + ".args");
        // Empty when the script never ran, since the .args file then does not exist.
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    void SetResource(const std::string& value)
    {
        m_task->GetProperties()->SetStringProperty("ResourceName", value);
    }
    std::string Status() { return m_task->GetProperties()->GetStringValue("StatusMsg"); }

    static InstalledPlugin* s_plugin;
    static std::string s_folder;
    static std::string s_savedPath;
    std::string m_bin;
    plugintest::PluginObjectPtr m_task{nullptr, {}};
};

InstalledPlugin* SoundAlert::s_plugin = nullptr;
std::string SoundAlert::s_folder;
std::string SoundAlert::s_savedPath;

// The console points a new task at the installation folder followed by "\resources\sample.wav";
// an empty name means the same file.
TEST_F(SoundAlert, PlaysTheSampleTheConsoleNamesWithBackslashes)
{
    Player("aplay", 0);
    const std::string sample = s_folder + "/resources/sample.wav";
    // The backslash form does not exist as written, so SoundFile turns its backslashes into
    // slashes. The empty name takes the installation sample, so both values reach aplay as the
    // same path.
    for (const std::string& resource : {s_folder + "\\resources\\sample.wav", std::string()}) {
        SCOPED_TRACE(resource);
        SetResource(resource);
        EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE) << Status();
        EXPECT_EQ(Arguments("aplay"), "-q\n" + sample + "\n");
        EXPECT_EQ(Status(), "Sound '" + sample + "' played.");
    }
    std::vector<RecordedHistoryEvent> events = TakeEvents();
    // One event per successful run; the keywords keep the backslash name that HistorySubject
    // returns.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].keywords, "Sound Alert," + s_folder + "\\resources\\sample.wav,Sound Alert Task");
}

TEST_F(SoundAlert, FileNameReachesThePlayerAsOneArgumentUntouched)
{
    Player("paplay", 0);
    // Holds quotes, command substitution, backquotes, a separator and a glob; if a shell ran the
    // player, a file named pwned would appear.
    const std::string odd = s_folder + "/it's $(touch pwned) `id`; rm -rf x *.wav";
    fs::copy_file(s_folder + "/resources/sample.wav", odd, fs::copy_options::overwrite_existing);
    SetResource(odd);
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE) << Status();
    // paplay gets no options, so the file is the only line.
    EXPECT_EQ(Arguments("paplay"), odd + "\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(s_folder + "/pwned"));
}

TEST_F(SoundAlert, NextPlayerIsTriedWhenOneFailsAndAllFailuresAreReported)
{
    // paplay is tried first and fails, then aplay plays the file, so the run is still true.
    Player("paplay", 1, "Connection failure: Connection refused");
    Player("aplay", 0);
    SetResource("resources/sample.wav");
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_TRUE) << Status();
    EXPECT_FALSE(Arguments("aplay").empty());

    // Rewriting aplay to fail makes every player fail, and the status lists each one with its exit
    // status and complaint.
    Player("aplay", 2, "aplay: main:831: audio open error: No such file or directory");
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
    EXPECT_EQ(Status(),
              "The sound file '" + s_folder +
                  "/resources/sample.wav' could not be played: paplay: exit status 1 (Connection failure: "
                  "Connection refused); aplay: exit status 2 (aplay: main:831: audio open error: No such "
                  "file or directory).");
}

TEST_F(SoundAlert, MissingFileOrPlayerIsAClearError)
{
    // A missing file is caught before any player is looked up.
    SetResource(s_folder + "/resources/missing.wav");
    Player("aplay", 0);
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
    EXPECT_EQ(Status(), "The sound file '" + s_folder + "/resources/missing.wav' does not exist.");
    // No .args file means aplay never started.
    EXPECT_TRUE(Arguments("aplay").empty()) << "nothing is played";

    // With aplay removed, PATH holds no player, so Play reports noPlayer.
    fs::remove(m_bin + "/aplay");
    SetResource("");
    EXPECT_EQ(m_task->PerformJob(), JOB_STATUS_ERROR);
    EXPECT_EQ(Status(),
              "No sound player was found in PATH (paplay, pw-play or aplay): install pulseaudio-utils, "
              "pipewire-bin or alsa-utils to play '" +
                  s_folder + "/resources/sample.wav'.");
    std::vector<RecordedHistoryEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    // Each of the two error runs writes one event.
    EXPECT_EQ(events[0].type, 0);
    EXPECT_EQ(events[1].type, 0);
}

} // namespace
