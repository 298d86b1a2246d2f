// Saving soon after every change: bursts give one write, failures are kept and retried, and a tree
// saved while its monitors run keeps them running and loads like one saved at stop.

#include "fixtures/TreeFixture.h"
#include "service/SettingsSaver.h"
#include "tests/support/Eventually.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class Condition> bool Soon(Condition condition)
{
    return testsupport::Eventually(condition, 10s, 10ms);
}

// What the file holds on disk (not the process's image of it).
std::string OnDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasLine(const std::string& text, const std::string& line)
{
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        const size_t end = at + line.size();
        if ((at == 0 || text[at - 1] == '\n') &&
            (end == text.size() || text[end] == '\r' || text[end] == '\n'))
            return true;
    }
    return false;
}

std::string MonitorsSection(const std::string& text)
{
    const size_t begin = text.find("[Monitors]");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find("\n[", begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TEST(SettingsSaver, ABurstOfChangesIsOneWriteAndAFailedWriteIsRetriedUntilItSucceeds)
{
    std::mutex lock;
    std::vector<unsigned> saves;
    std::atomic<int> failuresLeft{0};
    service::SettingsSaver saver(
        [&](unsigned parts) {
            std::lock_guard guard(lock);
            saves.push_back(parts);
            if (failuresLeft > 0) {
                --failuresLeft;
                return service::SaveOutcome{parts, "Accounts.Ini: No space left on device"};
            }
            return service::SaveOutcome{};
        },
        // The quiet time is well past the burst's 2 ms steps, also on a busy machine's stretched sleeps.
        nullptr, service::SaverTiming{300, 900, 50, 50, 100});
    auto saveCount = [&] {
        std::lock_guard guard(lock);
        return saves.size();
    };
    ASSERT_TRUE(saver.Start());

    for (int i = 0; i < 20; ++i) {
        saver.NoteChange(i % 2 ? service::kTreePart : service::kAccountsPart);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(Soon([&] { return saveCount() >= 1; }));
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(saveCount(), 1u);
    EXPECT_EQ(saves[0], service::kTreePart | service::kAccountsPart);
    EXPECT_EQ(saver.GetFailure(), "");

    // Two failed writes: the reason shows until the third attempt, made without a new change, succeeds.
    failuresLeft = 2;
    saver.NoteChange(service::kServicesPart);
    ASSERT_TRUE(Soon([&] { return saver.GetFailure() != ""; }));
    EXPECT_EQ(saver.GetFailure(), "Accounts.Ini: No space left on device");
    ASSERT_TRUE(Soon([&] { return saveCount() >= 4 && saver.GetFailure() == ""; }));
    std::lock_guard guard(lock);
    EXPECT_EQ(saves.size(), 4u);
    for (size_t i = 1; i < saves.size(); ++i)
        EXPECT_EQ(saves[i], service::kServicesPart) << "write " << i;
}

TEST(SettingsSaver, AChangeThatNobodyAnnouncedIsFoundByThePoll)
{
    std::atomic<int> saves{0};
    std::atomic<unsigned> changed{0};
    service::SettingsSaver saver(
        [&](unsigned) {
            ++saves;
            return service::SaveOutcome{};
        },
        [&] { return changed.exchange(0); }, service::SaverTiming{50, 300, 20, 50, 100});
    ASSERT_TRUE(saver.Start());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(saves, 0);
    changed = service::kServicesPart;
    EXPECT_TRUE(Soon([&] { return saves == 1; }));
}

class SavingTreeTest : public TreeTest
{
protected:
    void SetUp() override { setenv("PELLION_ADMIN_PASSWORD", "admin", 1); }
    void TearDown() override { unsetenv("PELLION_ADMIN_PASSWORD"); }
    std::string ConfigurationOnDisk() const { return OnDisk(m_installation.Files().configurationFile); }
};

TEST_F(SavingTreeTest, EveryChangeReachesTheDiskWhileMonitorsKeepTheirSchedule)
{
    m_tree.LoadSettings();
    MakePath(TRUE);
    ASSERT_TRUE(m_tree.SetFilterItem("G", "PC", "M", "", MakeItem("ticker")));
    ASSERT_GE(RunsOf("ticker", 1), 1u);
    ASSERT_TRUE(m_tree.StartSaving());

    // Twenty changes, each waited for on disk: twenty saves while the monitor checks every second.
    const auto start = Clock::now();
    TestInstallation::Get().TakeEvents();
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Renamed" + std::to_string(i);
        ASSERT_TRUE(m_tree.SetComputerProperties("G", i == 0 ? "PC" : "Renamed" + std::to_string(i - 1),
                                                 ComputerBag(name)));
        ASSERT_TRUE(Soon([&] { return HasLine(ConfigurationOnDisk(), "Group0Computer0Name=" + name); }))
            << "change " << i << " never reached the disk";
    }
    // Long enough for a few checks even on a fast machine.
    std::this_thread::sleep_for(3s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A check each second throughout: none lost to a stop, none put off by a restart.
    std::size_t runs = 0;
    for (const RecordedHistoryEvent& event : TestInstallation::Get().TakeEvents())
        runs += event.computer == "ticker";
    EXPECT_GE(static_cast<double>(runs), seconds - 2) << "in " << seconds << " s";
    EXPECT_LE(static_cast<double>(runs), seconds + 2) << "in " << seconds << " s";
    EXPECT_EQ(m_tree.GetSaveFailure(), "");
}

TEST_F(SavingTreeTest, ATreeSavedWhileRunningIsWrittenAsTheStopTimeSaveWritesIt)
{
    m_tree.LoadSettings();
    MakePath(FALSE);
    ASSERT_TRUE(m_tree.SetFilterItem("G", "PC", "M", "", MakeItem("stored item")));
    ASSERT_TRUE(m_tree.SetTaskItem("G", "PC", "M", "OnTrue", "", MakeItem("stored task", "TestTask.dll")));
    ASSERT_TRUE(m_tree.StartSaving());
    ASSERT_TRUE(m_tree.SetLogicalGroup("Second", GroupBag("Second")));
    ASSERT_TRUE(Soon([&] { return HasLine(ConfigurationOnDisk(), "Group1Name=Second"); }));
    const std::string whileRunning = MonitorsSection(ConfigurationOnDisk());

    ASSERT_TRUE(m_tree.SaveSettings());
    EXPECT_EQ(MonitorsSection(ConfigurationOnDisk()), whileRunning);

    CMainThread loaded(m_installation.Files());
    loaded.LoadSettings();
    EXPECT_EQ(loaded.GetLogicalGroupCount(), 2);
    EXPECT_EQ(loaded.GetFilterGroupSize("G", "PC", "M"), 1);
    EXPECT_EQ(loaded.GetTaskGroupSize("G", "PC", "M", "OnTrue"), 1);
}

TEST_F(SavingTreeTest, AnAccountChangeIsWrittenToo)
{
    m_tree.LoadSettings();
    ASSERT_TRUE(m_tree.StartSaving());
    CAccountRecord record;
    ASSERT_TRUE(m_tree.GetUser(LONG{0}, record));
    record.GetProperties().SetStringProperty("Name", "operator1");
    ASSERT_TRUE(m_tree.SetUser(record));
    EXPECT_TRUE(Soon(
        [&] { return OnDisk(m_installation.Files().accountsFile).find("operator1") != std::string::npos; }));
}

} // namespace
