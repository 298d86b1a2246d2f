/*
 * Checks that service::ServiceSettings saves and loads three process-wide components: event-log
 * consolidation, history and syslog consolidation. For each it covers the on/off switch and the
 * connection string, and for event-log consolidation also its list of computer/log read positions.
 * A test sets the globals or hand-writes the services file, calls Save or Load, and compares the
 * result through the Dsns, Enabled and Pairs helpers or by reading single raw keys with Stored.
 * Because the components are globals, SetUp and TearDown both reset them, so one test's values
 * never reach the next.
 */
#include "EVConsolidation.h"
#include "SysLogConsolidation.h"
#include "core/HistoryThread.h"
#include "fixtures/TempInstallation.h"
#include "platform/DataProtection.h"
#include "service/ServiceSettings.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

namespace {

// One event-log consolidation entry in the shape GetElement fills; the defaulted == lets EXPECT_EQ
// compare whole vectors of them field by field.
struct Pair
{
    std::string computer, log;
    DWORD lastTime = 0, lastId = 0;
    bool operator==(const Pair&) const = default;
};

class ServiceSettingsTest : public testing::Test
{
protected:
    // Runs once before the suite's first test, so the global components are bound before any
    // SetComponents call.
    static void SetUpTestSuite() { TestInstallation::Get().BindComponents(); }

    // Resetting on both sides keeps a test that stops early on a failed ASSERT from leaving
    // switches or connection strings set for the next one.
    void SetUp() override { SetComponents({0, 0, 0}, {"", "", ""}); }
    void TearDown() override { SetComponents({0, 0, 0}, {"", "", ""}); }

    // Event-log consolidation, history, syslog consolidation.
    static void SetComponents(std::array<BOOL, 3> enabled, std::array<std::string, 3> dsns)
    {
        // Index 0 is event-log consolidation, 1 history and 2 syslog consolidation; Dsns and
        // Enabled return their arrays in the same order.
        EVConsolidation.SetEnableEVConsolidation(enabled[0]);
        iHistory.SetEnableHistory(enabled[1]);
        SysLogConsolidation.SetEnableSysLogConsolidation(enabled[2]);
        EVConsolidation.SetEVConsolidationDSN(dsns[0]);
        iHistory.SetHistoryDSN(dsns[1]);
        SysLogConsolidation.SetSysLogConsolidationDSN(dsns[2]);
        // Empties the pair list so pairs left by an earlier Load never show up in Pairs().
        EVConsolidation.ClearArrays();
    }
    static std::array<std::string, 3> Dsns()
    {
        std::string history;
        iHistory.GetHistoryDSN(history);
        return {EVConsolidation.GetDSN(), history, SysLogConsolidation.GetDSN()};
    }
    static std::array<BOOL, 3> Enabled()
    {
        // The != 0 turns any non-zero BOOL into 1, so the array compares equal to literals such as
        // {1, 0, 1}.
        return {EVConsolidation.IsEnableEVConsolidation() != 0, iHistory.IsEnabledHistory() != 0,
                SysLogConsolidation.IsEnableSysLogConsolidation() != 0};
    }
    static std::vector<Pair> Pairs()
    {
        std::vector<Pair> pairs;
        for (LONG i = 0; i < EVConsolidation.GetElementCount(); ++i) {
            Pair pair;
            EVConsolidation.GetElement(i, pair.computer, pair.log, pair.lastTime, pair.lastId);
            pairs.push_back(pair);
        }
        return pairs;
    }
    // Reads one key straight from the services file rather than through the components; an absent
    // key comes back as "<missing>".
    std::string Stored(const char* section, const std::string& key) const
    {
        return TempInstallation::Stored(m_installation.Files().servicesFile, section, key);
    }

    TempInstallation m_installation;
    // Declared after m_installation, so the installation exists before the settings object takes
    // its services file path.
    service::ServiceSettings m_settings{m_installation.Files().servicesFile};
};

TEST_F(ServiceSettingsTest, ConnectionStringsSurviveSaveAndLoadAndAreNeverStoredReadable)
{
    // Each string carries its own password marker, so the scan below catches a leak from any one
    // of the three.
    const std::array<std::string, 3> dsns = {
        "ODBC;DRIVER={SQL Server};SERVER=db;DATABASE=x;UID=sa;PWD=Ev-Secret;",
        "DRIVER={MySQL ODBC 3.51 Driver};Server=h;User=root;Password=Hist-Secret;",
        "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=/d/s.mdb;UID=;PWD=Sys-Secret;"};
    // History is off here, yet its connection string must still be stored protected, as the
    // section loop checks.
    SetComponents({1, 0, 1}, dsns);
    ASSERT_TRUE(m_settings.Save());

    const std::string text = m_installation.ReadFile(m_installation.Files().servicesFile);
    // "Secret" catches a readable password, "DRIVER" and "Driver" any readable connection string.
    for (const char* secret : {"Secret", "DRIVER", "Driver"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    for (const char* section : {"EventLogConsolidation", "History", "SysLogConsolidation"})
        EXPECT_TRUE(platform::IsProtected(Stored(section, "DSN"))) << section;
    EXPECT_EQ(Stored("EventLogConsolidation", "Enabled"), "1");
    EXPECT_EQ(Stored("History", "Enabled"), "0");

    // Every switch is flipped and every string cleared, so only a working Load can bring back the
    // saved values.
    SetComponents({0, 1, 0}, {"", "", ""});
    ASSERT_TRUE(m_settings.Load());
    EXPECT_EQ(Dsns(), dsns);
    EXPECT_EQ(Enabled(), (std::array<BOOL, 3>{1, 0, 1}));
}

TEST_F(ServiceSettingsTest, OlderNibbleFormIsReadAndWrittenBackProtected)
{
    const std::string dsn = "ODBC;DRIVER={SQL Server};SERVER=old;DATABASE=x;UID=sa;PWD=old-pw;";
    // The event-log value is in the nibble-swapped form, History has a switch but no DSN key, and
    // the syslog value is one Unprotect cannot read.
    m_installation.WriteFile("Services.Ini", "[EventLogConsolidation]\nDSN=" + platform::SwapNibbles(dsn) +
                                                 "\n"
                                                 "[History]\nEnabled=1\n"
                                                 "[SysLogConsolidation]\nDSN=PDP1:damaged\n");
    ASSERT_TRUE(m_settings.Load());
    // Missing and unreadable values both load as empty strings, and Load still succeeds.
    EXPECT_EQ(Dsns(), (std::array<std::string, 3>{dsn, "", ""}));
    EXPECT_EQ(Enabled(), (std::array<BOOL, 3>{0, 1, 0}));

    ASSERT_TRUE(m_settings.Save());
    const std::string stored = Stored("EventLogConsolidation", "DSN");
    ASSERT_TRUE(platform::IsProtected(stored));
    std::string back;
    ASSERT_TRUE(platform::Unprotect(stored, back));
    EXPECT_EQ(back, dsn);
    // A value this machine cannot read is kept as it was rather than lost.
    EXPECT_EQ(Stored("SysLogConsolidation", "DSN"), "PDP1:damaged");
}

TEST_F(ServiceSettingsTest, EventLogPairsKeepTheirReadPositionsAndEndAtAnIncompletePair)
{
    // Entry 2 lacks LastID2, so reading stops there and the complete entry 3 is never reached.
    // LastTime0 is above the signed 32-bit limit of 2147483647 but fits a DWORD, whose limit is
    // 4294967295.
    m_installation.WriteFile("Services.Ini",
                             "[EventLogConsolidation]\nEnabled=1\nDSN=\n"
                             "Computer0=alpha\nType0=System\nLastTime0=4000000000\nLastID0=17\n"
                             "Computer1=beta\nType1=Application\nLastTime1=5\nLastID1=0\n"
                             "Computer2=gamma\nType2=Security\nLastTime2=9\n"
                             "Computer3=delta\nType3=System\nLastTime3=1\nLastID3=1\n"
                             "[History]\n[SysLogConsolidation]\n");
    ASSERT_TRUE(m_settings.Load());
    const std::vector<Pair> expected = {{"alpha", "System", 4000000000u, 17}, {"beta", "Application", 5, 0}};
    EXPECT_EQ(Pairs(), expected);

    // The list becomes beta, epsilon; Save numbers it afresh from 0, so beta is Computer0,
    // epsilon's LastID lands in LastID1, and the stale keys 2 and 3 from the hand-written file are
    // gone.
    EVConsolidation.DelElement("alpha", "System");
    EVConsolidation.AddElement("epsilon", "Security", 7, 8);
    ASSERT_TRUE(m_settings.Save());
    EXPECT_EQ(Stored("EventLogConsolidation", "Computer0"), "beta");
    EXPECT_EQ(Stored("EventLogConsolidation", "LastID1"), "8");
    EXPECT_EQ(Stored("EventLogConsolidation", "Computer2"), "<missing>");
    EXPECT_EQ(Stored("EventLogConsolidation", "Computer3"), "<missing>");
}

} // namespace
