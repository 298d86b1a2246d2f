/*
 * Table-driven tests of ParseSysLogMessage. One table pairs datagrams with the facility, severity,
 * hostname and text expected; the other lists datagrams that must be refused. SCOPED_TRACE tags
 * each failure with its datagram.
 */
#include "SysLogParser.h"

#include <gtest/gtest.h>

namespace {

TEST(SysLogParser, ReadsBothMessageForms)
{
    struct Case
    {
        std::string datagram;
        int facility;
        int severity;
        const char* hostname;
        const char* text;
    };
    // Facility is PRI / 8 and severity is PRI % 8, so <191> gives 23 and 7. A stamp without
    // seconds, such as "22:14", leaves no hostname and makes the whole rest the text. RFC 5424
    // text joins APP[PROCID]:, MSGID, the structured data and MSG, leaving out each "-".
    const Case cases[] = {
        // RFC 3164
        {"<34>Oct 11 22:14:15 mymachine su: 'su root' failed for lonvick on /dev/pts/8", 4, 2, "mymachine",
         "su: 'su root' failed for lonvick on /dev/pts/8"},
        {"<13>Feb  5 17:32:18 10.0.0.99 Use the BFG!\n", 1, 5, "10.0.0.99", "Use the BFG!"},
        {"<0>Oct 22 10:52:01 router kernel: up", 0, 0, "router", "kernel: up"},
        {"<191>Dec 31 23:59:59 h local7 debug", 23, 7, "h", "local7 debug"},
        // Without a header the whole rest is the message.
        {"<165>Use the BFG!", 20, 5, "", "Use the BFG!"},
        {"<13>Oct 11 22:14 short stamp", 1, 5, "", "Oct 11 22:14 short stamp"},
        {"<30>2003-10-11T22:14:15.003Z host app: text", 3, 6, "host", "app: text"},
        // RFC 5424
        {"<34>1 2003-10-11T22:14:15.003Z mymachine.example.com su - ID47 - \xEF\xBB\xBF'su root' failed", 4,
         2, "mymachine.example.com", "su: ID47 'su root' failed"},
        {"<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - - %% It's time to make the "
         "do-nuts.",
         20, 5, "192.0.2.1", "myproc[8710]: %% It's time to make the do-nuts."},
        {"<165>1 2003-10-11T22:14:15.003Z mymachine evntslog - ID47 [exampleSDID@32473 iut=\"3\" "
         "eventSource=\"App\\\"]\"][x@1 a=\"b\"] An event",
         20, 5, "mymachine",
         "evntslog: ID47 [exampleSDID@32473 iut=\"3\" eventSource=\"App\\\"]\"][x@1 a=\"b\"] An event"},
        {"<14>1 - - - - - [a@1 b=\"c\"]", 1, 6, "", "[a@1 b=\"c\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram);
        syslogd::SysLogMessage message;
        // ASSERT ends the test at the first refused datagram, rather than comparing the fields of
        // a message that was not parsed.
        ASSERT_TRUE(syslogd::ParseSysLogMessage(c.datagram, message));
        EXPECT_EQ(message.facility, c.facility);
        EXPECT_EQ(message.severity, c.severity);
        EXPECT_EQ(message.hostname, c.hostname);
        EXPECT_EQ(message.text, c.text);
    }
}

TEST(SysLogParser, RefusesMalformedDatagrams)
{
    // 191 = 23 * 8 + 7 is the largest priority, so 192 is refused. Also refused are an empty,
    // four-digit, non-numeric or unclosed PRI, and a PRI followed by nothing or by only a newline.
    const std::string cases[] = {
        "",
        "no priority",
        "<>Oct 11 22:14:15 h x",
        "<192>Oct 11 22:14:15 h x",
        "<1234>x",
        "<12a>x",
        "<13",
        "<13>",
        "<13>\n",
        "<34>1 2003-10-11T22:14:15.003Z host app",          // header cut short
        "<34>1 yesterday host app - - - text",              // no timestamp
        "<34>1 2003-10-11T22:14:15.003Z host app - - [a@1", // structured data never closed
        "<34>1 2003-10-11T22:14:15.003Z host - - - -",      // no content
        "<34>1 2003-10-11T22:14:15.003Z h a - - [x]y text", // no space after structured data
    };
    for (const auto& datagram : cases) {
        SCOPED_TRACE(datagram);
        syslogd::SysLogMessage message;
        EXPECT_FALSE(syslogd::ParseSysLogMessage(datagram, message));
    }
}

} // namespace
