/*
 * Guards the console against cross-site form posts. IsSameOrigin accepts a request only when its
 * Origin header names the Host header through NamesHost. If there is no Origin, its Referer must
 * name the host instead. AddTokenToForms finds form start tags in a lower-cased copy of the page
 * and copies the original text up to each tag's '>', so the page keeps its case. After each form
 * whose method PostsItsForm reads as post, it appends the hidden token field.
 */
#include "CrossSite.h"

#include "HttpConfigObject.h"
#include "HttpText.h"

namespace crosssite {

namespace {

// origin is "scheme://host[:port]" optionally followed by a path; it must name exactly this host.
bool NamesHost(const std::string& origin, const std::string& host)
{
    // With no Host header, nothing can match.
    if (host.empty())
        return false;
    std::string lower = http::ToLower(origin);
    const std::string wanted = http::ToLower(host);
    for (const char* scheme : {"http://", "https://"}) {
        const std::string site = scheme + wanted;
        if (lower == site || lower.rfind(site + "/", 0) == 0)
            return true;
    }
    return false;
}

// tag is the lower-case text of a form's start tag.
bool PostsItsForm(std::string_view tag)
{
    size_t at = 0;
    // Tests every "method" in the tag. Whitespace may follow, then '=' is required; whitespace and
    // quotes are then skipped, so `method = "post"` matches.
    while ((at = tag.find("method", at)) != std::string_view::npos) {
        at += 6;
        size_t value = tag.find_first_not_of(" \t\r\n", at);
        if (value == std::string_view::npos || tag[value] != '=')
            continue;
        value = tag.find_first_not_of(" \t\r\n\"'", value + 1);
        if (value != std::string_view::npos && tag.substr(value, 4) == "post")
            return true;
    }
    return false;
}

} // namespace

bool IsSameOrigin(const CHttpConfigObject& request)
{
    const std::string host = request.GetReqHeader("Host");
    const std::string origin = http::Trim(request.GetReqHeader("Origin"));
    if (!origin.empty())
        return NamesHost(origin, host); // "null" names no host
    // The Referer is consulted only when no Origin was sent.
    const std::string referer = http::Trim(request.GetReqHeader("Referer"));
    return !referer.empty() && NamesHost(referer, host);
}

std::string AddTokenToForms(std::string_view html, const std::string& token)
{
    const std::string field =
        std::string("<input type=\"hidden\" name=\"") + kTokenField + "\" value=\"" + token + "\">";
    const std::string lower = http::ToLower(html);
    std::string out;
    out.reserve(html.size() + 256);
    size_t at = 0;
    for (;;) {
        size_t form = lower.find("<form", at);
        if (form == std::string::npos)
            break;
        size_t end = lower.find('>', form);
        // A tag with no '>' stops the scan, and the rest of the page is copied unchanged below.
        if (end == std::string::npos)
            break;
        // end lies at or past form+5, so this index is within the string.
        const char after = lower[form + 5];
        std::string_view tag(lower.data() + form, end - form);
        // The copy includes the '>', so the field lands inside the form.
        out.append(html.substr(at, end + 1 - at));
        // Rules out tags such as "<formula" that merely start with "<form".
        const bool isForm = after == ' ' || after == '>' || after == '\t' || after == '\r' || after == '\n';
        if (isForm && PostsItsForm(tag))
            out += field;
        at = end + 1;
    }
    out.append(html.substr(at));
    return out;
}

} // namespace crosssite
