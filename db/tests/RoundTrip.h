/*
 * A round-trip check shared by the database tests: rows are written with bound parameters, then
 * each viewer query is run in its TOP or LIMIT form (chosen by topForm) and the rows it returns,
 * rendered as HTML, are compared. The database must already have the three tables and, for
 * Event_Log, exactly one older row.
 */
#pragma once

#include "ViewerQueries.h"
#include "db/HtmlRows.h"
#include "db/Odbc.h"
#include "db/Schema.h"

#include <gtest/gtest.h>
#include <string>

namespace dbtest {

// Counts non-overlapping matches, resuming after each one: "aaaa" with "aa" gives 2.
inline int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Writes rows into the three tables with bound parameters, reads them back through every viewer query
// and checks order, filters, dates, NULLs and escaping.
inline void CheckRowsThroughViewerQueries(db::Connection& connection, bool topForm)
{
    // The text contains every character the HTML rendering must escape; escaped is the exact form
    // expected in the cells.
    const std::string hostile = "<script>alert('x')</script> & \"q\"";
    const std::string escaped = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;";
    {
        db::Statement insert(connection);
        ASSERT_TRUE(insert.Prepare("INSERT INTO History (sdate, event_type, computer, source, keywords, "
                                   "description) VALUES (?,?,?,?,?,?)"))
            << connection.GetLastError();
        // Seconds are 9, 10 and 11, so the type 2 row is newest. Computers are pc0 to pc2, and the
        // keywords are NULL.
        for (int type = 0; type < 3; ++type) {
            db::Value row[] = {db::Timestamp{2024, 5, 6, 7, 8, 9 + type},
                               type,
                               std::string("pc") + char('0' + type),
                               std::string("Monitor"),
                               std::monostate{},
                               hostile};
            ASSERT_TRUE(insert.Execute(row)) << connection.GetLastError();
        }
    }
    {
        db::Statement insert(connection);
        ASSERT_TRUE(insert.Prepare("INSERT INTO SysLog (sdate, severity, facility, source, message) VALUES "
                                   "(?,?,?,?,?)"))
            << connection.GetLastError();
        // Two SysLog rows a day apart: the older has severity 4, the newer severity 3 and the
        // hostile message.
        db::Value older[] = {db::Timestamp{2024, 1, 1, 0, 0, 0}, 4, 1, std::string("router"),
                             std::string("older")};
        db::Value newer[] = {db::Timestamp{2024, 1, 2, 0, 0, 0}, 3, 1, std::string("router"), hostile};
        ASSERT_TRUE(insert.Execute(older)) << connection.GetLastError();
        ASSERT_TRUE(insert.Execute(newer)) << connection.GetLastError();
    }
    {
        db::Statement insert(connection);
        ASSERT_TRUE(
            insert.Prepare("INSERT INTO Event_Log (sdate, event_log_type_id, computer, event_type_id, "
                           "source, description, category, event_id, suser) VALUES (?,?,?,?,?,?,?,?,?)"))
            << connection.GetLastError();
        // Dated after the welcome row, so it sorts first; it has an empty category and event_id 0.
        db::Value row[] = {db::Timestamp{2030, 1, 1, 12, 0, 0},
                           std::string("System"),
                           std::string("host"),
                           4,
                           std::string("cron"),
                           hostile,
                           std::string(""),
                           0,
                           std::string("root")};
        ASSERT_TRUE(insert.Execute(row)) << connection.GetLastError();
    }

    for (const auto& query : ViewerQueries()) {
        const std::string& sql = topForm ? query.top : query.limit;
        SCOPED_TRACE(sql);
        db::Statement statement(connection);
        ASSERT_TRUE(statement.ExecuteDirect(sql)) << connection.GetLastError();
        std::string rows;
        const char* key = query.table == "History"  ? "history_event_id"
                          : query.table == "SysLog" ? "id"
                                                    : "event_log_id";
        // Passes the table's key and the site column. Six cells per History row are expected, so
        // neither of them is rendered.
        ASSERT_TRUE(db::AppendRowsAsHtml(statement, {key, db::kSiteColumn}, rows))
            << connection.GetLastError();
        // No raw tag may survive; every occurrence must be escaped.
        EXPECT_EQ(rows.find("<script"), std::string::npos);
        if (query.table == "History") {
            // A filter matches exactly one row: its value is both the event type and the pc
            // suffix.
            int expected = query.filter.empty() ? 3 : 1;
            EXPECT_EQ(CountOf(rows, "<tr>"), expected) << rows;
            EXPECT_EQ(CountOf(rows, "<td>"), expected * 6) << rows;
            EXPECT_EQ(CountOf(rows, escaped), expected) << rows;
            if (query.filter.empty()) {
                // Newest first; NULL keywords give an empty cell.
                EXPECT_EQ(
                    rows.rfind(
                        "<tr><td>2024-05-06 07:08:11</td><td>2</td><td>pc2</td><td>Monitor</td><td></td>", 0),
                    0u)
                    << rows;
            } else {
                EXPECT_NE(rows.find("<td>" + query.filter + "</td><td>pc" + query.filter + "</td>"),
                          std::string::npos)
                    << rows;
            }
        } else if (query.table == "SysLog") {
            if (query.filter.empty()) {
                // Both rows are returned, newest first: the severity 3 row with the escaped
                // message.
                EXPECT_EQ(CountOf(rows, "<tr>"), 2) << rows;
                EXPECT_EQ(
                    rows.rfind("<tr><td>2024-01-02 00:00:00</td><td>3</td><td>1</td><td>router</td><td>" +
                                   escaped + "</td></tr>",
                               0),
                    0u)
                    << rows;
            } else {
                // The filtered query returns only the severity 4 row.
                EXPECT_EQ(
                    rows,
                    "<tr><td>2024-01-01 00:00:00</td><td>4</td><td>1</td><td>router</td><td>older</td></tr>");
            }
        } else {
            // The welcome row of a new database is older than the row written here.
            EXPECT_EQ(rows.rfind("<tr><td>2030-01-01 "
                                 "12:00:00</td><td>System</td><td>host</td><td>4</td><td>cron</td><td>" +
                                     escaped + "</td><td></td><td>0</td><td>root</td></tr>",
                                 0),
                      0u)
                << rows;
            // The unfiltered query returns this row and the welcome row; the filtered one returns
            // only this row.
            EXPECT_EQ(CountOf(rows, "<tr>"), query.filter.empty() ? 2 : 1) << rows;
        }
    }
}

} // namespace dbtest
