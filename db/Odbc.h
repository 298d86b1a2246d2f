#pragma once

#include "db/ConnectionString.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A small RAII layer over the ODBC call level interface (unixODBC). One Connection is used by one
// thread at a time; Statements belong to the thread of their Connection.
namespace db {

struct Timestamp
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A parameter or column value. A string_view refers to text the caller keeps unchanged until the
// statement has run.
using Value = std::variant<std::monostate, int, std::string, Timestamp, std::string_view>;

// "YYYY-MM-DD HH:MM:SS"
std::string FormatTimestamp(const Timestamp& t);

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects without prompting. A file database has its folder made when missing.
    bool Open(std::string_view connectionString);
    void Close();
    bool IsOpen() const { return m_dbc != nullptr; }
    Dialect GetDialect() const { return m_dialect; }

    // Runs statements that return no rows.
    bool Execute(std::string_view sql);
    // Autocommit is on outside these.
    bool BeginTransaction();
    bool Commit();
    bool Rollback();
    // A trivial round trip: false when the server is gone.
    bool Ping();

    // Diagnostics of the last failure on this connection or its statements.
    const std::string& GetLastError() const { return m_lastError; }
    const std::string& GetLastState() const { return m_lastState; }
    // The database's own error number of that failure (0 when it gave none).
    long GetLastNativeError() const { return m_lastNative; }
    // Whether the last failure was the database refusing the values it was given (a value too long,
    // of the wrong type, against a constraint), as opposed to a fault of the database itself (full,
    // read-only, locked, gone) after which the same statement may well succeed.
    bool LastErrorIsContent() const;

private:
    friend class Statement;
    void SetError(int handleType, void* handle, std::string_view what);

    void* m_dbc = nullptr;
    Dialect m_dialect = Dialect::Unknown;
    bool m_inTransaction = false;
    std::string m_lastError;
    std::string m_lastState;
    long m_lastNative = 0;
};

enum class FetchResult
{
    Row,
    End,
    Error,
};

class Statement
{
public:
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Texts are adapted to the connection's dialect (see AdaptQuery).
    bool Prepare(std::string_view sql);
    // Text parameters are read in place: the values must stay unchanged during the call.
    bool Execute(std::span<const Value> parameters = {});
    bool ExecuteDirect(std::string_view sql);

    int GetColumnCount();
    std::string GetColumnName(int column); // 1-based
    FetchResult Fetch();
    // The column of the current row as text; NULL gives isNull and an empty text.
    bool GetText(int column, std::string& out, bool& isNull);
    void CloseCursor();

    const std::string& GetLastError() const { return m_connection.m_lastError; }

private:
    bool Bind(std::span<const Value> parameters);

    Connection& m_connection;
    void* m_stmt = nullptr;
    struct Parameter;
    std::vector<Parameter> m_parameters;
};

} // namespace db
