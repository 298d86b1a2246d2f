// Each administration program run as an administrator runs it, with inputs that are wrong: it must
// exit non-zero, name the fault, leave every settings file byte for byte as it was and leave the
// service as it found it (a running service keeps running, not restarted).

#include "ToolTestSupport.h"
#include "db/OdbcInst.h"
#include "tools/config/BackupTransform.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using toolstest::ReadText;
using toolstest::WriteText;

// The result of one program run. exitCode stays -1 when popen fails or the child did not exit
// normally, for example when a signal killed it. output holds stdout and stderr interleaved.
struct Outcome
{
    int exitCode = -1;
    std::string output;
};

// Wraps text in single quotes for the shell, so spaces, semicolons and backslashes in arguments
// reach the program unchanged. Each embedded quote becomes '\'' (close, escaped quote, reopen);
// for example it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the program through the shell. stdin comes from /dev/null, so any confirmation prompt reads
// end of file instead of waiting. stderr is merged into stdout, so the fault text is found in one
// string. Output is read in 4096-byte chunks until end of file, then pclose collects the exit
// status.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string command = Quote(program);
    for (const auto& argument : arguments)
        command += " " + Quote(argument);
    Outcome outcome;
    FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        outcome.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A port some other program listens on, for as long as the object lives.
class BusyPort
{
public:
    // Binds port 0 on all addresses so the kernel picks a free port, listens on it, then reads the
    // chosen number back with getsockname. SOCK_CLOEXEC keeps the programs started through popen
    // from inheriting the socket.
    BusyPort()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_fd, 1);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~BusyPort() { close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The settings written before every test. The configuration has one group with one computer and
// one monitor, which is the count the assistant's --replace message quotes. The services file has
// History enabled with a connection string and SysLog disabled with none, which the services rows
// rely on.
constexpr const char* kConfiguration =
    "[ConfigSite]\r\nConfigRoot=/opt/p/PellionConfigSite\r\nConfigPort=5005\r\n"
    "[Monitors]\r\nGroup0Name=Servers\r\nGroup0Computer0Name=WEB\r\n"
    "Group0Computer0Monitor0TimerValue=60\r\n";
constexpr const char* kAccounts =
    "[Accounts]\r\nLogin0=PAdmin\r\nPassword0=0123456789abcdef0123456789abcdef\r\n";
constexpr const char* kServices =
    "[EventLogConsolidation]\r\nEnabled=1\r\nDSN=PDP1:x\r\nComputer0=WEB\r\n"
    "[History]\r\nEnabled=1\r\nDSN=PDP1:y\r\n[SysLogConsolidation]\r\nEnabled=0\r\n";
constexpr const char* kInventory = "[WEB]\r\nServices=MSSQLSERVER\r\n";

// One refused call: the name shown by SCOPED_TRACE, the arguments after the program path, and a
// piece of text the combined output must contain.
struct Row
{
    std::string name;
    std::vector<std::string> arguments;
    std::string fault; // the output names it
};

class BadInputs : public ::testing::Test
{
protected:
    // Writes the four settings files and the ODBC driver list into the installation folder, then
    // registers and starts the service. Every row therefore begins with a running service whose
    // process id can be compared afterwards.
    void SetUp() override
    {
        WriteText(m_installation.File("PellionProService.ini"), kConfiguration);
        WriteText(m_installation.File("Accounts.Ini"), kAccounts);
        WriteText(m_installation.File("Services.Ini"), kServices);
        WriteText(m_installation.File("Inventory.ini"), kInventory);
        ASSERT_TRUE(db::WriteOdbcInstIni(m_installation.Folder()));
        m_installation.RegisterService();
        m_installation.StartService();
    }

    // A snapshot of every regular file directly in the installation folder, mapping file name to
    // contents. Comparing two snapshots shows any changed, added or removed file, but not changes
    // inside subfolders such as Backups, which is checked on its own.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_installation.Folder())) {
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = ReadText(entry.path().string());
        }
        return files;
    }

    // Returns 0 when the service cannot be opened, its status cannot be read, or it is not
    // running. A different nonzero id after a run therefore means the service was restarted.
    DWORD ServicePid() const
    {
        platform::ServiceStatus status;
        auto service = platform::ServiceManager::Open()->OpenService(tools::kServiceName);
        if (!service || !service->QueryStatus(status) ||
            status.currentState != platform::ServiceState::Running)
            return 0;
        return status.processId;
    }

    // Each row fails, names its fault, changes no file and leaves the service running, unrestarted.
    void ExpectRefused(const std::string& program, const std::vector<Row>& rows)
    {
        // The snapshot and pid are taken again for each row, so each row is judged against the
        // state just before it. The ASSERT_NE ends the whole loop if the service is not running,
        // because a pid comparison would then mean nothing.
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const auto files = Files();
            const DWORD pid = ServicePid();
            ASSERT_NE(pid, 0u);
            const Outcome outcome = RunProgram(program, row.arguments);
            EXPECT_NE(outcome.exitCode, 0) << outcome.output;
            EXPECT_NE(outcome.output.find(row.fault), std::string::npos) << outcome.output;
            EXPECT_EQ(Files(), files) << "a settings file changed";
            EXPECT_FALSE(std::filesystem::exists(m_installation.File("Backups"))) << "nothing to back up";
            EXPECT_EQ(ServicePid(), pid) << "the service was stopped or restarted";
        }
    }

    toolstest::TestInstallation m_installation;
};

} // namespace

// The test files are written to the root, outside the installation folder that Files() reads: two
// real backups to swap between restore commands, a text file, an empty file and an empty page
// folder.
TEST_F(BadInputs, PellionConfig)
{
    const std::string root = m_installation.Root();
    // Both backups use the default key, so the program can read them and refuses them only because
    // they are the wrong kind.
    WriteText(root + "/users.sus", config::TransformBackup(kAccounts, config::kDefaultBackupKey));
    WriteText(root + "/config.rss", config::TransformBackup(kConfiguration, config::kDefaultBackupKey));
    WriteText(root + "/notabackup.txt", "just some notes\nabout the servers\n");
    WriteText(root + "/empty.rss", "");
    std::filesystem::create_directories(root + "/pages");
    // Lives through the whole row list, so the "port in use" row meets a port that is really
    // bound. Its number is only known at run time, which is why that row's expected message is
    // built up.
    const BusyPort busy;
    // Every row except the unknown command passes --yes, so a refusal cannot come from a missing
    // confirmation.
    const std::vector<Row> rows = {
        {"users backup as configuration",
         {"restore-config", root + "/users.sus", "--yes"},
         "is a users backup"},
        {"configuration backup as users",
         {"restore-users", root + "/config.rss", "--yes"},
         "is a configuration backup"},
        {"not a backup",
         {"restore-config", root + "/notabackup.txt", "--yes"},
         "is not a backup made by PellionConfig"},
        {"empty backup", {"restore-config", root + "/empty.rss", "--yes"}, "is empty"},
        {"missing backup", {"restore-config", "/nonexistent.rss", "--yes"}, "/nonexistent.rss: No such file"},
        {"missing page folder",
         {"site", "--root=/nonexistent/folder", "--yes"},
         "/nonexistent/folder does not exist"},
        {"folder without pages", {"site", "--root=" + root + "/pages", "--yes"}, "holds no index.plp"},
        {"relative page folder", {"site", "--root=pages", "--yes"}, "must be a full path"},
        {"port in use",
         {"site", "--port=" + std::to_string(busy.Port()), "--yes"},
         "Port " + std::to_string(busy.Port()) + " is in use by another program"},
        {"port out of range",
         {"site", "--port=80", "--yes"},
         "between 1024 and 65535 (the port given was \"80\")"},
        {"port not a number", {"site", "--port=50x", "--yes"}, "(the port given was \"50x\")"},
        {"site without a change", {"site", "--yes"}, "give --port=N and/or --root=FOLDER"},
        {"account that cannot write the installation",
         {"account", "--account=VM\\nobody", "--password=x", "--yes"},
         "the user nobody cannot write the folder " + m_installation.Folder()},
        {"unknown account",
         {"account", "--account=VM\\no-such-user-pellion", "--password=x", "--yes"},
         "does not exist"},
        {"account without domain",
         {"account", "--account=nobody", "--password=x", "--yes"},
         "Invalid Account Name"},
        {"backup into a missing folder",
         {"save-config", "/nonexistent/dir/x", "--yes"},
         "the folder /nonexistent/dir does not exist"},
        {"services without a switch", {"services", "--yes"}, "needs --history, --eventlog or --syslog"},
        {"services with a wrong switch", {"services", "--history=maybe", "--yes"}, "on or off"},
        {"a service switched on without its database",
         {"services", "--syslog=on", "--yes"},
         "[SysLogConsolidation] in " + m_installation.File("Services.Ini") +
             " has no readable connection string"},
        {"unknown command", {"frobnicate"}, "unknown command frobnicate"},
    };
    ExpectRefused(PELLION_CONFIG, rows);
}

// Calls that succeed yet must not touch a file or the service: values equal to the current ones in
// kConfiguration and kServices (port 5005, History on, SysLog off), a dry run, and both show
// forms. Here Row::fault is text the successful output must contain.
TEST_F(BadInputs, PellionConfigCallsThatChangeNothingRestartNothing)
{
    const std::vector<Row> rows = {
        {"the current port", {"site", "--port=5005", "--yes"}, "Nothing to change"},
        {"the current switches", {"services", "--history=on", "--syslog=off", "--yes"}, "Nothing to change"},
        {"a dry run",
         {"site", "--port=6123", "--yes", "--dry-run"},
         "Dry run: would set the console to port 6123"},
        {"show", {"show"}, "port: 5005"},
        {"show as JSON", {"show", "--json"}, "\"port\":5005"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto files = Files();
        const DWORD pid = ServicePid();
        const Outcome outcome = RunProgram(PELLION_CONFIG, row.arguments);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
        EXPECT_NE(outcome.output.find(row.fault), std::string::npos) << outcome.output;
        EXPECT_EQ(Files(), files);
        EXPECT_EQ(ServicePid(), pid);
    }
}

// Stops the service first. It then checks that show reports the state without starting the
// service, that a change made while stopped leaves it stopped, and that show fails once the
// installation folder is gone.
TEST_F(BadInputs, PellionConfigShowStartsNothingAndNeedsAnInstallation)
{
    ASSERT_EQ(RunProgram(PELLION_CONFIG, {"stop"}).exitCode, 0);
    Outcome shown = RunProgram(PELLION_CONFIG, {"show"});
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("state: stopped"), std::string::npos) << shown.output;
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Stopped) << "show started the service";

    // A change found stopped stays stopped (and says how to start it).
    const Outcome changed = RunProgram(PELLION_CONFIG, {"site", "--port=6124", "--yes"});
    EXPECT_EQ(changed.exitCode, 0) << changed.output;
    EXPECT_NE(changed.output.find("PellionConfig start"), std::string::npos) << changed.output;
    EXPECT_EQ(m_installation.ServiceState(), platform::ServiceState::Stopped);

    // Renaming the folder away makes the installation missing without deleting its files. It is
    // renamed back at the end, so the fixture finds the folder where it expects it.
    std::filesystem::rename(m_installation.Folder(), m_installation.Root() + "/moved");
    shown = RunProgram(PELLION_CONFIG, {"show"});
    EXPECT_NE(shown.exitCode, 0);
    EXPECT_NE(shown.output.find("The installation folder " + m_installation.Folder() + " does not exist"),
              std::string::npos)
        << shown.output;
    // 5005 is the port in kConfiguration, so finding it would mean a value was printed that could
    // not have been read.
    EXPECT_EQ(shown.output.find("5005"), std::string::npos) << "no invented values";
    std::filesystem::rename(m_installation.Root() + "/moved", m_installation.Folder());
}

TEST_F(BadInputs, DbInstaller)
{
    const std::vector<Row> rows = {
        {"port out of range",
         {"--kind=mysql", "--mysql-port=99999", "--yes"},
         "(the port given was \"99999\")"},
        {"unreachable SQL Server",
         {"--kind=sqlserver", "--sql-server=127.0.0.1", "--yes"},
         "Could not connect to the SQL Server 127.0.0.1"},
        {"unreachable MySQL server",
         {"--kind=mysql", "--mysql-server=127.0.0.1", "--mysql-port=1", "--yes"},
         "Could not connect to the MySQL server 127.0.0.1 port 1"},
        {"wrong driver name",
         {"--kind=mysql", "--mysql-driver=No Such Driver", "--yes"},
         "The ODBC driver names this installation knows"},
        {"password not confirmed",
         {"--kind=sqlserver", "--sql-password=a", "--sql-confirm=b", "--yes"},
         "Password not correctly confirmed!"},
        {"unknown kind", {"--kind=oracle", "--yes"}, "--kind is access, sqlserver or mysql"},
        {"dry run against a server that does not answer",
         {"--kind=mysql", "--mysql-server=127.0.0.1", "--mysql-port=1", "--dry-run"},
         "The server does not answer"},
        {"separator in a field", {"--kind=mysql", "--mysql-user=a;b", "--yes"}, "MySQL Server username"},
    };
    ExpectRefused(DB_INSTALLER, rows);
}

// These rows run against the one-monitor configuration of the fixture. The count of 1 in the first
// message comes from kConfiguration's single monitor.
TEST_F(BadInputs, SetupAssistant)
{
    const std::vector<Row> rows = {
        {"replacing monitors needs --replace",
         {"--net-send-computer=ADMINPC", "--yes"},
         "replaces the 1 monitor(s) of " + m_installation.File("PellionProService.ini")},
        {"no notification method",
         {"--yes", "--replace"},
         "You must introduce at least one method of notification"},
        {"two net-send destinations",
         {"--net-send-computer=A", "--net-send-user=B", "--yes"},
         "choose one of --net-send-computer and --net-send-user"},
    };
    ExpectRefused(SETUP_ASSISTANT, rows);

    // The scan alone, as JSON, touches nothing.
    const auto files = Files();
    // With --json and without --yes, the assistant only reports its scan of Inventory.ini. The
    // single service listed for WEB is recognised as one product, and the address is empty because
    // the inventory gives none.
    const Outcome scan = RunProgram(SETUP_ASSISTANT, {"--json"});
    EXPECT_EQ(scan.exitCode, 0) << scan.output;
    EXPECT_EQ(scan.output,
              "{\"computers\":[{\"name\":\"WEB\",\"address\":\"\",\"services\":[\"MSSQLSERVER\"],"
              "\"products\":[\"SQL Server\"]}]}\n");
    EXPECT_EQ(Files(), files);

    // The inventory is removed, then written back while the services file is cut down to a section
    // without [History], so each of the two refusals has exactly one cause.
    std::filesystem::remove(m_installation.File("Inventory.ini"));
    ExpectRefused(SETUP_ASSISTANT, {{"no inventory",
                                     {"--net-send-computer=ADMINPC", "--yes", "--replace"},
                                     m_installation.File("Inventory.ini") + " does not exist"}});
    WriteText(m_installation.File("Inventory.ini"), kInventory);
    WriteText(m_installation.File("Services.Ini"), "[EventLogConsolidation]\r\nEnabled=1\r\n");
    ExpectRefused(SETUP_ASSISTANT, {{"no database settings",
                                     {"--net-send-computer=ADMINPC", "--yes", "--replace"},
                                     "has no [History] section"}});
}

// The account rows match those of the configuration program's account command. The final run
// deletes the service registration first, so Setup must report that the service is not registered
// instead of changing anything.
TEST_F(BadInputs, Setup)
{
    const std::vector<Row> rows = {
        {"no domain part",
         {"--account=nobody", "--password=x"},
         "Invalid Account Name: Use DomainName\\UserName"},
        {"unknown account", {"--account=VM\\no-such-user-pellion", "--password=x"}, "does not exist"},
        {"account that cannot write the installation",
         {"--account=VM\\nobody", "--password=x"},
         "the user nobody cannot write the folder"},
        {"password not confirmed",
         {"--account=VM\\root", "--password=a", "--confirm=b"},
         "Password was not corectly confirmed"},
    };
    ExpectRefused(SETUP, rows);

    // Deleting the registration comes after ExpectRefused, because that check needs a running
    // service. From here on ServicePid would return 0.
    platform::ServiceManager::Open()->OpenService(tools::kServiceName)->Delete();
    const Outcome outcome = RunProgram(SETUP, {"--local-system"});
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_NE(outcome.output.find("not registered. Register it in the installation folder with: "
                                  "./PellionProService /Service"),
              std::string::npos)
        << outcome.output;
}
