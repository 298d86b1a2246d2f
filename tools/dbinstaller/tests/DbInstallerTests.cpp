/*
 * Tests the installer's field checks, connection strings, script preview and diagnostic trimming,
 * then drives RunInstaller end to end. It runs against a TestInstallation folder with a
 * registered, running service and a scripted FakeSession in place of a database server. The
 * fixture's Run hands the installer a fresh copy of the scripted session for each one it opens,
 * while all copies share one Record. The test can therefore read afterwards which connection
 * string was opened and which tables were created. Assertions cover exit codes, dialog messages
 * and questions, the Services.Ini text with its DSNs unprotected through StoredDsn, and the
 * service's final state.
 */
#include "ToolTestSupport.h"
#include "platform/DataProtection.h"
#include "platform/IniDocument.h"
#include "tools/dbinstaller/DbInstaller.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using namespace dbinstaller;
using toolstest::ReadText;
using toolstest::WriteText;

namespace {

// A database server as scripted: whether it can be reached, whether PellionPro and which of its
// tables exist, and which statements it refuses.
class FakeSession final : public DatabaseSession
{
public:
    // The connection string is recorded whatever the outcome; success is just the reachable flag.
    bool Open(const std::string& connectionString) override
    {
        record->opened = connectionString;
        return reachable;
    }
    // Every statement is recorded before it is judged. The scripted failure prefix is tested
    // first, so it overrides the rules below, and any statement no rule matches succeeds.
    bool Execute(const std::string& statement) override
    {
        record->executed.push_back(statement);
        if (!failing.empty() && statement.rfind(failing, 0) == 0)
            return false;
        if (statement.rfind("USE ", 0) == 0)
            return databaseExists;
        // The assignment inside the condition yields true, so CREATE DATABASE succeeds only while
        // the database is absent, and it then marks it present; a second one in the same session
        // fails.
        if (statement.rfind("CREATE DATABASE", 0) == 0)
            return !databaseExists && (databaseExists = true);
        // The table name is the word after " FROM ", so "SELECT a FROM History WHERE b" gives
        // History. With nothing after the name, find returns npos and substr takes the rest of the
        // text. The probe succeeds only for a scripted or already created table.
        if (statement.rfind("SELECT ", 0) == 0) {
            const auto from = statement.find(" FROM ") + 6;
            return tables.count(statement.substr(from, statement.find(' ', from) - from)) != 0;
        }
        // Index 14 skips "CREATE TABLE " (13 characters) and the opening bracket or backtick, and
        // the name ends at the first closing one. So "CREATE TABLE [History] (" and "CREATE TABLE
        // `History` (" both give History.
        if (statement.rfind("CREATE TABLE ", 0) == 0) {
            const std::string name = statement.substr(14, statement.find_first_of("]`", 14) - 14);
            tables.insert(name);
            record->created.push_back(name);
        }
        return true;
    }
    std::string LastError() const override { return error; }

    bool reachable = true;
    bool databaseExists = false;
    std::set<std::string> tables;
    std::string failing; // statements starting with this fail
    // The default imitates a FreeTDS execute failure, with SQLSTATE and vendor tags in the text.
    std::string error = "Execute failed: 42000: [FreeTDS][SQL Server]Invalid object name.";
    // What the installer did, kept after the session is gone.
    struct Record
    {
        std::string opened;
        std::vector<std::string> executed;
        std::vector<std::string> created;
    };
    // Copying a FakeSession copies this pointer, not the Record. Every copy the installer opens
    // therefore writes into the same Record, while the tables and flags are copied per session.
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

// Returns the DSN only if it is stored in protected form and unprotects. A missing, plain or
// undecodable value gives a marker that no expected string equals, so the comparison fails.
std::string StoredDsn(const std::string& settings, const char* section)
{
    platform::IniDocument document;
    document.Parse(settings);
    const std::string* stored = document.Find(section, "DSN");
    std::string text;
    if (!stored || !platform::IsProtected(*stored) || !platform::Unprotect(*stored, text))
        return "<not protected>";
    return text;
}

class DbInstallerTest : public ::testing::Test
{
protected:
    // Each test starts with the service registered and running, so the installer has to ask before
    // stopping it and the test can check that it runs again at the end.
    void SetUp() override
    {
        m_installation.RegisterService();
        m_installation.StartService();
    }

    // When no session was scripted, as for Access runs, opening one fails the test but still
    // returns a default FakeSession so the run can finish. m_last keeps the Record of the last
    // session opened, and kFastWait goes where main passes the default wait.
    int Run(const InstallerFields& fields, FakeSession* session = nullptr, InstallerOptions options = {})
    {
        return RunInstaller(
            fields, m_dialog,
            [&]() -> std::unique_ptr<DatabaseSession> {
                EXPECT_TRUE(session) << "no database may be reached for this kind";
                auto fake = std::make_unique<FakeSession>();
                if (session)
                    *fake = *session;
                m_last = fake->record;
                return fake;
            },
            toolstest::kFastWait, options);
    }

    toolstest::TestInstallation m_installation;
    toolstest::ScriptedDialog m_dialog;
    std::shared_ptr<FakeSession::Record> m_last;
};

} // namespace

// Rows with two empty fields expect the message of the field asked first, so validation reports
// only the first problem in dialog order. Default (Access) fields pass, and the last row shows
// that SQL Server fields are not checked for the Access kind.
TEST(DbInstallerFields_, AreCheckedInTheDialogsOrder)
{
    InstallerFields sql;
    sql.kind = DatabaseKind::SqlServer;
    InstallerFields mysql;
    mysql.kind = DatabaseKind::MySql;
    // Takes the fields by value and returns the changed copy, so nested calls set two fields in
    // one row.
    const auto with = [](InstallerFields fields, std::string InstallerFields::*field, std::string value) {
        fields.*field = std::move(value);
        return fields;
    };
    // The port rows trace the range: "33o6" has a letter, "99999" exceeds 65535 and "0" is below
    // 1. All three are refused with the given text quoted, while "65535" passes. The confirmation
    // compare is case-sensitive ("Secret" against "secret").
    const struct
    {
        InstallerFields fields;
        const char* message; // "" when valid
    } rows[] = {
        {InstallerFields{}, ""},
        {sql, ""},
        {with(sql, &InstallerFields::sqlServer, ""), "Please enter the MS SQL Server name!"},
        {with(with(sql, &InstallerFields::sqlUser, ""), &InstallerFields::sqlServer, ""),
         "Please enter the MS SQL Server name!"},
        {with(sql, &InstallerFields::sqlUser, ""), "Please enter the MS SQL Server username!"},
        {with(with(sql, &InstallerFields::sqlPassword, "Secret"), &InstallerFields::sqlConfirm, "secret"),
         "Password not correctly confirmed!"},
        {with(with(sql, &InstallerFields::sqlPassword, "a;b"), &InstallerFields::sqlConfirm, "a;b"),
         "Please remove ';', '{' and '}' from the MS SQL Server password!"},
        {mysql, ""},
        {with(mysql, &InstallerFields::mySqlServer, ""), "Please enter the MySQL Server name!"},
        {with(mysql, &InstallerFields::mySqlDriver, ""), "Please enter the MySQL Server driver!"},
        {with(mysql, &InstallerFields::mySqlUser, ""), "Please enter the MySQL Server username!"},
        {with(mysql, &InstallerFields::mySqlConfirm, "x"), "Password not correctly confirmed!"},
        {with(mysql, &InstallerFields::mySqlDriver, "MySQL}"),
         "Please remove ';', '{' and '}' from the MySQL Server driver!"},
        {with(mysql, &InstallerFields::mySqlPort, "33o6"),
         "Please enter the MySQL Server port as a number between 1 and 65535 (the port given was \"33o6\")!"},
        {with(mysql, &InstallerFields::mySqlPort, "99999"),
         "Please enter the MySQL Server port as a number between 1 and 65535 (the port given was \"99999\")!"},
        {with(mysql, &InstallerFields::mySqlPort, "0"),
         "Please enter the MySQL Server port as a number between 1 and 65535 (the port given was \"0\")!"},
        {with(mysql, &InstallerFields::mySqlPort, "65535"), ""},
        {with(InstallerFields{}, &InstallerFields::sqlServer, ""), ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto message = ValidateFields(rows[i].fields);
        EXPECT_EQ(message.value_or(""), rows[i].message) << "row " << i;
    }
}

// Default fields are the Access kind, giving each section its own .mdb file under the
// installation's DataBase folder with empty credentials. SQL Server points every section at the
// PellionPro database with the default user sa, and MySQL appends Port only when a port is set.
TEST(DbInstallerFields_, ConnectionStringsPerKind)
{
    InstallerFields fields;
    ConnectionStrings strings = BuildConnectionStrings(fields, "/opt/p");
    EXPECT_EQ(strings.eventLog,
              "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=/opt/p/DataBase/VxEventLog.mdb;UID=;PWD=;");
    EXPECT_EQ(strings.history,
              "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=/opt/p/DataBase/VxHistory.mdb;UID=;PWD=;");
    EXPECT_EQ(strings.sysLog,
              "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=/opt/p/DataBase/VxSysLog.mdb;UID=;PWD=;");

    fields.kind = DatabaseKind::SqlServer;
    fields.sqlServer = "db1";
    fields.sqlPassword = "pw";
    strings = BuildConnectionStrings(fields, "/opt/p");
    EXPECT_EQ(strings.history, "ODBC;DRIVER={SQL Server};SERVER=db1;DATABASE=PellionPro;UID=sa;PWD=pw;");
    EXPECT_EQ(strings.eventLog, strings.history);

    fields.kind = DatabaseKind::MySql;
    fields.mySqlPassword = "pw";
    EXPECT_EQ(BuildConnectionStrings(fields, "/opt/p").sysLog,
              "Driver={MySQL ODBC 3.51 Driver};Server=localhost;Database=PellionPro;User=root;Password=pw;");
    fields.mySqlPort = "3307";
    EXPECT_EQ(BuildConnectionStrings(fields, "/opt/p").sysLog,
              "Driver={MySQL ODBC 3.51 "
              "Driver};Server=localhost;Database=PellionPro;User=root;Password=pw;Port=3307;");
}

// Statements are separated by a blank line (CRLF twice), so counting the separators counts the
// statements: seven in each dialect. Access has no script at all.
TEST(DbInstallerFields_, PreviewShowsSevenStatementsOfTheDialect)
{
    const std::string mysql = PreviewText(DatabaseKind::MySql);
    EXPECT_TRUE(mysql.starts_with("CREATE DATABASE PellionPro\r\n\r\nUSE PellionPro\r\n\r\nCREATE TABLE `"));
    EXPECT_NE(mysql.find("PRIMARY KEY  (`history_event_id`)) ENGINE=MyISAM;\r\n\r\n"), std::string::npos);
    EXPECT_NE(mysql.find("KEY `ResponseTime_index` (`item_key`, `sminute`)) ENGINE=MyISAM;"),
              std::string::npos);
    const std::string sql = PreviewText(DatabaseKind::SqlServer);
    EXPECT_TRUE(sql.starts_with("CREATE DATABASE [PellionPro]\r\n\r\nUSE [PellionPro]\r\n\r\n"));
    for (const std::string* text : {&mysql, &sql}) {
        size_t statements = 0;
        for (size_t at = text->find("\r\n\r\n"); at != std::string::npos; at = text->find("\r\n\r\n", at + 4))
            ++statements;
        EXPECT_EQ(statements, 7u);
    }
    EXPECT_EQ(PreviewText(DatabaseKind::Access), "");
}

// The rows give the expected trimming: SQLSTATE codes and bracketed vendor tags are dropped, and
// the 01000 note about the changed database context is skipped. Only the first remaining
// diagnostic is kept, and text without such parts is returned as it is.
TEST(DbInstallerFields_, FirstDiagnosticSkipsTheServersNotesAndTheVendorTags)
{
    const struct
    {
        const char* diagnostics;
        const char* shown;
    } rows[] = {
        {"Connection failed: 08001: [unixODBC][FreeTDS][SQL Server]Unable to connect to data source 08S01: "
         "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist",
         "Unable to connect to data source"},
        {"Execute failed: 01000: [FreeTDS][SQL Server]Changed database context to 'master'. 42000: "
         "[FreeTDS][SQL Server]Database 'PellionPro' already exists.",
         "Database 'PellionPro' already exists."},
        {"Connection failed: HY000: [ma-3.1.18]Access denied for user 'root'@'localhost'",
         "Access denied for user 'root'@'localhost'"},
        {"The connection string names no driver.", "The connection string names no driver."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FirstDiagnostic(row.diagnostics), row.shown) << row.diagnostics;
}

// The file exists as "Services.ini", and the installer rewrites that file rather than creating
// "Services.Ini". It keeps the existing Computer0 key, adds History and SysLogConsolidation after
// it, stores each DSN only in protected form and sets Enabled to 1 in all three sections. Exactly
// one question, the stop question, is asked.
TEST_F(DbInstallerTest, AccessKindStopsTheServiceWritesProtectedStringsAndStartsItAgain)
{
    WriteText(m_installation.File("Services.ini"),
              "[EventLogConsolidation]\r\nEnabled=0\r\nComputer0=OLD\r\n");
    EXPECT_EQ(Run(InstallerFields{}), 0) << (m_dialog.messages.empty() ? "" : m_dialog.messages[0]);
    EXPECT_EQ(m_dialog.questions, (std::vector<std::string>{tools::kStopQuestion}));
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);

    // The older spelling of the file name is the file that is rewritten; the event-log pairs stay.
    const std::string settings = ReadText(m_installation.File("Services.ini"));
    EXPECT_FALSE(std::filesystem::exists(m_installation.File("Services.Ini")));
    EXPECT_NE(settings.find("DSN=PDP1:"), std::string::npos);
    EXPECT_NE(settings.find("\r\nComputer0=OLD\r\n[History]"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("VxHistory"), std::string::npos) << "never readable in the file";
    EXPECT_EQ(StoredDsn(settings, "History"),
              "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + m_installation.Folder() +
                  "/DataBase/VxHistory.mdb;UID=;PWD=;");
    EXPECT_EQ(StoredDsn(settings, "EventLogConsolidation"),
              "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + m_installation.Folder() +
                  "/DataBase/VxEventLog.mdb;UID=;PWD=;");
    platform::IniDocument document;
    document.Parse(settings);
    EXPECT_EQ((std::vector<std::string>{"EventLogConsolidation", "History", "SysLogConsolidation"}),
              document.SectionNames());
    for (const char* section : {"EventLogConsolidation", "History", "SysLogConsolidation"})
        EXPECT_EQ(*document.Find(section, "Enabled"), "1");
}

// A No to the stop question ends the run with exit 1 and one message, leaving the file byte for
// byte as it was and the service running.
TEST_F(DbInstallerTest, DecliningTheStopChangesNothing)
{
    WriteText(m_installation.File("Services.Ini"), "[History]\r\nEnabled=1\r\n");
    m_dialog.answers = {false};
    EXPECT_EQ(Run(InstallerFields{}), 1);
    EXPECT_EQ(m_dialog.messages,
              (std::vector<std::string>{
                  "Nothing was changed: Pellion Pro Service keeps running (the answer was No)."}));
    EXPECT_EQ(ReadText(m_installation.File("Services.Ini")), "[History]\r\nEnabled=1\r\n");
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
}

// Tables are created in the order Event_Log, History, SysLog, ResponseTime, and the run stops at
// the first refusal. In "tables refused", Event_Log is created, History fails, the exit code is 1
// and nothing is written. "wrong columns" makes the History column probe fail although the table
// exists. Only force turns an unreachable server into exit 0 with the settings written.
TEST_F(DbInstallerTest, AnExistingDatabaseIsUsedItsMissingTablesCreatedAndAFailureWritesNothing)
{
    InstallerFields fields;
    fields.kind = DatabaseKind::SqlServer;
    fields.sqlServer = "db1";
    fields.sqlPassword = fields.sqlConfirm = "pw";
    const std::set<std::string> all = {"Event_Log", "History", "SysLog", "ResponseTime"};
    const struct
    {
        const char* name;
        bool reachable;
        bool exists;
        std::set<std::string> tables;
        const char* failing;
        bool force;
        int exitCode;
        const char* message; // the first message begins so
        std::vector<std::string> created;
    } rows[] = {
        {"new database",
         true,
         false,
         {},
         "",
         false,
         0,
         "Script run ok.",
         {"Event_Log", "History", "SysLog", "ResponseTime"}},
        {"existing database",
         true,
         true,
         all,
         "",
         false,
         0,
         "Using existing database. Its tables are all there.",
         {}},
        {"a table missing",
         true,
         true,
         {"Event_Log", "SysLog", "ResponseTime"},
         "",
         false,
         0,
         "Using existing database. Created the missing tables: History.",
         {"History"}},
        {"made before response times",
         true,
         true,
         {"Event_Log", "History", "SysLog"},
         "",
         false,
         0,
         "Using existing database. Created the missing tables: ResponseTime.",
         {"ResponseTime"}},
        {"unreachable",
         false,
         false,
         {},
         "",
         false,
         1,
         "Could not connect to the SQL Server db1 as sa: Unable",
         {}},
        {"unreachable, forced", false, false, {}, "", true, 0, "Could not connect to the SQL Server db1", {}},
        {"tables refused",
         true,
         false,
         {},
         "CREATE TABLE [History]",
         false,
         1,
         "Could not create the table History",
         {"Event_Log"}},
        {"wrong columns",
         true,
         true,
         all,
         "SELECT history_event_id",
         false,
         1,
         "The table History of the database PellionPro on the SQL Server db1 lacks columns",
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteText(m_installation.File("Services.Ini"), "[History]\r\nEnabled=0\r\n");
        m_installation.StartService();
        m_dialog.messages.clear();
        FakeSession session;
        session.reachable = row.reachable;
        session.databaseExists = row.exists;
        session.tables = row.tables;
        session.failing = row.failing;
        // The expected message shows this connection diagnostic trimmed to its text, which begins
        // "Unable".
        if (!row.reachable)
            session.error =
                "Connection failed: 08001: [unixODBC][FreeTDS][SQL Server]Unable to connect to data source";
        InstallerOptions options;
        options.force = row.force;
        EXPECT_EQ(Run(fields, &session, options), row.exitCode);
        ASSERT_FALSE(m_dialog.messages.empty());
        EXPECT_TRUE(m_dialog.messages[0].starts_with(row.message)) << m_dialog.messages[0];
        ASSERT_TRUE(m_last);
        // The installer connects at server level, without a database, while the DSN stored in the
        // successful rows uses the ODBC; form with DATABASE=PellionPro.
        EXPECT_EQ(m_last->opened, "Driver={SQL Server};Server=db1;Uid=sa;Pwd=pw;");
        EXPECT_EQ(m_last->created, row.created);
        const std::string settings = ReadText(m_installation.File("Services.Ini"));
        if (row.exitCode == 0)
            EXPECT_EQ(StoredDsn(settings, "SysLogConsolidation"),
                      "ODBC;DRIVER={SQL Server};SERVER=db1;DATABASE=PellionPro;UID=sa;PWD=pw;");
        else
            EXPECT_EQ(settings, "[History]\r\nEnabled=0\r\n") << "nothing written";
        // In every row, whether failed, forced or successful, the service ends up running.
        EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
    }
}

// A second run with identical settings asks nothing, rewrites nothing and reports "Nothing to
// change". The process id from the service manager shows the service was not restarted.
TEST_F(DbInstallerTest, TheSameSettingsAgainChangeNothingAndStopNothing)
{
    EXPECT_EQ(Run(InstallerFields{}), 0);
    const std::string first = ReadText(m_installation.File("Services.Ini"));
    const auto pid = [&] {
        platform::ServiceStatus status;
        platform::ServiceManager::Open()->OpenService(tools::kServiceName)->QueryStatus(status);
        return status.processId;
    };
    const auto before = pid();
    m_dialog.questions.clear();
    EXPECT_EQ(Run(InstallerFields{}), 0);
    EXPECT_TRUE(m_dialog.questions.empty());
    EXPECT_EQ(ReadText(m_installation.File("Services.Ini")), first);
    EXPECT_EQ(pid(), before) << "not restarted";
    ASSERT_FALSE(m_dialog.summaries.empty());
    EXPECT_TRUE(m_dialog.summaries.back().starts_with("Nothing to change")) << m_dialog.summaries.back();
}

// The first run reuses the scripted database with all four tables, connecting with the MySQL form
// that omits Database and, with no port set, Port. The session object is reused, so switching
// reachable off affects the second run. That run, with a changed password, returns 1 without the
// stop question, so the server is checked before the service is touched.
TEST_F(DbInstallerTest, MySqlReusesAnExistingDatabaseAndAnUnreachableServerLeavesTheServiceRunning)
{
    InstallerFields fields;
    fields.kind = DatabaseKind::MySql;
    FakeSession session;
    session.databaseExists = true;
    session.tables = {"Event_Log", "History", "SysLog", "ResponseTime"};
    EXPECT_EQ(Run(fields, &session), 0) << m_dialog.messages.front();
    EXPECT_EQ(m_last->opened, "Driver={MySQL ODBC 3.51 Driver};Server=localhost;User=root;Password=;");
    EXPECT_TRUE(m_last->created.empty());
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);

    const std::string before = ReadText(m_installation.File("Services.Ini"));
    fields.mySqlPassword = fields.mySqlConfirm = "other";
    session.reachable = false;
    session.error = "Connection failed: HY000: [ma-3.1.18]Can't connect to server on 'localhost' (111)";
    m_dialog.questions.clear();
    EXPECT_EQ(Run(fields, &session), 1);
    EXPECT_TRUE(m_dialog.questions.empty()) << "nothing stopped";
    EXPECT_EQ(ReadText(m_installation.File("Services.Ini")), before);
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Running);
}
