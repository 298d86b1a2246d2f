/*
 * Tests that SysLogReceiverBinding loads a receiver library, binds its functions all or nothing,
 * and on Unbind calls Terminate only when IsRunning reports a running receiver. The test receiver
 * libraries append each called function's name to the file named by PELLION_TEST_RECEIVER_LOG.
 * Each test then compares that call log with the expected order.
 */
#include "service/program/SysLogReceiverBinding.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

using namespace service;

namespace {

class SysLogReceiverBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps parallel test runs from sharing one call log. The old file is
        // removed so Calls() sees only this test's calls.
        m_log = testing::TempDir() + "receiver-calls-" + std::to_string(::getpid()) + ".txt";
        std::filesystem::remove(m_log);
        setenv("PELLION_TEST_RECEIVER_LOG", m_log.c_str(), 1);
        // Left unset, the receiver reports itself running; the not-running test sets it to "0".
        unsetenv("PELLION_TEST_RECEIVER_RUNNING");
    }
    void TearDown() override
    {
        unsetenv("PELLION_TEST_RECEIVER_LOG");
        unsetenv("PELLION_TEST_RECEIVER_RUNNING");
        std::filesystem::remove(m_log);
    }

    std::string Calls() const
    {
        std::ifstream in(m_log);
        // A log that was never created reads as an empty string, which the tests for unbound
        // receivers expect.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::string Receiver(const char* name) { return std::string(PELLION_TEST_RECEIVERS) + "/" + name; }

    std::string m_log;
};

TEST_F(SysLogReceiverBindingTest, CompleteReceiverIsStartedAndTerminatedWhileRunning)
{
    SysLogReceiverBinding binding;
    binding.Bind(Receiver("FullReceiver.dll"));
    ASSERT_TRUE(binding.IsLoaded());
    ASSERT_NE(binding.Functions().IsRunning, nullptr);
    EXPECT_EQ(binding.Functions().IsRunning(), 1);
    binding.Unbind();
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_EQ(binding.Functions().Startup, nullptr);
    // IsRunning is logged twice: once for the test's own call, and once when Unbind checks it
    // before Terminate.
    EXPECT_EQ(Calls(), "Startup\nIsRunning\nIsRunning\nTerminate\n");
}

TEST_F(SysLogReceiverBindingTest, ReceiverThatIsNotRunningIsNotTerminated)
{
    setenv("PELLION_TEST_RECEIVER_RUNNING", "0", 1);
    SysLogReceiverBinding binding;
    binding.Bind(Receiver("FullReceiver.dll"));
    binding.Unbind();
    // With the receiver reporting not running, Unbind stops after IsRunning and never calls
    // Terminate.
    EXPECT_EQ(Calls(), "Startup\nIsRunning\n");
}

TEST_F(SysLogReceiverBindingTest, ReceiverWithoutOneFunctionIsNotBoundAtAll)
{
    SysLogReceiverBinding binding;
    binding.Bind(Receiver("PartialReceiver.dll"));
    EXPECT_TRUE(binding.IsLoaded());
    // The library stays loaded, but no function pointer is set and nothing is called.
    EXPECT_EQ(binding.Functions().Startup, nullptr);
    EXPECT_EQ(binding.Functions().Terminate, nullptr);
    binding.Unbind();
    EXPECT_EQ(Calls(), "");
}

TEST_F(SysLogReceiverBindingTest, MissingLibraryLeavesTheReceiverUnbound)
{
    SysLogReceiverBinding binding;
    binding.Bind(Receiver("NoSuchReceiver.dll"));
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_EQ(binding.Functions().Startup, nullptr);
    binding.Unbind();
    EXPECT_EQ(Calls(), "");
}

} // namespace
