#pragma once

#include <string>
#include <string_view>

namespace syslogd {

struct SysLogMessage
{
    int facility = 0;
    int severity = 0;
    std::string hostname; // from the header; empty when the message names none
    std::string text;     // what the message says, with its tag or application name
};

// Parses one datagram in the form of RFC 5424 ("<PRI>1 TIMESTAMP HOST APP PROCID MSGID SD MSG") or of
// RFC 3164 ("<PRI>Mmm dd hh:mm:ss HOST TAG: MSG", where a header that does not fit makes the whole
// rest the message). False for anything else: no or a bad priority, a broken RFC 5424 header, or no
// content at all.
bool ParseSysLogMessage(std::string_view datagram, SysLogMessage& out);

} // namespace syslogd
