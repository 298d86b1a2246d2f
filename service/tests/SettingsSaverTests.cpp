// Saving soon after every change: bursts give one write, failures are kept and retried, and a tree
// saved while its monitors run keeps them running and loads like one saved at stop.

#include "core/KeyScheme.h"
#include "fixtures/TreeFixture.h"
#include "foundation/SettingsFile.h"
#include "service/SettingsSaver.h"
#include "tests/support/Eventually.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Each save replaces the file: a new inode.
ino_t Inode(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A thread of its own for one request to the tree.
class Requester
{
public:
    explicit Requester(std::function<void()> request)
        : m_thread([this, request = std::move(request)] {
              m_tid = gettid();
              request();
              m_done = true;
          })
    {}
    ~Requester() { m_thread.join(); }
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;

    // Whether it waits (asleep 50 ms on end: nothing else puts it to sleep) rather than got through.
    bool Waits() const
    {
        for (int asleep = 0; asleep < 5;) {
            if (m_done)
                return false;
            std::this_thread::sleep_for(10ms);
            asleep = m_tid != 0 && State(m_tid) == 'S' ? asleep + 1 : 0;
        }
        return true;
    }

private:
    static char State(pid_t tid)
    {
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
    }

    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A large tree saved in the background: groups of one computer, one monitor (off) and one item.
class BackgroundSaveTest : public SavingTreeTest
{
protected:
    static constexpr int kGroups = 30;
    static std::string Group(int index) { return "G" + std::to_string(index); }

    void MakeGroups()
    {
        m_tree.LoadSettings();
        ASSERT_TRUE(m_tree.StartSaving());
        for (int g = 0; g < kGroups; ++g) {
            ASSERT_TRUE(m_tree.SetLogicalGroup(Group(g), GroupBag(Group(g))));
            ASSERT_TRUE(m_tree.SetComputerProperties(Group(g), "PC", ComputerBag("PC")));
            ASSERT_TRUE(m_tree.SetFilterGroup(Group(g), "PC", "", MonitorBag("M", FALSE), 60, FALSE));
            CPellionObjectInterface* item = MakeItem("item");
            item->GetProperties()->SetStringProperty("Description", "before");
            ASSERT_TRUE(m_tree.SetFilterItem(Group(g), "PC", "M", "", item));
            m_items.push_back(item->GetProperties());
        }
        // Written, and nothing more to write: the file stays as it is for longer than a burst.
        const std::string last =
            core::GroupPrefix(kGroups - 1) + "Computer0Monitor0FiltersItem0Description=before";
        ASSERT_TRUE(Soon([&] { return HasLine(ConfigurationOnDisk(), last); }));
        ino_t seen = Inode(File());
        ASSERT_TRUE(Soon([&] {
            std::this_thread::sleep_for(1500ms);
            return std::exchange(seen, Inode(File())) == seen;
        }));
    }

    const std::string& File() const { return m_installation.Files().configurationFile; }

    // Runs the request on a thread of its own while a background save holds the tree lock (held up
    // by the settings files being held here), and lets the save go on once that thread waits.
    void WhileASaveHoldsTheTree(std::function<void()> request)
    {
        std::optional<Requester> probe, requester;
        {
            std::unique_lock serviceFile(GetSettingsFile());
            std::unique_lock coreFile(GetCoreSettingsFile());
            // A change for the save to write.
            ASSERT_TRUE(m_tree.SetComputerProperties(Group(0), "PC", ComputerBag("Changed")));
            // An empty read waits once the save holds the tree.
            const bool held = Soon([&] {
                probe.reset();
                probe.emplace([&] { m_tree.ReadLogicalGroup(Group(0), [](CLogicalGroup&) {}); });
                return probe->Waits();
            });
            requester.emplace(std::move(request));
            const bool waits = requester->Waits();
            serviceFile.unlock();
            coreFile.unlock();
            ASSERT_TRUE(held) << "no save began";
            ASSERT_TRUE(waits) << "the request did not wait for the save";
        }
    }

    std::vector<CProperties*> m_items; // owned by the tree
};

// However many groups the tree has, a reader that asks for it during a background save gets it
// before the save copies another group, and the page behind it waits that long at most.
TEST_F(BackgroundSaveTest, AReaderDuringASaveWaitsForOneGroupAtMost)
{
    MakeGroups();
    const ino_t before = Inode(File());
    WhileASaveHoldsTheTree([&] {
        // Every item marked the moment the reader has the tree: the save shows what it copied before.
        m_tree.ReadLogicalGroup(Group(0), [&](CLogicalGroup&) {
            for (CProperties* item : m_items)
                item->SetStringProperty("Description", "after");
        });
    });
    ASSERT_TRUE(Soon([&] { return Inode(File()) != before; }));
    const std::string saved = MonitorsSection(ConfigurationOnDisk());
    const std::size_t copiedFirst = Count(saved, "FiltersItem0Description=before\n");
    EXPECT_EQ(copiedFirst + Count(saved, "FiltersItem0Description=after\n"), std::size_t{kGroups});
    EXPECT_LE(copiedFirst, 1u) << "groups copied while the reader waited";
}

// A change that comes while a save copies the tree waits for the next save: the first writes the
// tree as it was when it began, never half of each, and nothing is lost.
TEST_F(BackgroundSaveTest, AChangeDuringASaveIsInTheNextSaveAndTheSaveHoldsTheTreeAsItBegan)
{
    MakeGroups();
    const std::string deleted = Group(kGroups - 2);
    const std::string renamed = Group(kGroups - 1);
    WhileASaveHoldsTheTree([&] {
        EXPECT_TRUE(m_tree.DelLogicalGroup(deleted));
        EXPECT_TRUE(m_tree.SetComputerProperties(renamed, "PC", ComputerBag("Renamed")));
    });
    const std::string kept = core::GroupPrefix(kGroups - 2);
    const std::string last = core::GroupPrefix(kGroups - 1);
    auto asBegun = [&](const std::string& text) {
        return HasLine(text, kept + "Name=" + deleted) && HasLine(text, last + "Computer0Name=PC") &&
               Count(text, "Renamed") == 0;
    };
    auto changed = [&](const std::string& text) {
        return HasLine(text, kept + "Name=" + renamed) && HasLine(text, kept + "Computer0Name=Renamed") &&
               Count(text, last + "Name=") == 0;
    };
    std::set<std::string> versions;
    EXPECT_TRUE(Soon([&] {
        const std::string text = MonitorsSection(ConfigurationOnDisk());
        versions.insert(text);
        return changed(text);
    }));
    for (const std::string& text : versions)
        EXPECT_TRUE(asBegun(text) || changed(text)) << "a save wrote neither tree:\n" << text;
}

} // namespace
