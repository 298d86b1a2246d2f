/*
 * Builds a throwaway installation for the core tests. The constructor makes a unique temporary
 * folder, copies the built test libraries into the History, Monitors and Tasks layout plus a
 * second "partial" tree, then makes that folder both the current folder and the core's application
 * path. The single instance lives in a function-local static, so the folder is removed at program
 * exit. Tests call BindComponents first, then read the recorded history through TakeEvents or
 * WaitForEvents, which pass events between calls through m_waiting.
 */
#include "TestInstallation.h"

#include "core/DllManager.h"
#include "core/HistoryThread.h"
#include "core/TimerThread.h"
#include "platform/Library.h"
#include "platform/Thread.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders, then overwrites an existing copy so a rerun in the same
// folder still succeeds.
void Place(const char* built, const fs::path& destination)
{
    fs::create_directories(destination.parent_path());
    fs::copy_file(built, destination, fs::copy_options::overwrite_existing);
}

} // namespace

TestInstallation& TestInstallation::Get()
{
    static TestInstallation installation;
    return installation;
}

TestInstallation::TestInstallation()
{
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so the pattern string holds the
    // created folder's name afterwards.
    std::string pattern = (fs::temp_directory_path() / "pellion-core-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_folder = pattern;
    fs::path root(m_folder);
    Place(TEST_HISTORY_PATH, root / "History" / "PellionHistory.dll");
    Place(TEST_MONITOR_PLUGIN_PATH, root / "Monitors" / "TestMonitor.dll");
    Place(TEST_NOENTRY_PLUGIN_PATH, root / "Monitors" / "NoEntry.dll");
    Place(TEST_TASK_PLUGIN_PATH, root / "Tasks" / "TestTask.dll");
    m_partialFolder = (root / "partial").string();
    Place(TEST_PARTIAL_HISTORY_PATH, root / "partial" / "History" / "PellionHistory.dll");
    // TakeEvents loads "./History/PellionHistory.dll" relative to the current folder, so it
    // depends on this change of folder.
    fs::current_path(root);
    SetAppPath(m_folder);
}

TestInstallation::~TestInstallation()
{
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

void TestInstallation::BindComponents()
{
    // The initializer of a function-local static runs once, so repeated calls bind the history and
    // timer only once per process.
    static bool bound = [] {
        iHistory.Init();
        iTimer.Init();
        return true;
    }();
    (void)bound;
}

std::vector<RecordedHistoryEvent> TestInstallation::TakeEvents()
{
    // The relative path resolves to the copy placed by the constructor because the constructor
    // changed the current folder.
    platform::LibraryHandle library = platform::LoadLibrary("./History/PellionHistory.dll");
    auto take = platform::GetProcAddressAs<PfnTestHistoryTakeEvents>(library, "TestHistoryTakeEvents");
    std::vector<RecordedHistoryEvent> events;
    if (take)
        take(events);
    platform::FreeLibrary(library);
    // Events held back by an earlier WaitForEvents come first, then the new ones; the swap returns
    // them all and leaves m_waiting empty.
    m_waiting.insert(m_waiting.end(), events.begin(), events.end());
    std::vector<RecordedHistoryEvent> all;
    all.swap(m_waiting);
    return all;
}

std::vector<RecordedHistoryEvent> TestInstallation::WaitForEvents(std::size_t count)
{
    // The loop ends either when at least `count` events have gathered or once 30 seconds have
    // passed, and then returns whatever it has, even if fewer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::vector<RecordedHistoryEvent> events = TakeEvents();
        if (events.size() >= count || std::chrono::steady_clock::now() > deadline)
            return events;
        // Putting the batch back lets the next TakeEvents append to it, so the count is reached
        // across several polls.
        m_waiting = std::move(events);
        platform::Sleep(5);
    }
}
