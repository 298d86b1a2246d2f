/*
 * Hands one composed message to an SMTP server with libcurl's easy interface. Send turns the
 * recipients into a curl list, sets the URL, TLS, timeout and logon options, and streams the
 * message from memory through ReadUpload. The Upload cursor lives on Send's stack and reaches
 * ReadUpload through CURLOPT_READDATA for the length of curl_easy_perform. On failure, Explain
 * turns the curl code into a sentence for the administrator, and WithoutPassword then masks the
 * password in it.
 */
#include "SmtpSender.h"

#include "Curl.h"

#include <algorithm>
#include <cstring>

namespace mail {

namespace {

// Limits the connection phase. kTransferTimeoutSeconds bounds the whole operation, connection
// included.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kTransferTimeoutSeconds = 120;
// Given as CAPATH only when CAINFO is replaced by the extra file, so the system's authorities stay
// trusted alongside it.
constexpr const char* kSystemAuthorities = "/etc/ssl/certs";

struct Upload
{
    // Points at request.message and does not own it, so the request must outlive the transfer.
    const std::string* text;
    std::size_t offset = 0;
};

// libcurl read callback: copies at most size*count bytes from the current offset. It returns 0
// once everything is handed out, which ends the upload. A 5000-byte message with a 16384-byte
// buffer gives 5000 and then 0.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const std::size_t left = upload->text->size() - upload->offset;
    const std::size_t take = std::min(left, size * count);
    std::memcpy(buffer, upload->text->data() + upload->offset, take);
    upload->offset += take;
    return take;
}

std::string Explain(CURLcode code, const char* detail, const SmtpRequest& request)
{
    const std::string server = request.server.Display();
    // Prefers the text curl wrote into the error buffer and falls back to curl_easy_strerror when
    // that buffer is still empty.
    const std::string why = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        // Names only the host, without the port, since the name itself did not resolve.
        return "The mail server '" + request.server.host + "' could not be found: " + why + ".";
    case CURLE_COULDNT_CONNECT:
        return "The mail server " + server + " cannot be reached or refused the connection: " + why + ".";
    case CURLE_OPERATION_TIMEDOUT:
        return "The mail server " + server + " did not answer in time: " + why + ".";
    // Comes from CURLUSESSL_ALL, which is set only when a user name is given and the server offers
    // no STARTTLS.
    case CURLE_USE_SSL_FAILED:
        return "The mail server " + server +
               " does not offer STARTTLS: the user name and password are not sent over an unencrypted "
               "connection.";
    case CURLE_LOGIN_DENIED:
        return "The mail server " + server + " refused the user name or password of account '" +
               request.userName + "': " + why + ".";
    case CURLE_PEER_FAILED_VERIFICATION:
    // Both codes get the same advice, which names the file SendMail passes as extraAuthorityFile.
    case CURLE_SSL_CACERT_BADFILE:
        return "The certificate of the mail server " + server +
               " could not be verified (trust its authority in the system or in MailServerCA.pem in the "
               "installation folder): " +
               why + ".";
    case CURLE_SSL_CONNECT_ERROR:
        return "The encrypted connection to the mail server " + server + " failed: " + why + ".";
    default:
        break;
    }
    // Any other code ends here, for example a 550 reply to RCPT TO.
    return "The mail server " + server + " did not take the message: " + why + ".";
}

// Whatever the server or the library said, the password does not leave this function.
std::string WithoutPassword(std::string text, const std::string& password)
{
    // Needed because find with an empty needle matches at every position, so the loop would never
    // end.
    if (password.empty())
        return text;
    for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at))
        text.replace(at, password.size(), "****");
    return text;
}

} // namespace

SmtpResult Send(const SmtpRequest& request)
{
    SmtpResult result;
    plugin::CurlHandle curl = plugin::MakeCurlHandle();
    // Without a handle no option can be set, so the request fails before any connection.
    if (!curl) {
        result.error = "The mail library could not be initialised.";
        return result;
    }
    CURL* handle = curl.get();
    plugin::CurlList recipients;
    for (const std::string& to : request.to) {
        // Each recipient is wrapped in angle brackets as RCPT TO expects; a failed append is
        // reported as lack of memory.
        if (!plugin::Append(recipients, "<" + to + ">")) {
            result.error = "Out of memory while preparing the mail.";
            return result;
        }
    }
    // libcurl uses the URL's path as the EHLO/HELO domain, which is why Url takes heloDomain.
    const std::string url = request.server.Url(request.heloDomain);
    const std::string from = "<" + request.from + ">";
    Upload upload{&request.message};
    // Zeroed so that Explain can tell whether curl wrote a detail.
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Limits the handle to the two mail schemes, whatever the URL says.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    // Announces the exact byte count that ReadUpload will deliver.
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.message.size()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // Verifies both the certificate chain and that the certificate matches the host name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.extraAuthorityFile.empty()) {
        // CAINFO replaces the default bundle, so CAPATH below restores the system directory next
        // to it.
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.extraAuthorityFile.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, kSystemAuthorities);
    }
    if (!request.userName.empty()) {
        // With credentials TLS is required: with no STARTTLS on offer, the transfer stops with
        // CURLE_USE_SSL_FAILED before AUTH or MAIL is sent.
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(handle, CURLOPT_USERNAME, request.userName.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, request.password.c_str());
    } else {
        // Anonymous mail uses STARTTLS when the server offers it and continues in plain text when
        // it does not.
        curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }

    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK) {
        result.sent = true;
        return result;
    }
    // Masking comes last, so the server's reply and curl's detail are both covered.
    result.error = WithoutPassword(Explain(code, detail, request), request.password);
    return result;
}

} // namespace mail
