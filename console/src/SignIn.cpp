/*
 * Decides whether a request comes from a browser, builds the sign-in form's address carrying the
 * page that was asked for, and checks the address a browser may go to after signing in.
 */
#include "SignIn.h"

#include "HttpConfigObject.h"
#include "HttpText.h"

namespace signin {

bool IsBrowser(const CHttpConfigObject& request)
{
    if (http::ToLower(request.FindReqHeader("Accept")).find("text/html") != std::string::npos)
        return true;
    return !request.FindReqHeader("Sec-Fetch-Mode").empty();
}

std::string FormFor(const std::string& url)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    // Letters, digits and "/.-_~" stay as they are; every other byte becomes %XX in upper-case
    // hex, so "/a b?x=1" gives "/login.plp?next=/a%20b%3Fx%3D1".
    for (unsigned char c : url) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' ||
            c == '.' || c == '-' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 0x0F];
        }
    }
    return std::string(kPage) + "?" + kNextField + "=" + encoded;
}

std::string Destination(const std::string& next)
{
    static const std::string kHome = "/index.plp";
    if (next.size() < 1 || next.size() > 2048 || next[0] != '/')
        return kHome;
    if (next.size() > 1 && (next[1] == '/' || next[1] == '\\'))
        return kHome;
    for (unsigned char c : next) {
        if (c <= 0x20 || c >= 0x7F || c == '\\')
            return kHome;
    }
    // Signing in again would only show the form once more.
    std::string page = http::ToLower(next.substr(0, next.find('?')));
    if (page == kPage)
        return kHome;
    return next;
}

} // namespace signin
