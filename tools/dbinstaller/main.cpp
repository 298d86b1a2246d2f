// DbInstaller: chooses where the database services keep their data.

#include "tools/common/CommandLine.h"
#include "tools/dbinstaller/DbInstaller.h"

#include <iostream>

namespace {

// Each entry gives an option's name, whether it takes a value and its help text, and the same
// table drives both parsing and the usage text. The defaults named in the texts are not applied
// here: a field keeps the value InstallerFields starts with unless its option is given.
const std::vector<tools::OptionSpec> kOptions{
    {"kind", tools::TakesValue::Yes, "access (the default), sqlserver or mysql"},
    {"sql-server", tools::TakesValue::Yes, "SQL Server: server name (default (local))"},
    {"sql-user", tools::TakesValue::Yes, "SQL Server: user name (default sa)"},
    {"sql-password", tools::TakesValue::Yes, "SQL Server: password (asked on a terminal when missing)"},
    {"sql-confirm", tools::TakesValue::Yes, "SQL Server: password confirmation (default: the password)"},
    {"mysql-server", tools::TakesValue::Yes, "MySQL: server name or address (default localhost)"},
    {"mysql-driver", tools::TakesValue::Yes, "MySQL: ODBC driver name (default MySQL ODBC 3.51 Driver)"},
    {"mysql-user", tools::TakesValue::Yes, "MySQL: user name (default root)"},
    {"mysql-password", tools::TakesValue::Yes, "MySQL: password (asked on a terminal when missing)"},
    {"mysql-confirm", tools::TakesValue::Yes, "MySQL: password confirmation (default: the password)"},
    {"mysql-port", tools::TakesValue::Yes, "MySQL: TCP port when not the driver's default"},
    {"preview", tools::TakesValue::No, "print the script of the chosen server kind and stop"},
    {"browse", tools::TakesValue::No, "list the SQL Servers the ODBC driver manager finds and stop"},
    {"force", tools::TakesValue::No, "write the settings even when the server cannot be reached or prepared"},
    {"dry-run", tools::TakesValue::No, "check the fields and say what would be written; change nothing"},
    {"quiet", tools::TakesValue::No, "print only errors and questions"},
    {"yes", tools::TakesValue::No, "answer Yes to every question (stopping the service)"},
    {"help", tools::TakesValue::No, "show this text"},
};

// Takes the stream so that argument errors print the usage to standard error, while --help prints
// it to standard output.
void Usage(std::ostream& out)
{
    out << "Usage: DbInstaller [options]\n"
           "Pellion Pro DbInstaller. Select the database support for Pellion Pro Network Monitoring "
           "Solution\n"
           "services: the installation's embedded files, an SQL Server or a MySQL server (the database\n"
           "PellionPro and its tables are created there; an existing one is used, its missing tables\n"
           "created). Run it again with another user name and password to change only the login. The\n"
           "server is checked first: when it cannot be reached nothing is written. Services.Ini is then\n"
           "rewritten (backed up first), Pellion Pro Service stopped meanwhile (after asking).\n\n"
        << tools::FormatOptions(kOptions);
}

} // namespace

int main(int argc, char** argv)
{
    tools::CommandLine options;
    std::string error;
    if (!options.Parse(tools::Arguments(argc, argv), kOptions, error) || !options.Positional().empty()) {
        // An empty error means Parse succeeded and the rejection came from a leftover positional
        // argument, so the first such argument is named.
        std::cerr << "DbInstaller: "
                  << (error.empty() ? "unexpected argument " + options.Positional()[0] : error) << "\n";
        Usage(std::cerr);
        // Exit code 2 marks a command-line error, 1 a cancellation, and otherwise the installer's
        // own result is returned.
        return 2;
    }
    if (options.Has("help")) {
        Usage(std::cout);
        return 0;
    }
    tools::TerminalDialog dialog(std::cout, options.Has("yes") ? tools::AssumeYes::Yes : tools::AssumeYes::No,
                                 options.Has("quiet") ? tools::Quiet::Yes : tools::Quiet::No);
    // Questions are asked only on an interactive terminal without --yes; otherwise the run uses
    // the options and defaults alone.
    const bool ask = dialog.IsInteractive() && !options.Has("yes");
    // Listing servers is handled before the kind is read, so --browse ignores --kind and every
    // field option and returns without running the installer.
    if (options.Has("browse")) {
        const auto servers = dbinstaller::BrowseSqlServers();
        dialog.Show("MS SQL Servers");
        if (servers.empty())
            dialog.Show("No SQL Server found");
        for (const auto& server : servers)
            dialog.Show(server);
        return 0;
    }

    dbinstaller::InstallerFields fields;
    std::string kind = options.Value("kind").value_or("access");
    // The menu appears only when no kind was given and no preview was asked for. --preview without
    // --kind therefore keeps "access" and is refused below with exit 2.
    if (ask && !options.Has("kind") && !options.Has("preview")) {
        const auto chosen =
            dialog.ChooseOrCancel("Database kind", {"access", "sqlserver", "mysql"}, "access");
        if (!chosen) {
            dialog.Message("Cancelled: nothing was changed.");
            return 1;
        }
        kind = *chosen;
    }
    // "access" leaves fields.kind as initialised, which the tests show is the Access kind. Any
    // other spelling, upper case included, is an error.
    if (kind == "sqlserver")
        fields.kind = dbinstaller::DatabaseKind::SqlServer;
    else if (kind == "mysql")
        fields.kind = dbinstaller::DatabaseKind::MySql;
    else if (kind != "access") {
        std::cerr << "DbInstaller: --kind is access, sqlserver or mysql\n";
        return 2;
    }
    // The preview only prints the creation script of the chosen dialect and exits. No field option
    // is read and no server is contacted.
    if (options.Has("preview")) {
        if (fields.kind == dbinstaller::DatabaseKind::Access) {
            std::cerr << "DbInstaller: the script preview is for sqlserver and mysql\n";
            return 2;
        }
        dialog.Show("SQL Query Preview");
        std::cout << dbinstaller::PreviewText(fields.kind) << std::flush;
        return 0;
    }

    // Copies an option into a field only when the option was given, so absent options keep the
    // field's initial default, such as the user sa.
    const auto set = [&](const char* name, std::string& field) {
        if (auto value = options.Value(name))
            field = *value;
    };
    set("sql-server", fields.sqlServer);
    set("sql-user", fields.sqlUser);
    set("sql-password", fields.sqlPassword);
    set("mysql-server", fields.mySqlServer);
    set("mysql-driver", fields.mySqlDriver);
    set("mysql-user", fields.mySqlUser);
    set("mysql-password", fields.mySqlPassword);
    set("mysql-port", fields.mySqlPort);
    // The confirmation defaults to the password, so --sql-password alone yields a matching pair. A
    // --sql-confirm that differs is kept as given, so the two stay different.
    fields.sqlConfirm = options.Value("sql-confirm").value_or(fields.sqlPassword);
    fields.mySqlConfirm = options.Value("mysql-confirm").value_or(fields.mySqlPassword);

    dialog.Show(dbinstaller::HelpText(fields.kind));
    // Ctrl-D at any prompt cancels: nothing is written.
    bool cancelled = false;
    // Once one prompt is cancelled, the later ones return their default without asking. The single
    // check after all prompts then abandons the run, so the value_or fallback never reaches the
    // installer.
    const auto prompt = [&](const char* label, const std::string& value,
                            tools::Echo echo = tools::Echo::Yes) {
        if (cancelled)
            return value;
        const auto answer = dialog.PromptOrCancel(label, value, echo);
        cancelled = !answer;
        return answer.value_or(value);
    };
    if (ask && fields.kind == dbinstaller::DatabaseKind::SqlServer) {
        fields.sqlServer = prompt("SQL Server", fields.sqlServer);
        fields.sqlUser = prompt("Username", fields.sqlUser);
        // A password given as an option is not asked again. Otherwise both prompts start empty and
        // hide the typed text, so pressing Enter twice gives an empty, matching password.
        if (!options.Has("sql-password")) {
            fields.sqlPassword = prompt("Password", "", tools::Echo::No);
            fields.sqlConfirm = prompt("Confirm password", "", tools::Echo::No);
        }
    }
    if (ask && fields.kind == dbinstaller::DatabaseKind::MySql) {
        fields.mySqlServer = prompt("MySQL Server", fields.mySqlServer);
        fields.mySqlDriver = prompt("MySQL Driver", fields.mySqlDriver);
        fields.mySqlPort = prompt("MySQL Port (empty: the driver's default)", fields.mySqlPort);
        fields.mySqlUser = prompt("Username", fields.mySqlUser);
        if (!options.Has("mysql-password")) {
            fields.mySqlPassword = prompt("Password", "", tools::Echo::No);
            fields.mySqlConfirm = prompt("Confirm password", "", tools::Echo::No);
        }
    }
    // Reached after Ctrl-D at any prompt; it returns before RunInstaller, so neither the service
    // nor Services.Ini is touched.
    if (cancelled) {
        dialog.Message("Cancelled: nothing was changed.");
        return 1;
    }
    dbinstaller::InstallerOptions run;
    run.force = options.Has("force");
    run.dryRun = options.Has("dry-run");
    // OpenOdbcSession is the factory that opens real ODBC sessions. The empty braces give the
    // default wait value, where the tests pass a fast one, and RunInstaller's result becomes the
    // exit code.
    return dbinstaller::RunInstaller(fields, dialog, dbinstaller::OpenOdbcSession, {}, run);
}
