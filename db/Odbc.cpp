/*
 * Wraps the unixODBC C API in a Connection that owns one connection handle and a Statement that
 * owns one statement handle on it. Open adapts the stored connection string with
 * AdaptConnectionString and records the dialect; Prepare and ExecuteDirect pass their SQL through
 * AdaptQuery for that dialect. Every failure is recorded on the Connection as text plus the first
 * SQLSTATE and native number, which LastErrorIsContent later classifies. A Statement must not
 * outlive its Connection, because it keeps a reference to it and reads its handle and dialect.
 */
#include "db/Odbc.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sql.h>
#include <sqlext.h>

namespace db {

namespace {

// Passed as SQL_ATTR_LOGIN_TIMEOUT before each SQLDriverConnect.
constexpr SQLULEN kLoginTimeoutSeconds = 10;

bool Ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// One environment for the process, never freed: connections may outlive any static owner.
SQLHENV SharedEnvironment()
{
    // If allocation fails, the null handle is cached as well, so every later Open reports the
    // environment error.
    static SQLHENV env = [] {
        SQLHENV handle = SQL_NULL_HENV;
        if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)))
            return SQLHENV(SQL_NULL_HENV);
        // The ODBC 3 version attribute is set on the environment before any connection is
        // allocated from it.
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return handle;
    }();
    return env;
}

std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, std::string& firstState, long& firstNative)
{
    std::string text;
    firstState.clear();
    firstNative = 0;
    // Diagnostic records are numbered from 1; the loop stops at the first call that fails, which
    // includes the end of the records. Two records give "S1: m1 S2: m2", and only the first one's
    // state and native number are kept.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (!Ok(rc))
            break;
        if (firstState.empty()) {
            firstState = reinterpret_cast<char*>(state);
            firstNative = native;
        }
        if (!text.empty())
            text += ' ';
        text += reinterpret_cast<char*>(state);
        text += ": ";
        text += reinterpret_cast<char*>(message);
    }
    return text;
}

} // namespace

// Gives zero-padded fields, which is 19 characters for a four-digit year.
std::string FormatTimestamp(const Timestamp& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

Connection::Connection() = default;

Connection::~Connection()
{
    Close();
}

// The native number is reset before the diagnostics are read, so it is 0 when there is no handle
// or no record.
void Connection::SetError(int handleType, void* handle, std::string_view what)
{
    m_lastNative = 0;
    std::string details =
        handle ? Diagnostics(static_cast<SQLSMALLINT>(handleType), handle, m_lastState, m_lastNative) : "";
    m_lastError = std::string(what);
    if (!details.empty()) {
        m_lastError += ": ";
        m_lastError += details;
    }
}

bool Connection::LastErrorIsContent() const
{
    // SQLSTATE classes 22 (data exception) and 23 (integrity constraint violation) blame the values.
    if (m_lastState.rfind("22", 0) == 0 || m_lastState.rfind("23", 0) == 0)
        return true;
    // Drivers that report everything as HY000 tell the cause by the database's own number.
    struct NativeContentError
    {
        Dialect dialect;
        long number;
    };
    static constexpr NativeContentError kContentErrors[] = {
        {Dialect::Sqlite, 18},      // SQLITE_TOOBIG
        {Dialect::Sqlite, 19},      // SQLITE_CONSTRAINT
        {Dialect::Sqlite, 20},      // SQLITE_MISMATCH
        {Dialect::MySql, 1048},     // column cannot be null
        {Dialect::MySql, 1062},     // duplicate entry
        {Dialect::MySql, 1264},     // out of range
        {Dialect::MySql, 1292},     // incorrect date or number
        {Dialect::MySql, 1366},     // incorrect string value
        {Dialect::MySql, 1406},     // data too long
        {Dialect::SqlServer, 8152}, // string or binary data would be truncated
        {Dialect::SqlServer, 245},  // conversion failed
        {Dialect::SqlServer, 515},  // cannot insert NULL
    };
    // A native number counts only together with the dialect of the current connection, because
    // numbers mean different things in each database.
    for (const NativeContentError& error : kContentErrors) {
        if (error.dialect == m_dialect && error.number == m_lastNative)
            return true;
    }
    return false;
}

bool Connection::Open(std::string_view connectionString)
{
    // Closing first makes a second Open replace the previous connection, rolling back any open
    // transaction.
    Close();
    OdbcTarget target;
    std::string error;
    if (!AdaptConnectionString(connectionString, target, error)) {
        m_lastError = error;
        m_lastState.clear();
        return false;
    }
    // The folder of a SQLite file is created if needed; a failure there is ignored and surfaces as
    // a connection error instead.
    if (!target.filePath.empty()) {
        std::error_code ec;
        auto folder = std::filesystem::path(target.filePath).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
    }
    SQLHENV env = SharedEnvironment();
    if (env == SQL_NULL_HENV) {
        m_lastError = "The ODBC environment could not be created.";
        return false;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SetError(SQL_HANDLE_ENV, env, "No connection handle");
        return false;
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT makes a connection string missing details fail instead of asking the
    // user.
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(target.connectionString.data()),
                                    static_cast<SQLSMALLINT>(target.connectionString.size()), out, sizeof out,
                                    &outLength, SQL_DRIVER_NOPROMPT);
    if (!Ok(rc)) {
        SetError(SQL_HANDLE_DBC, dbc, "Connection failed");
        // The handle is freed on failure, so m_dbc stays null and the connection stays closed.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return false;
    }
    m_dbc = dbc;
    m_dialect = target.dialect;
    m_inTransaction = false;
    return true;
}

void Connection::Close()
{
    if (!m_dbc)
        return;
    // An unfinished transaction is rolled back before disconnecting.
    if (m_inTransaction)
        SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    m_dbc = nullptr;
    m_inTransaction = false;
}

// The temporary Statement frees its handle when this returns, so no result set is kept.
bool Connection::Execute(std::string_view sql)
{
    Statement statement(*this);
    return statement.ExecuteDirect(sql);
}

bool Connection::BeginTransaction()
{
    if (!m_dbc) {
        m_lastError = "Not connected.";
        m_lastState.clear();
        m_lastNative = 0;
        return false;
    }
    // Turning autocommit off starts the transaction; Commit or Rollback turns it back on.
    if (!Ok(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                              0))) {
        SetError(SQL_HANDLE_DBC, m_dbc, "Cannot begin a transaction");
        return false;
    }
    m_inTransaction = true;
    return true;
}

// The flag is cleared and autocommit is restored even when ending the transaction fails.
static bool EndTransaction(void* dbc, bool& inTransaction, SQLSMALLINT completion)
{
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
    inTransaction = false;
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    return Ok(rc);
}

bool Connection::Commit()
{
    // Outside a transaction, this records an error instead of committing.
    if (!m_dbc || !m_inTransaction) {
        m_lastError = "No transaction.";
        m_lastState.clear();
        m_lastNative = 0;
        return false;
    }
    if (!EndTransaction(m_dbc, m_inTransaction, SQL_COMMIT)) {
        SetError(SQL_HANDLE_DBC, m_dbc, "Commit failed");
        return false;
    }
    return true;
}

bool Connection::Rollback()
{
    // This records no error, unlike Commit.
    if (!m_dbc || !m_inTransaction)
        return false;
    return EndTransaction(m_dbc, m_inTransaction, SQL_ROLLBACK);
}

bool Connection::Ping()
{
    if (!m_dbc)
        return false;
    Statement statement(*this);
    // The connection counts as alive only if the query both runs and returns a row.
    if (!statement.ExecuteDirect("SELECT 1"))
        return false;
    return statement.Fetch() == FetchResult::Row;
}

// Holds the buffers handed to SQLBindParameter, which must stay put until the statement runs.
struct Statement::Parameter
{
    std::string text;
    SQLINTEGER number = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQLLEN indicator = 0;
};

Statement::Statement(Connection& connection) : m_connection(connection)
{
    // If no handle is allocated, the error is recorded on the connection and every later call on
    // this statement returns false or Error.
    if (connection.m_dbc) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (Ok(SQLAllocHandle(SQL_HANDLE_STMT, connection.m_dbc, &stmt)))
            m_stmt = stmt;
        else
            connection.SetError(SQL_HANDLE_DBC, connection.m_dbc, "No statement handle");
    } else {
        connection.m_lastError = "Not connected.";
        connection.m_lastState.clear();
        connection.m_lastNative = 0;
    }
}

Statement::~Statement()
{
    if (m_stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

bool Statement::Prepare(std::string_view sql)
{
    if (!m_stmt)
        return false;
    // Text is rewritten only for SQLite, for example "SELECT TOP n".
    std::string text = AdaptQuery(m_connection.m_dialect, sql);
    if (!Ok(SQLPrepare(m_stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLINTEGER>(text.size())))) {
        m_connection.SetError(SQL_HANDLE_STMT, m_stmt, "Prepare failed");
        return false;
    }
    return true;
}

bool Statement::Bind(std::span<const Value> parameters)
{
    // Bindings from the previous execution are dropped before new ones are made.
    SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
    // Bound buffers must not move until the statement has run.
    m_parameters.assign(parameters.size(), Parameter{});
    for (size_t i = 0; i < parameters.size(); ++i) {
        Parameter& p = m_parameters[i];
        auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_ERROR;
        const Value& value = parameters[i];
        // A missing value (monostate) binds as SQL NULL through the indicator, with no data
        // buffer.
        if (std::holds_alternative<std::monostate>(value)) {
            p.indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(m_stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                  &p.indicator);
        } else if (const int* n = std::get_if<int>(&value)) {
            p.number = *n;
            rc = SQLBindParameter(m_stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p.number,
                                  0, nullptr);
        } else if (std::holds_alternative<std::string>(value) ||
                   std::holds_alternative<std::string_view>(value)) {
            // The text is bound where it lies, not copied, so the caller's values must live until
            // Execute has run. An empty string gets indicator 0, which is an empty value and not
            // NULL, with a declared size of 1.
            std::string_view text = std::holds_alternative<std::string>(value)
                                        ? std::string_view(std::get<std::string>(value))
                                        : std::get<std::string_view>(value);
            p.indicator = static_cast<SQLLEN>(text.size());
            SQLULEN size = text.empty() ? 1 : text.size();
            rc = SQLBindParameter(m_stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                                  const_cast<char*>(text.data()), static_cast<SQLLEN>(text.size()),
                                  &p.indicator);
        } else if (const Timestamp* t = std::get_if<Timestamp>(&value);
                   t && m_connection.m_dialect == Dialect::Sqlite) {
            // The SQLite driver would store a bound timestamp with milliseconds; the rows show seconds.
            p.text = FormatTimestamp(*t);
            p.indicator = static_cast<SQLLEN>(p.text.size());
            rc = SQLBindParameter(m_stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, p.text.size(), 0,
                                  p.text.data(), static_cast<SQLLEN>(p.text.size()), &p.indicator);
        } else if (t) {
            // For every other dialect, the fields go into a native timestamp with the fraction set
            // to 0.
            p.timestamp.year = static_cast<SQLSMALLINT>(t->year);
            p.timestamp.month = static_cast<SQLUSMALLINT>(t->month);
            p.timestamp.day = static_cast<SQLUSMALLINT>(t->day);
            p.timestamp.hour = static_cast<SQLUSMALLINT>(t->hour);
            p.timestamp.minute = static_cast<SQLUSMALLINT>(t->minute);
            p.timestamp.second = static_cast<SQLUSMALLINT>(t->second);
            p.timestamp.fraction = 0;
            rc = SQLBindParameter(m_stmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                                  19, 0, &p.timestamp, sizeof p.timestamp, nullptr);
        }
        // A Value of a kind none of the branches handle leaves rc at SQL_ERROR and fails here.
        if (!Ok(rc)) {
            m_connection.SetError(SQL_HANDLE_STMT, m_stmt, "Binding a parameter failed");
            return false;
        }
    }
    return true;
}

bool Statement::Execute(std::span<const Value> parameters)
{
    if (!m_stmt)
        return false;
    // Closing any open cursor from an earlier run lets the same prepared statement be executed
    // again.
    SQLFreeStmt(m_stmt, SQL_CLOSE);
    if (!Bind(parameters))
        return false;
    SQLRETURN rc = SQLExecute(m_stmt);
    // SQL_NO_DATA counts as success, as when a searched statement affects no rows.
    if (!Ok(rc) && rc != SQL_NO_DATA) {
        m_connection.SetError(SQL_HANDLE_STMT, m_stmt, "Execute failed");
        return false;
    }
    return true;
}

bool Statement::ExecuteDirect(std::string_view sql)
{
    if (!m_stmt)
        return false;
    // Any cursor left open by an earlier query on this statement is closed first.
    SQLFreeStmt(m_stmt, SQL_CLOSE);
    std::string text = AdaptQuery(m_connection.m_dialect, sql);
    SQLRETURN rc =
        SQLExecDirect(m_stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    if (!Ok(rc) && rc != SQL_NO_DATA) {
        m_connection.SetError(SQL_HANDLE_STMT, m_stmt, "Query failed");
        return false;
    }
    return true;
}

// Returns -1 when there is no handle or the driver fails; 0 means the statement produced no result
// set.
int Statement::GetColumnCount()
{
    SQLSMALLINT count = 0;
    if (!m_stmt || !Ok(SQLNumResultCols(m_stmt, &count)))
        return -1;
    return count;
}

std::string Statement::GetColumnName(int column)
{
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    // A failure yields an empty name, which matches no skip name in AppendRowsAsHtml.
    if (!m_stmt || !Ok(SQLDescribeCol(m_stmt, static_cast<SQLUSMALLINT>(column), name, sizeof name, &length,
                                      nullptr, nullptr, nullptr, nullptr)))
        return {};
    return reinterpret_cast<char*>(name);
}

FetchResult Statement::Fetch()
{
    if (!m_stmt)
        return FetchResult::Error;
    SQLRETURN rc = SQLFetch(m_stmt);
    // The end of the rows is reported as End, separately from Error, and records no error.
    if (rc == SQL_NO_DATA)
        return FetchResult::End;
    if (!Ok(rc)) {
        m_connection.SetError(SQL_HANDLE_STMT, m_stmt, "Fetch failed");
        return FetchResult::Error;
    }
    return FetchResult::Row;
}

bool Statement::GetText(int column, std::string& out, bool& isNull)
{
    out.clear();
    isNull = false;
    if (!m_stmt)
        return false;
    // A long value arrives in parts. For a 5000-character value, the first call fills the buffer,
    // reports more data to come, and 4095 characters are appended; the second returns SQL_SUCCESS
    // with 905, so the result is 5000 characters. SQL_NO_DATA means the column was already read
    // completely.
    char buffer[4096];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(m_stmt, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, buffer,
                                  sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA)
            return true;
        if (!Ok(rc)) {
            m_connection.SetError(SQL_HANDLE_STMT, m_stmt, "Reading a column failed");
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return true;
        }
        // Each part ends in a terminating zero; a truncated part fills the buffer.
        size_t part = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                          ? sizeof buffer - 1
                          : static_cast<size_t>(indicator);
        out.append(buffer, part);
        // SQL_SUCCESS_WITH_INFO means the part was truncated, so the loop reads the next part.
        if (rc == SQL_SUCCESS)
            return true;
    }
}

// Closes the result set but keeps the handle and the prepared text for another Execute.
void Statement::CloseCursor()
{
    if (m_stmt)
        SQLFreeStmt(m_stmt, SQL_CLOSE);
}

} // namespace db
