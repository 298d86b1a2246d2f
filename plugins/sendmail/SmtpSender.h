#pragma once

// One alert mail handed to an SMTP server through libcurl.
//
// TLS: "smtps://" servers speak TLS from the first byte; otherwise STARTTLS is used whenever the
// server offers it. With a user name the connection must be encrypted: the password is never sent
// in the clear, so a server without STARTTLS is an error then. Certificates are verified against
// the system's authorities and, when the installation folder holds MailServerCA.pem, that file's.

#include "MailMessage.h"

#include <string>
#include <vector>

namespace mail {

struct SmtpRequest
{
    MailServer server;
    std::string heloDomain;
    std::string userName; // empty: no authentication
    std::string password;
    std::string from;
    std::vector<std::string> to;
    std::string message;            // headers and body, CRLF line ends
    std::string extraAuthorityFile; // trusted in addition to the system's, when not empty
};

struct SmtpResult
{
    bool sent = false;
    std::string error; // readable; never holds the password
};

SmtpResult Send(const SmtpRequest& request);

} // namespace mail
