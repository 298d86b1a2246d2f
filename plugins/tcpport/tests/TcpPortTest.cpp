// The TCP port monitor as the service runs it, against a port on loopback that the test opens and
// closes.
#include "support/LoopbackListener.h"
#include "support/PluginTestSupport.h"

#include <gtest/gtest.h>

using plugintest::InstalledPlugin;
using plugintest::TakeEvents;

namespace {

// One plugin serves the suite; each test gets a new monitor item, with earlier history drained.
class TcpPort : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_plugin = new InstalledPlugin(PLUGIN_PATH, "Monitors", "PellionTcpPort.dll");
    }
    static void TearDownTestSuite() { delete s_plugin; }
    void SetUp() override
    {
        m_item = s_plugin->Make();
        ASSERT_TRUE(m_item);
        TakeEvents();
    }
    // The default 30000 ms lies inside the 1 to 60000 range that Run accepts.
    void Configure(const std::string& host, LONG port, LONG timeout = 30000)
    {
        m_item->GetProperties()->SetStringProperty("HostName", host);
        m_item->GetProperties()->SetLongProperty("Port", port);
        m_item->GetProperties()->SetLongProperty("TimeOut", timeout);
    }
    std::string Status() { return m_item->GetProperties()->GetStringValue("StatusMsg"); }

    static InstalledPlugin* s_plugin;
    plugintest::PluginObjectPtr m_item{nullptr, {}};
};

InstalledPlugin* TcpPort::s_plugin = nullptr;

// A monitor firing every few seconds writes history only when its result changes.
TEST_F(TcpPort, OpenPortIsTrueClosedPortFalseAndOnlyChangesAreWritten)
{
    plugintest::LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    const std::string port = std::to_string(listener.Port());
    Configure("127.0.0.1", listener.Port());
    // Three true runs in a row, yet only the first writes history because the result does not
    // change.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE) << Status();
    EXPECT_EQ(Status(), "Port " + port + " of 127.0.0.1 accepted the connection.");
    // Closing the listener makes the next connections refused, a false result.
    listener.Close();
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE) << Status();
    EXPECT_EQ(Status(), "Port " + port + " of 127.0.0.1 refused the connection.");

    std::vector<RecordedHistoryEvent> events = TakeEvents();
    // Two events: the first true run and the first false run.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 2);
    EXPECT_EQ(events[0].computer, "127.0.0.1");
    EXPECT_EQ(events[0].keywords, "TCP port monitor," + port + ",TCP Port Monitor");
    EXPECT_EQ(events[1].description, "Port " + port + " of 127.0.0.1 refused the connection.");
    EXPECT_EQ(events[1].type, 1) << "a false result is a warning";
}

TEST_F(TcpPort, AnAcceptedConnectionRecordsItsTimeARefusedOneNothing)
{
    plugintest::SampleRecorder samples;
    plugintest::LoopbackListener listener;
    ASSERT_TRUE(listener.Listening());
    Configure("127.0.0.1", listener.Port());
    ASSERT_EQ(m_item->PerformJob(), JOB_STATUS_TRUE) << Status();
    std::vector<core::ResponseSample> taken = samples.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].item, "TCP port monitor");
    EXPECT_EQ(taken[0].monitor, "Web");
    // The elapsed time must lie between 0 and the 30000 ms timeout.
    EXPECT_GE(taken[0].milliseconds, 0.0);
    EXPECT_LT(taken[0].milliseconds, 30000.0);

    listener.Close();
    ASSERT_EQ(m_item->PerformJob(), JOB_STATUS_FALSE) << Status();
    // The refused run adds no sample.
    EXPECT_TRUE(samples.Take().empty());
}

TEST_F(TcpPort, BadSettingsAreErrorsWithTheirReason)
{
    // Each row breaks one rule, in the order Run checks them: blank host, port below range, port
    // above range, negative timeout, and a name that does not resolve.
    struct Row
    {
        const char* host;
        LONG port;
        LONG timeout;
        const char* text;
    } rows[] = {
        {" ", 80, 1000, "HostName is empty: give the computer to connect to."},
        {"127.0.0.1", 0, 1000, "Port 0 is not a TCP port: give a number from 1 to 65535."},
        {"127.0.0.1", 65536, 1000, "Port 65536 is not a TCP port: give a number from 1 to 65535."},
        {"127.0.0.1", 80, -5, "TimeOut -5 is out of range: give milliseconds from 1 to 60000."},
        {"web server", 80, 1000, "'web server' is not a valid computer name or address."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Configure(row.host, row.port, row.timeout);
        EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
        EXPECT_EQ(Status(), row.text);
        std::vector<RecordedHistoryEvent> events = TakeEvents();
        // Each row's text differs from the one before, so each row writes exactly one event.
        ASSERT_EQ(events.size(), 1u) << "an error with a new reason is written";
        EXPECT_EQ(events[0].type, 0);
    }
    // The same error again is no news.
    EXPECT_EQ(m_item->PerformJob(), JOB_STATUS_ERROR);
    EXPECT_TRUE(TakeEvents().empty());
}

} // namespace
