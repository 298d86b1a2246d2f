/*
 * Drives CServiceModule through its control handler, the main-thread handoff and both run modes.
 * The stop signals are blocked during static initialisation, before the tests start threads. Each
 * message-queue test runs on a fresh thread, so a quit posted in one test cannot reach another,
 * and each case builds its own module, so status and stop records start out empty.
 */
#include "platform/EventLog.h"
#include "platform/MessageQueue.h"
#include "service/program/ServiceModule.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace service;

namespace {

// As in the program: the stop signals are blocked before any thread exists, so only the module's
// watcher takes them.
const bool g_signalsBlocked = [] {
    // Runs during static initialisation, before main, so every later thread inherits the blocked
    // set.
    StopSignalWatcher::Block();
    return true;
}();

// Runs the function on a thread of its own, so each test starts with an empty message queue.
template <class Function> void OnNewThread(Function function)
{
    std::thread thread(function);
    thread.join();
}

TEST(ServiceModule, StopControlPostsQuitToTheMainThread)
{
    CServiceModule module;
    OnNewThread([&] {
        module.SetMainThread();
        // The main thread is already known, so the quit is posted at once and PeekMessage finds it
        // on this same thread.
        module.Handler(kServiceControlStop);
        platform::Message message;
        ASSERT_TRUE(platform::PeekMessage(message));
        EXPECT_EQ(message.message, platform::kWmQuit);
    });
    // Read after the join: the thread is gone but the StopPending state stays.
    EXPECT_EQ(module.GetServiceStatus().currentState, platform::ServiceState::StopPending);
}

TEST(ServiceModule, OtherControlsChangeNothingAndUnknownOnesAreLogged)
{
    // With an empty source, LogEvent's line goes to standard output, where CaptureStdout reads it.
    platform::SetEventSource("");
    struct Row
    {
        DWORD control;
        const char* logged;
    };
    const Row rows[] = {
        {kServiceControlPause, ""},    {kServiceControlContinue, ""}, {kServiceControlInterrogate, ""},
        {kServiceControlShutdown, ""}, {0, "Bad service request\n"},  {200, "Bad service request\n"},
    };
    for (const Row& row : rows) {
        CServiceModule module;
        OnNewThread([&] {
            module.SetMainThread();
            testing::internal::CaptureStdout();
            module.Handler(row.control);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), row.logged) << "control " << row.control;
            platform::Message message;
            EXPECT_FALSE(platform::PeekMessage(message)) << "control " << row.control;
        });
        EXPECT_EQ(module.GetServiceStatus().currentState, platform::ServiceState::Stopped)
            << "control " << row.control;
    }
}

TEST(ServiceModule, StopBeforeTheMainThreadIsKnownWaitsInItsQueue)
{
    CServiceModule module;
    // No main thread is known yet, so the quit is only recorded; SetMainThread on the next thread
    // posts it.
    OnNewThread([&] { module.Handler(kServiceControlStop); });
    OnNewThread([&] {
        module.SetMainThread();
        platform::Message message;
        EXPECT_TRUE(platform::PeekMessage(message));
        EXPECT_EQ(message.message, platform::kWmQuit);
    });
}

TEST(ServiceModule, StopSignalsEndTheMessageLoop)
{
    for (int signal : {SIGTERM, SIGINT}) {
        CServiceModule module;
        bool loopEnded = false;
        const int exitCode = module.Start(RunMode::Process, [&] {
            module.SetMainThread();
            ::kill(::getpid(), signal);
            platform::Message message;
            while (platform::GetMessage(message)) {
            }
            loopEnded = true;
        });
        EXPECT_TRUE(loopEnded) << "signal " << signal;
        // The exit code is the status record's, which nothing set, so 0.
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(module.IsService());
    }
}

TEST(ServiceModule, ForkedChildrenDoNotInheritTheBlockedStopSignals)
{
    // The child checks its own mask after the fork hook ran and exits with 1 if either signal is
    // still blocked.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        _exit(sigismember(&mask, SIGTERM) || sigismember(&mask, SIGINT) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent keeps them blocked.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_TRUE(sigismember(&mask, SIGTERM));
}

TEST(ServiceModule, ServiceModeReportsStartPendingWhileRunningAndStoppedAfter)
{
    CServiceModule module;
    platform::ServiceState during = platform::ServiceState::Stopped;
    // The run routine runs between the second StartPending and Stopped, so it sees StartPending.
    module.Start(RunMode::Service, [&] { during = module.GetServiceStatus().currentState; });
    EXPECT_TRUE(module.IsService());
    EXPECT_EQ(during, platform::ServiceState::StartPending);
    EXPECT_EQ(module.GetServiceStatus().currentState, platform::ServiceState::Stopped);
    // Service mode set the event source to the service name; emptied again for the other tests.
    platform::SetEventSource("");
}

} // namespace
