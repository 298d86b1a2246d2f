// The console's pages on an installed service, used as an administrator would with a browser:
// logging in, filling in and sending the pages' own forms, following their redirects, reading what
// they list, and signing out. The service and every datagram stay on loopback.

#include "Loopback.h"
#include "ServiceInstallation.h"
#include "ServiceProcess.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace servicetest;
using namespace std::chrono_literals;

namespace {

// Upper bound for every wait in these tests: service start-up, the console port opening, exit
// after SIGTERM, and the loops that poll the history, acknowledgement and syslog pages.
constexpr auto kPatience = 60s;
// Password that Administrator() and the sign-in and script checks send for the PAdmin account; any
// other value makes those logins fail.
const std::string kAdminPassword = "Lifecycle-Test-1";

// ---- HTML as a browser reads it -------------------------------------------------------------

std::string Unescape(std::string text)
{
    // Order matters: "&amp;" is decoded last, so "&amp;lt;" becomes the literal text "&lt;" rather
    // than "<". Only these named entities and &#39; are handled; any other entity stays as
    // written.
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : kEntities) {
        // Searching again from at + 1 steps past the one-character replacement, so text produced
        // by a replacement is not rescanned for the same entity. For example, "a &lt;&lt; b"
        // becomes "a << b" in two rounds of this loop.
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), plain);
    }
    return text;
}

// Returns the unescaped value of a double-quoted attribute, or an empty string when it is absent
// or single-quoted. The leading \s keeps "name" from matching inside "data-name". The name goes
// into the pattern as is, so it must hold no regex metacharacters.
std::string Attribute(const std::string& tag, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(tag, match, std::regex("\\s" + name + "=\"([^\"]*)\"")))
        return Unescape(match[1].str());
    return {};
}

// True for bare boolean attributes such as selected or checked as well as for attributes with a
// value. The name must follow whitespace and be followed by whitespace, '>' or '='.
bool HasAttribute(const std::string& tag, const std::string& name)
{
    return std::regex_search(tag, std::regex("\\s" + name + "(\\s|>|=)"));
}

// The visible text of an HTML fragment, blanks collapsed.
std::string TextOf(const std::string& html)
{
    // Tags become spaces so that words in neighbouring elements do not run together. For example,
    // "<td>a</td><td>b</td>" gives " a  b " before collapsing and "a b" after.
    const std::string plain = Unescape(std::regex_replace(html, std::regex("<[^>]*>"), " "));
    std::string out;
    for (char c : plain) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Leading blanks vanish because nothing is added while out is empty; a run of any
            // whitespace becomes one space.
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    // A trailing space can still be left after the loop, so it is trimmed here.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// One form control as the parser found it and as the test has since changed it; Encoded reads its
// name, type, value and checked state.
struct Field
{
    std::string name;
    std::string type; // input type, "select" or "textarea"
    // For a select, the chosen option's value. For a checkbox without a value attribute it is
    // "on", which is what a browser sends.
    std::string value;
    // Matters only for checkbox and radio; Encoded leaves unchecked ones out.
    bool checked = false;
    // Filled only for selects, in document order; Choose matches an option's text and stores its
    // value.
    std::vector<std::pair<std::string, std::string>> options; // value, text
};

// One form of a page, filled in by its labels as a user reads them.
class Form
{
public:
    // The method attribute as written. Browser::Submit compares it with lowercase "get" and posts
    // for anything else, including an empty method.
    std::string method;
    // Send puts this into the request line unchanged, so it is expected to be a path on the
    // console such as "/groups.plp".
    std::string action;
    // The whole <form>...</form> markup, kept for failure messages and for FormWith's marker
    // search.
    std::string html;
    std::vector<Field> fields;
    // Filled from aria-label attributes and from <label> elements; when two labels read the same,
    // the later one wins.
    std::map<std::string, std::string> labelled; // label text -> field name

    // Turns a label into its field. A missing label is recorded as a test failure and nullptr is
    // returned, so Set, Tick and Choose then do nothing and the test goes on to report its later
    // expectations.
    Field* ByLabel(const std::string& label)
    {
        auto found = labelled.find(label);
        if (found == labelled.end()) {
            ADD_FAILURE() << "no field labelled \"" << label << "\" in the form of " << action << ":\n"
                          << html;
            return nullptr;
        }
        // Returns the first field with the mapped name; for radio buttons that share a name, this
        // is the first button.
        for (Field& field : fields) {
            if (field.name == found->second)
                return &field;
        }
        return nullptr;
    }
    // Overwrites the value whatever the field type; for a select the value need not be one of its
    // options.
    void Set(const std::string& label, const std::string& value)
    {
        if (Field* field = ByLabel(label))
            field->value = value;
    }
    // Marks a checkbox or radio for sending; the value sent is the one parsed from the page.
    void Tick(const std::string& label, bool checked)
    {
        if (Field* field = ByLabel(label))
            field->checked = checked;
    }
    // Picks the option whose text contains text.
    void Choose(const std::string& label, const std::string& text)
    {
        Field* field = ByLabel(label);
        if (!field)
            return;
        // Takes the first option whose text contains the given text. For example, options
        // ("OnChange", "when the result changes") and ("EveryCheck", "at every check") with text
        // "at every check" set the value to "EveryCheck".
        for (const auto& [value, optionText] : field->options) {
            if (optionText.find(text) != std::string::npos) {
                field->value = value;
                return;
            }
        }
        // Reached only when no option matched; the field keeps its previous value.
        ADD_FAILURE() << "no option \"" << text << "\" under \"" << label << "\"";
    }
    // Builds an application/x-www-form-urlencoded body in field order, passing each name and value
    // through PercentEncoded.
    std::string Encoded() const
    {
        std::string body;
        for (const Field& field : fields) {
            // As in a browser, unchecked boxes and radios are not sent at all, so the server sees
            // a missing key rather than an empty one.
            if ((field.type == "checkbox" || field.type == "radio") && !field.checked)
                continue;
            // Submit buttons and nameless controls are skipped, so anything the server needs must
            // come from other fields such as hidden inputs.
            if (field.name.empty() || field.type == "submit")
                continue;
            // Pairs are joined with '&'; a hidden g=Lab and a text name=db01 give
            // "g=Lab&name=db01".
            if (!body.empty())
                body += '&';
            body += PercentEncoded(field.name) + "=" + PercentEncoded(field.value);
        }
        return body;
    }
};

// Each form runs from its <form> tag to the first "</form>" after it (the match is non-greedy),
// and [\s\S] lets the content span lines.
std::vector<Form> FormsOf(const std::string& page)
{
    std::vector<Form> forms;
    const std::regex formPattern("<form\\b[^>]*>([\\s\\S]*?)</form>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), formPattern); it != std::sregex_iterator();
         ++it) {
        Form form;
        form.html = it->str();
        // Only the opening tag, up to its first '>', is searched, so method and action come from
        // the form element itself and not from a control inside it.
        const std::string open = form.html.substr(0, form.html.find('>') + 1);
        form.method = Attribute(open, "method");
        form.action = Attribute(open, "action");
        // Group 1 is the form's content without its own tags; controls and labels are searched
        // only there.
        const std::string inner = (*it)[1].str();
        // Lets a <label for="..."> read later be mapped to its control's name.
        std::map<std::string, std::string> ids; // element id -> field name
        const std::regex controlPattern("<(input|select|textarea)\\b[^>]*>");
        for (auto c = std::sregex_iterator(inner.begin(), inner.end(), controlPattern);
             c != std::sregex_iterator(); ++c) {
            const std::string tag = c->str();
            Field field;
            field.name = Attribute(tag, "name");
            const std::string kind = (*c)[1].str();
            if (kind == "select") {
                field.type = "select";
                // The option list runs from the select tag to the next "</select>" after it.
                const size_t end = inner.find("</select>", static_cast<size_t>(c->position()));
                const std::string list = inner.substr(static_cast<size_t>(c->position()),
                                                      end - static_cast<size_t>(c->position()));
                // An option's text is taken up to the next '<'.
                const std::regex optionPattern("<option\\b([^>]*)>([^<]*)");
                for (auto o = std::sregex_iterator(list.begin(), list.end(), optionPattern);
                     o != std::sregex_iterator(); ++o) {
                    // The option's attributes are wrapped again with a leading space, so that
                    // Attribute's \s anchor also matches the first attribute.
                    const std::string optionTag = "<option " + (*o)[1].str() + ">";
                    field.options.emplace_back(Attribute(optionTag, "value"), Unescape((*o)[2].str()));
                    // The first option is the default, as in a browser, and any later option
                    // marked selected replaces it. For example, options a, b (selected) and c give
                    // the value b.
                    if (HasAttribute(optionTag, "selected") || field.options.size() == 1)
                        field.value = field.options.back().first;
                }
            } else if (kind == "textarea") {
                field.type = "textarea";
                // The content starts right after the opening tag; the raw text up to "</textarea>"
                // is unescaped to become the value.
                const size_t start = static_cast<size_t>(c->position() + c->length());
                field.value = Unescape(inner.substr(start, inner.find("</textarea>", start) - start));
            } else {
                // An input without a type is a text box, as in HTML.
                field.type = Attribute(tag, "type");
                if (field.type.empty())
                    field.type = "text";
                field.value = Attribute(tag, "value");
                // A checkbox with no value attribute submits "on". One with value="" keeps its
                // empty value, because HasAttribute finds the attribute.
                if (field.value.empty() && field.type == "checkbox" && !HasAttribute(tag, "value"))
                    field.value = "on";
                // The initial checked state comes from the markup; Tick may change it.
                field.checked = HasAttribute(tag, "checked");
            }
            // Controls without an id can still be found through aria-label or by being wrapped in
            // a label.
            if (!Attribute(tag, "id").empty())
                ids[Attribute(tag, "id")] = field.name;
            // An aria-label names the field directly, which is how the select labelled "Add a
            // filter item" is found.
            if (!Attribute(tag, "aria-label").empty())
                form.labelled[Attribute(tag, "aria-label")] = field.name;
            form.fields.push_back(field);
        }
        // Labels are read after all controls, so ids already holds every control of the form when
        // a for= attribute is resolved.
        const std::regex labelPattern("<label\\b([^>]*)>([\\s\\S]*?)</label>");
        for (auto l = std::sregex_iterator(inner.begin(), inner.end(), labelPattern);
             l != std::sregex_iterator(); ++l) {
            // The label's attributes are wrapped as a tag again so that Attribute can read for=.
            const std::string forId = Attribute("<label " + (*l)[1].str() + ">", "for");
            const std::string body = (*l)[2].str();
            std::string name;
            // A for= that points to an unknown id falls back to the first control nested inside
            // the label.
            if (!forId.empty() && ids.count(forId)) {
                name = ids[forId];
            } else {
                std::smatch control;
                if (std::regex_search(body, control, std::regex("<(input|select|textarea)\\b[^>]*>")))
                    name = Attribute(control.str(), "name");
            }
            // A label around a list names the field by its own text, not the options'.
            const std::string text =
                TextOf(std::regex_replace(body, std::regex("<select[\\s\\S]*?</select>"), ""));
            // A label that names no control is ignored; that is, one whose for= finds nothing and
            // that wraps no named control.
            if (!name.empty())
                form.labelled[text] = name;
        }
        // Forms are kept in page order, and FormWith relies on this when it takes the first match.
        forms.push_back(form);
    }
    return forms;
}

// ---- A browser ---------------------------------------------------------------------------------

struct Page
{
    // HTTP status of the last response. It is 0 when no status line could be read, for example
    // after a failed connection or too many redirects.
    int status = 0;
    // Target of the last request after redirects, with any fragment removed; tests compare it to
    // see where a sign-in led.
    std::string url;
    // The raw header block, status line included, without the blank line that ends it.
    std::string headers;
    std::string body;

    // Searches the raw HTML, so callers test for escaped text such as "&lt;b&gt;" when they mean
    // the visible "<b>".
    bool Shows(const std::string& text) const { return body.find(text) != std::string::npos; }
    // The first form whose HTML contains marker (a button's or a label's text).
    Form FormWith(const std::string& marker) const
    {
        // Forms are parsed again on every call, so two calls on the same page give independent
        // copies.
        for (const Form& form : FormsOf(body)) {
            if (form.html.find(marker) != std::string::npos)
                return form;
        }
        // With no match, the test is marked failed and an empty Form is returned; submitting that
        // posts an empty body to an empty target.
        ADD_FAILURE() << "no form with \"" << marker << "\" on " << url << ":\n" << body;
        return {};
    }
    // The alert texts a page shows.
    std::string Alerts() const
    {
        std::string out;
        // Takes divs whose class begins with "alert", up to their first closing div; each alert's
        // visible text ends with a newline, and callers search the result with find.
        const std::regex alertPattern("<div class=\"alert[^\"]*\"[^>]*>([\\s\\S]*?)</div>");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), alertPattern);
             it != std::sregex_iterator(); ++it)
            out += TextOf((*it)[1].str()) + "\n";
        return out;
    }
};

std::ostream& operator<<(std::ostream& out, const Page& page)
{
    // Lets any EXPECT print the whole exchange: URL, status, headers and body.
    return out << page.url << " -> " << page.status << "\n" << page.headers << page.body;
}

// Keeps the session cookie, answers the login prompt with its account, sends forms with the
// console's own origin and follows redirects.
class Browser
{
public:
    // The account is sent only after a 401 has been answered; see Follow.
    Browser(int port, std::string user, std::string password)
        : m_port(port), m_user(std::move(user)), m_password(std::move(password))
    {}

    // Get and Post both follow redirects and answer one login prompt.
    Page Get(const std::string& url) { return Follow("GET", url, ""); }
    Page Post(const std::string& url, const std::string& body) { return Follow("POST", url, body); }
    Page Submit(const Form& form)
    {
        // The query is appended even when Encoded is empty, giving for example "/page.plp?".
        if (form.method == "get")
            return Get(form.action + "?" + form.Encoded());
        return Post(form.action, form.Encoded());
    }

    // The answer to one request, with no login prompt answered and no redirect followed.
    Page Send(const std::string& method, const std::string& url, const std::string& body)
    {
        // HTTP/1.0 without keep-alive, so the server closes the connection after each answer and
        // Exchange can read to the end of the stream.
        std::string request = method + " " + url + " HTTP/1.0\r\nHost: " + Host() + "\r\n";
        // The session cookie is sent whenever one is known, even the empty one a refusal sets.
        if (m_cookie)
            request += "Cookie: SessionID=" + *m_cookie + "\r\n";
        // The console then redirects to its sign-in form instead of answering 401, as the sign-in
        // test checks.
        if (m_acceptsHtml)
            request += "Accept: text/html,*/*;q=0.8\r\n";
        // Once a prompt has been answered, credentials go with every request, like a browser that
        // remembers them.
        if (m_answersPrompt)
            request += "Authorization: Basic " + Base64(m_user + ":" + m_password) + "\r\n";
        if (method == "POST") {
            // Every post claims the console's own origin, as a form served by the console would.
            request += "Origin: http://" + Host() + "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        request += "\r\n" + body;

        Page page;
        page.url = url;
        const std::string answer = Exchange(request);
        // Without a blank line, the whole answer counts as headers and the body is empty.
        const size_t split = answer.find("\r\n\r\n");
        page.headers = answer.substr(0, split);
        page.body = split == std::string::npos ? std::string() : answer.substr(split + 4);
        std::smatch status;
        // The status comes from the first line; anything else leaves the status at 0.
        if (std::regex_search(page.headers, status, std::regex("^HTTP/1\\.[01] (\\d+)")))
            page.status = std::stoi(status[1].str());
        std::smatch cookie;
        // Any Set-Cookie for SessionID replaces the stored value, even with an empty one. This is
        // how a refused session clears the cookie in the sign-out check.
        if (std::regex_search(page.headers, cookie, std::regex("\r\nSet-Cookie: SessionID=([^;\r]*)")))
            m_cookie = cookie[1].str();
        return page;
    }

    // Stops sending credentials; the next 401 inside Follow turns them back on.
    void ForgetPassword() { m_answersPrompt = false; }
    // Says it accepts HTML, as browsers do: the console then offers its sign-in form, not a prompt.
    void AcceptHtml() { m_acceptsHtml = true; }
    // An empty optional until the server first sets the cookie; an empty string after the server
    // has cleared it.
    std::optional<std::string> Cookie() const { return m_cookie; }
    // Used for the Host header and for the Origin of posts.
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    // Sends a request and follows up to five redirects. A 401 while credentials are not yet being
    // sent is answered once by sending again with them; a second 401 is returned as it is.
    Page Follow(std::string method, std::string url, std::string body)
    {
        for (int hop = 0; hop < 5; ++hop) {
            Page page = Send(method, url, body);
            if (page.status == 401 && !m_answersPrompt) {
                m_answersPrompt = true; // the user types the password into the prompt
                page = Send(method, url, body);
            }
            std::smatch location;
            // Only 302 and 303 with a Location header are followed; every other status is
            // returned.
            if ((page.status != 302 && page.status != 303) ||
                !std::regex_search(page.headers, location, std::regex("\r\nLocation: ([^\r]*)")))
                return page;
            // As browsers do after a 303, the next request is a GET without a body.
            method = "GET";
            body.clear();
            // The Location is used as the next request target as it stands, so it must be a path
            // on this console, such as "/login.plp?next=/groups.plp".
            url = location[1].str();
            // Fragments are never sent; "/page.plp?x=1#part" becomes "/page.plp?x=1".
            const size_t fragment = url.find('#');
            if (fragment != std::string::npos)
                url.erase(fragment);
        }
        // Five hops passed without a final answer: the failure is recorded and an empty Page with
        // status 0 is returned.
        ADD_FAILURE() << "too many redirects at " << url;
        return {};
    }

    // Opens one TCP connection to the loopback console per request. The answer is everything
    // received until the server closes or recv fails. If socket, connect or the send fails, or the
    // send is short, the answer is empty, which Send turns into status 0.
    std::string Exchange(const std::string& request) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[8192];
            // Reads until the server closes the connection, which it does after an HTTP/1.0 answer
            // without keep-alive.
            for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<size_t>(got));
        }
        // The descriptor is closed on every path where socket succeeded.
        if (fd >= 0)
            close(fd);
        return answer;
    }

    int m_port;
    std::string m_user;
    std::string m_password;
    // Starts false, so the first request goes out without credentials, as a browser's does; Follow
    // sets it on the first 401.
    bool m_answersPrompt = false;
    // Off by default, so plain clients get a 401 prompt rather than the sign-in form.
    bool m_acceptsHtml = false;
    // Holds the SessionID value from the latest Set-Cookie.
    std::optional<std::string> m_cookie;
};

// What the console serves instead of a page that could not be run.
bool IsScriptFailure(const Page& page)
{
    // Decided by page text alone: any page that contains one of these phrases counts as a page
    // that could not run.
    return page.Shows("Scripting Error") || page.Shows("The requested page could not be run.") ||
           page.Shows("Could Not find");
}

std::vector<std::string> PageLinks(const Page& page)
{
    std::vector<std::string> links;
    // Collects links to console pages: href values that start with '/' and contain ".plp", cut at
    // any '#'. External and fragment-only links are skipped.
    const std::regex linkPattern("href=\"(/[^\"#]*\\.plp[^\"#]*)");
    for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), linkPattern);
         it != std::sregex_iterator(); ++it)
        links.push_back(Unescape((*it)[1].str()));
    return links;
}

// mac is twelve hex digits without separators.
bool IsMagicPacketFor(const std::string& datagram, const std::string& mac)
{
    std::string card;
    // Each pair of digits becomes one byte; "0A1B2C3D4E5F" gives 0x0A 0x1B 0x2C 0x3D 0x4E 0x5F.
    for (size_t i = 0; i < 12; i += 2)
        card += static_cast<char>(std::stoi(mac.substr(i, 2), nullptr, 16));
    // A Wake-on-LAN magic packet: six 0xFF bytes, then the card's address sixteen times, 6 + 16 *
    // 6 = 102 bytes.
    std::string expected(6, '\xFF');
    for (int repeat = 0; repeat < 16; ++repeat)
        expected += card;
    // Only the first 102 bytes are compared, so data after the pattern is accepted; a shorter
    // datagram fails.
    return datagram.substr(0, expected.size()) == expected;
}

// Each test gets its own service installation. SetUp checks it, the test changes its files or
// variables, and Start then writes the configuration and launches the service.
class PagesConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // A missing installation stops the test before any service starts, with the reason IsReady
        // gave.
        ASSERT_TRUE(m_installation.IsReady(error)) << error;
        m_installation.ApplyEnvironmentHere();
    }

    void Start(ServiceProcess& process)
    {
        // The configuration is written here at start, so SetVariable and Write calls must come
        // before Start to take effect.
        m_installation.WriteConfiguration();
        ASSERT_TRUE(process.Start(m_installation.Program(), {}, m_installation.Environment()));
        // Waits first for the start-up line in the service's output, then for the console port to
        // accept connections, each for up to kPatience; the output is printed on failure.
        ASSERT_TRUE(process.WaitForLine("Service started", kPatience)) << process.Output();
        ASSERT_TRUE(WaitForConnections(m_installation.ConsolePort(), kPatience)) << process.Output();
    }

    void Stop(ServiceProcess& process)
    {
        ASSERT_TRUE(process.Signal(SIGTERM));
        // A clean stop means exit code 0 after SIGTERM.
        EXPECT_EQ(process.WaitForExit(kPatience), 0) << process.Output();
    }

    // A fresh browser for the PAdmin account with no session; its first request is answered
    // through the 401 prompt.
    Browser Administrator() { return Browser(m_installation.ConsolePort(), "PAdmin", kAdminPassword); }

    // Every page reachable from the dashboard within depth clicks renders without a script error.
    void ExpectEveryLinkedPageRuns(Browser& browser, int depth)
    {
        // Breadth-first walk: level 0 is the dashboard, and each further level holds the pages
        // first linked from the level before.
        std::set<std::string> seen{"/index.plp"};
        std::vector<std::string> frontier{"/index.plp"};
        // With depth 4, pages up to four clicks from the dashboard are requested. Links found on
        // the last level are counted in seen but never requested.
        for (int level = 0; level <= depth && !frontier.empty(); ++level) {
            std::vector<std::string> next;
            for (const std::string& url : frontier) {
                const Page page = browser.Get(url);
                EXPECT_EQ(page.status, 200) << page;
                EXPECT_FALSE(IsScriptFailure(page)) << page;
                for (const std::string& link : PageLinks(page)) {
                    // seen stops a page from being requested twice; links that differ only in
                    // their query count as different pages.
                    if (seen.insert(link).second)
                        next.push_back(link);
                }
            }
            frontier = std::move(next);
        }
        // Counts links found, visited or not, so it checks how far the console reaches rather than
        // how many pages were fetched.
        EXPECT_GT(seen.size(), 10u) << "the dashboard links the console's sections";
    }

    ServiceInstallation m_installation;
};

TEST_F(PagesConsoleTest, AdministratorSetsUpAMonitorThroughTheFormsAndSeesItWork)
{
    // Twelve hex digits, as IsMagicPacketFor expects.
    const std::string mac = "0A1B2C3D4E5F";
    DatagramReceiver receiver;
    // Port 0 means the receiver could not bind.
    ASSERT_NE(receiver.Port(), 0);
    // Set before Start, so the service sends its Wake-on-LAN packets to the loopback receiver.
    m_installation.SetVariable("PELLION_WOL_TARGET", "127.0.0.1:" + std::to_string(receiver.Port()));
    ServiceProcess process;
    Start(process);
    Browser browser = Administrator();

    // The first request gets a 401 that is answered with the password; the session cookie must be
    // set afterwards.
    Page dashboard = browser.Get("/");
    ASSERT_EQ(dashboard.status, 200) << dashboard;
    ASSERT_TRUE(browser.Cookie() && !browser.Cookie()->empty()) << dashboard;
    EXPECT_TRUE(dashboard.Shows("Signed in as <b>PAdmin</b>")) << dashboard;
    // A fresh installation starts with no monitors.
    EXPECT_TRUE(dashboard.Shows("No monitors yet.")) << dashboard;

    // Names with markup in them, as a computer's name or a form may bring them.
    const std::string groupName = "Office <&> \"Lab\"";
    // Names with markup, to check that what is typed into forms is shown escaped.
    const std::string computerName = "<b>web01</b>";

    Form create = browser.Get("/groups.plp").FormWith("Create group");
    create.Set("Name", groupName);
    Page group = browser.Submit(create);
    ASSERT_EQ(group.status, 200) << group;
    EXPECT_NE(group.Alerts().find("Created."), std::string::npos) << group;
    // The group heading must show <, &, > and " each as its entity.
    EXPECT_TRUE(group.Shows("<h1>Office &lt;&amp;&gt; &quot;Lab&quot;</h1>")) << group;

    // A second group of the same name is refused with a message, and nothing is lost.
    Page twice = browser.Submit(create);
    // Submitting the same filled form a second time must give a refusal alert.
    EXPECT_NE(twice.Alerts().find("exists already"), std::string::npos) << twice;

    Form add = group.FormWith("Add computer");
    add.Set("Computer name", computerName);
    Page computer = browser.Submit(add);
    ASSERT_EQ(computer.status, 200) << computer;
    EXPECT_TRUE(computer.Shows("<h1>&lt;b&gt;web01&lt;/b&gt;</h1>")) << computer;
    // The raw tags must not appear anywhere on the page.
    EXPECT_FALSE(computer.Shows("<b>web01</b>")) << computer;

    std::smatch newMonitor;
    // Follows the computer page's "New monitor" link. Its href is unescaped because the query
    // separators arrive as &amp;.
    ASSERT_TRUE(std::regex_search(computer.body, newMonitor, std::regex("href=\"([^\"]*)\">New monitor<")))
        << computer;
    Form settings = browser.Get(Unescape(newMonitor[1].str())).FormWith("Create monitor");
    settings.Set("Name", "Console answers");
    settings.Set("Description", "The console port accepts connections");
    // A one-second interval lets the monitor run several times within kPatience.
    settings.Set("Interval in seconds", "1");
    Page monitor = browser.Submit(settings);
    ASSERT_EQ(monitor.status, 200) << monitor;
    EXPECT_NE(monitor.Alerts().find("Created."), std::string::npos) << monitor;

    // A filter item: the console's own port, which accepts connections, so the filter comes out true.
    Form pickItem = monitor.FormWith("Add a filter item");
    // The filter item's kind is picked from a select; submitting it opens the form for that kind.
    pickItem.Choose("Add a filter item", "TCP port");
    Form item = browser.Submit(pickItem).FormWith("Add filter item");
    item.Set("Name", "Console port open");
    item.Set("Host Name", "127.0.0.1");
    // The console's own port, open because the service listens on it.
    item.Set("Port", std::to_string(m_installation.ConsolePort()));
    monitor = browser.Submit(item);
    ASSERT_EQ(monitor.status, 200) << monitor;
    EXPECT_NE(monitor.Alerts().find("Added."), std::string::npos) << monitor;
    EXPECT_TRUE(monitor.Shows(">Console port open</a>")) << monitor;

    // A Wake-on-LAN task run when the filter comes out true.
    const size_t trueTasks = monitor.body.find("id=\"tasks-true\"");
    ASSERT_NE(trueTasks, std::string::npos) << monitor;
    Page trueSection = monitor;
    trueSection.body = monitor.body.substr(trueTasks, monitor.body.find("id=\"tasks-false\"") - trueTasks);
    Form pickTask = trueSection.FormWith("Add a task");
    pickTask.Choose("Add a task", "Wake-on-LAN");
    Page newTask = browser.Submit(pickTask);
    EXPECT_TRUE(newTask.Shows("Runs when the filter comes out true.")) << newTask;
    Form task = newTask.FormWith("Add task");
    task.Set("Name", "Wake web01");
    task.Set("MAC Address", mac);
    task.Set("Computer Name", "web01");
    monitor = browser.Submit(task);
    ASSERT_EQ(monitor.status, 200) << monitor;
    EXPECT_NE(monitor.Alerts().find("Added."), std::string::npos) << monitor;
    EXPECT_TRUE(monitor.Shows(">Wake web01</a>")) << monitor;

    // The monitor runs: the task wakes the card on loopback and the history shows its row.
    const std::optional<std::string> datagram = receiver.Receive(kPatience);
    ASSERT_TRUE(datagram) << process.Output();
    EXPECT_TRUE(IsMagicPacketFor(*datagram, mac));
    Page history;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The history row may be written after the packet is sent, so the page is polled every 200 ms
    // until the row shows or kPatience ends.
    do {
        history = browser.Get("/history.plp");
        if (history.Shows(">Wake web01<"))
            break;
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(history.Shows(">Wake web01<")) << history;
    EXPECT_TRUE(history.Shows("WOL Task performed successfully.")) << history;
    // Either the monitor's name or the filter item's name is accepted.
    EXPECT_TRUE(history.Shows("Console answers") || history.Shows("Console port open")) << history;

    // Listed on the dashboard, and in the groups table.
    dashboard = browser.Get("/index.plp");
    EXPECT_TRUE(dashboard.Shows(">Console answers</a>")) << dashboard;
    EXPECT_TRUE(dashboard.Shows("&lt;b&gt;web01&lt;/b&gt;")) << dashboard;
    // The computer name must stay escaped on the dashboard too.
    EXPECT_FALSE(dashboard.Shows("<b>web01</b>")) << dashboard;
    const Page groups = browser.Get("/groups.plp");
    EXPECT_TRUE(groups.Shows("Office &lt;&amp;&gt; &quot;Lab&quot;</a>")) << groups;

    // Every page linked within four clicks must still render with the data created above.
    ExpectEveryLinkedPageRuns(browser, 4);

    // Signing out ends the session: the same cookie is refused even with the password.
    const std::string cookie = *browser.Cookie();
    // The sign-out form comes from the dashboard fetched just above.
    Page signedOut = browser.Submit(dashboard.FormWith("Sign out"));
    EXPECT_EQ(signedOut.status, 200) << signedOut;
    EXPECT_TRUE(signedOut.Shows("You are signed out")) << signedOut;
    // Send rather than Get, so the 401 is seen as it is and not answered. Credentials are still
    // being sent, yet the ended session is refused.
    const Page after = browser.Send("GET", "/index.plp", "");
    EXPECT_EQ(after.status, 401) << after;
    // The refusal sets an empty SessionID, which Send stores.
    EXPECT_EQ(*browser.Cookie(), "") << "the refusal empties the cookie";
    // The next attempt is a new login.
    const Page again = browser.Get("/index.plp");
    // Credentials were already being sent, so this request signs in anew and gets 200.
    EXPECT_EQ(again.status, 200) << again;
    // A missing cookie would compare equal to the old one and fail, just as reusing the old
    // session would.
    EXPECT_NE(browser.Cookie().value_or(cookie), cookie);

    Stop(process);
}

// Alerting on the monitor, computer and group pages: a new monitor tells changes (the form says
// so), task groups are switched between every check and on change, a failing monitor is
// acknowledged with a comment that the dashboard shows, and maintenance windows are kept or
// refused with a reason and marked on the status pages.
TEST_F(PagesConsoleTest, AdministratorSetsAlertingAcknowledgesAndPlansMaintenance)
{
    ServiceProcess process;
    Start(process);
    Browser browser = Administrator();

    Form create = browser.Get("/groups.plp").FormWith("Create group");
    create.Set("Name", "Lab");
    Page group = browser.Submit(create);
    Form add = group.FormWith("Add computer");
    add.Set("Computer name", "db01");
    Page computer = browser.Submit(add);
    ASSERT_EQ(computer.status, 200) << computer;

    std::smatch newMonitor;
    ASSERT_TRUE(std::regex_search(computer.body, newMonitor, std::regex("href=\"([^\"]*)\">New monitor<")))
        << computer;
    const Page form = browser.Get(Unescape(newMonitor[1].str()));
    // The new-monitor form states that a new monitor runs its tasks when the result changes.
    EXPECT_TRUE(form.Shows("A new monitor runs its tasks when the result changes")) << form;
    Form settings = form.FormWith("Create monitor");
    settings.Set("Name", "Database port");
    // A one-second interval, so a FALSE result comes soon.
    settings.Set("Interval in seconds", "1");
    Page monitor = browser.Submit(settings);
    ASSERT_NE(monitor.Alerts().find("Created."), std::string::npos) << monitor;

    // Nothing listens on the port: the filter comes out false.
    const int closed = FreeLoopbackPort(SocketKind::Stream);
    Form pickItem = monitor.FormWith("Add a filter item");
    pickItem.Choose("Add a filter item", "TCP port");
    Form item = browser.Submit(pickItem).FormWith("Add filter item");
    item.Set("Name", "Port open");
    item.Set("Host Name", "127.0.0.1");
    item.Set("Port", std::to_string(closed));
    monitor = browser.Submit(item);
    ASSERT_NE(monitor.Alerts().find("Added."), std::string::npos) << monitor;

    // The defaults of a new monitor, then the false tasks switched to every check.
    Form falsePolicy = monitor.FormWith("Run false tasks");
    // The defaults are checked in the raw HTML: false tasks run on change with a repeat of 60,
    // true tasks with a repeat of 0.
    EXPECT_NE(falsePolicy.html.find("value=\"OnChange\" selected"), std::string::npos) << falsePolicy.html;
    EXPECT_NE(falsePolicy.html.find("name=\"repeat\" value=\"60\""), std::string::npos) << falsePolicy.html;
    Form truePolicy = monitor.FormWith("Run true tasks");
    EXPECT_NE(truePolicy.html.find("name=\"repeat\" value=\"0\""), std::string::npos) << truePolicy.html;
    // "at every check" matches the option's text; its value, EveryCheck, is what gets posted.
    falsePolicy.Choose("Run false tasks", "at every check");
    monitor = browser.Submit(falsePolicy);
    ASSERT_NE(monitor.Alerts().find("Changes saved."), std::string::npos) << monitor;
    // After saving, the policy form must show the new option as selected.
    EXPECT_NE(monitor.FormWith("Run false tasks").html.find("value=\"EveryCheck\" selected"),
              std::string::npos);

    // Acknowledged once the monitor has come out false; the dashboard says by whom and why.
    Page acknowledged;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Acknowledging is refused until the monitor has a FALSE or ERROR result, and each refusal
    // must give that reason. The form is read and sent again every 200 ms until it is accepted or
    // kPatience ends.
    do {
        // The page is fetched again each time, so the form carries the current values.
        Form acknowledge = browser.Get(monitor.url).FormWith("Acknowledge");
        // A comment with markup, to check it is escaped on the dashboard.
        acknowledge.Set("Comment", "port moved <tonight>");
        acknowledged = browser.Submit(acknowledge);
        if (acknowledged.Alerts().find("Changes saved.") != std::string::npos)
            break;
        EXPECT_NE(acknowledged.Alerts().find("Only a monitor whose last result is FALSE or ERROR"),
                  std::string::npos)
            << acknowledged;
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(acknowledged.Shows("Acknowledged by PAdmin at ")) << acknowledged;
    Page dashboard = browser.Get("/index.plp");
    EXPECT_TRUE(dashboard.Shows(": port moved &lt;tonight&gt;</div>")) << dashboard;
    bool inHistory = false;
    // The history entry may come later, so /history.plp?kind=all is polled every 200 ms in the
    // same way.
    for (auto until = std::chrono::steady_clock::now() + kPatience;
         !inHistory && std::chrono::steady_clock::now() < until;) {
        inHistory = browser.Get("/history.plp?kind=all").Shows("FALSE acknowledged by PAdmin: port moved");
        if (!inHistory)
            std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(inHistory);

    // Windows: a text that is not a window is refused with the reason; a window is kept and, as
    // it holds every day, the monitor is marked in maintenance.
    Form windows = browser.Get(monitor.url).FormWith("Save windows");
    // Text that is not a window; the refusal must quote it.
    windows.Set("Maintenance windows", "sometimes");
    Page refused = browser.Submit(windows);
    EXPECT_NE(refused.Alerts().find("'sometimes' is not a window"), std::string::npos) << refused;
    Form computerWindows = browser.Get(computer.url).FormWith("Save windows");
    // A weekly window on every day ('*') that the test expects to hold now, so both the computer
    // page and the dashboard must say it is in maintenance.
    computerWindows.Set("Maintenance windows", "weekly * 00:00-00:00");
    computer = browser.Submit(computerWindows);
    ASSERT_NE(computer.Alerts().find("Changes saved."), std::string::npos) << computer;
    EXPECT_TRUE(computer.Shows("value=\"weekly * 00:00-00:00\"")) << computer;
    EXPECT_TRUE(computer.Shows("In maintenance")) << computer;
    EXPECT_TRUE(browser.Get("/index.plp").Shows("In maintenance"));
    // The group page is addressed by its name in the query; a one-off window must be saved and
    // shown back in the field as written.
    Form groupWindows = browser.Get("/group.plp?g=Lab").FormWith("Save windows");
    groupWindows.Set("Maintenance windows", "once 2026-12-20 08:00 - 2026-12-20 12:30");
    group = browser.Submit(groupWindows);
    EXPECT_TRUE(group.Shows("value=\"once 2026-12-20 08:00 - 2026-12-20 12:30\"")) << group;

    Stop(process);
}

TEST_F(PagesConsoleTest, ReadOnlyAccountLooksButIsRefusedChanges)
{
    ServiceProcess process;
    Start(process);
    Browser admin = Administrator();

    Form account = admin.Get("/account.plp?new=1").FormWith("Create account");
    account.Set("Login", "viewer");
    account.Set("Real name", "Vera Viewer");
    account.Choose("Rights", "Read only");
    account.Set("Password", "viewer-pass-1");
    // A mismatched confirmation first, which must be refused.
    account.Set("Password again", "viewer-pass-2");
    Page refused = admin.Submit(account);
    EXPECT_NE(refused.Alerts().find("The two passwords differ."), std::string::npos) << refused;
    // The same parsed form is used again, so only the confirmation changes before it is sent a
    // second time.
    account.Set("Password again", "viewer-pass-1");
    Page accounts = admin.Submit(account);
    EXPECT_NE(accounts.Alerts().find("Created."), std::string::npos) << accounts;
    EXPECT_TRUE(accounts.Shows("Vera Viewer")) << accounts;
    // The password must not be echoed in the accounts list.
    EXPECT_FALSE(accounts.Shows("viewer-pass-1")) << accounts;

    Form create = admin.Get("/groups.plp").FormWith("Create group");
    create.Set("Name", "Servers");
    ASSERT_EQ(admin.Submit(create).status, 200);

    // A second browser with its own session, for the read-only account.
    Browser viewer(m_installation.ConsolePort(), "viewer", "viewer-pass-1");
    Page groups = viewer.Get("/groups.plp");
    ASSERT_EQ(groups.status, 200) << groups;
    EXPECT_TRUE(groups.Shows("Read only")) << groups;
    EXPECT_TRUE(groups.Shows(">Servers</a>")) << groups;
    // The read-only account gets no create-group form.
    EXPECT_FALSE(groups.Shows("Create group")) << "no change forms for a read-only account";
    // The read-only account walks to depth three.
    ExpectEveryLinkedPageRuns(viewer, 3);

    // The forms an administrator would send, sent by the read-only account anyway.
    struct Change
    {
        const char* page;
        const char* body;
    };
    // Each body copies a form an administrator could send: it covers groups, computers, accounts
    // and stopping the service.
    const Change changes[] = {
        {"/groups.plp", "action=create&name=Sneaked+in"},
        {"/groups.plp", "action=remove&name=Servers"},
        {"/group.plp", "g=Servers&action=add&name=sneaky"},
        {"/accounts.plp", "action=remove&login=PAdmin"},
        {"/account.plp",
         "new=1&name=intruder&rights=Full+access&enabled=1&password=intruder-1&confirm=intruder-1"},
        {"/stop.plp", "confirm=stop"},
    };
    // The console's own form token goes with them: the account's rights alone must refuse them.
    std::smatch token;
    const Page own = viewer.Get("/index.plp");
    // The token is read from a hidden field on the viewer's own dashboard; the pattern expects
    // lowercase hex digits.
    ASSERT_TRUE(std::regex_search(own.body, token, std::regex("name=\"SessionToken\" value=\"([0-9a-f]+)\"")))
        << own;
    for (const Change& change : changes) {
        // Puts the page and body of the failing change into every failure message.
        SCOPED_TRACE(std::string(change.page) + " " + change.body);
        const Page answer =
            viewer.Post(change.page, std::string(change.body) + "&SessionToken=" + token[1].str());
        // A refusal comes as a normal page with an alert that mentions read-only, not as an error
        // status.
        EXPECT_EQ(answer.status, 200) << answer;
        EXPECT_NE(answer.Alerts().find("read-only"), std::string::npos) << answer;
    }

    // Nothing changed.
    groups = admin.Get("/groups.plp");
    EXPECT_TRUE(groups.Shows(">Servers</a>")) << groups;
    EXPECT_FALSE(groups.Shows("Sneaked in")) << groups;
    // The group must still have no computers after the attempt to add one.
    EXPECT_TRUE(admin.Get("/group.plp?g=Servers").Shows("This group has no computers yet.")) << groups;
    accounts = admin.Get("/accounts.plp");
    EXPECT_FALSE(accounts.Shows("intruder")) << accounts;
    EXPECT_TRUE(accounts.Shows("PAdmin")) << accounts;
    // The post to stop.plp must not have ended the service.
    EXPECT_TRUE(AcceptsConnections(m_installation.ConsolePort())) << "the service still runs";

    // A read-only account may sign itself out.
    const Page signedOut = viewer.Submit(viewer.Get("/index.plp").FormWith("Sign out"));
    EXPECT_TRUE(signedOut.Shows("You are signed out")) << signedOut;

    Stop(process);
}

TEST_F(PagesConsoleTest, BrowserSignsInWithTheFormAndAnotherAccountAfterSigningOut)
{
    ServiceProcess process;
    Start(process);
    Browser admin = Administrator();
    Form account = admin.Get("/account.plp?new=1").FormWith("Create account");
    account.Set("Login", "reader");
    account.Choose("Rights", "Read only");
    account.Set("Password", "reader-pass-1");
    account.Set("Password again", "reader-pass-1");
    ASSERT_NE(admin.Submit(account).Alerts().find("Created."), std::string::npos);

    // The browser types nothing into a prompt: it is never asked.
    Browser browser(m_installation.ConsolePort(), "", "");
    // With text/html accepted, the console redirects to its sign-in page instead of prompting, so
    // the empty credentials are never sent.
    browser.AcceptHtml();
    Page form = browser.Get("/groups.plp");
    ASSERT_EQ(form.status, 200) << form;
    // The redirect carries the page first asked for in next.
    EXPECT_EQ(form.url, "/login.plp?next=/groups.plp");
    EXPECT_FALSE(IsScriptFailure(form)) << form;
    // There must be no cookie, or only an empty one, before signing in.
    EXPECT_FALSE(browser.Cookie().value_or("").size()) << "no session before signing in";

    Form signIn = form.FormWith("Sign in");
    signIn.Set("Account", "PAdmin");
    signIn.Set("Password", "not-the-password");
    Page wrong = browser.Submit(signIn);
    EXPECT_EQ(wrong.status, 200) << wrong;
    EXPECT_NE(wrong.Alerts().find("The account name or the password is wrong."), std::string::npos) << wrong;
    // A failed sign-in must not set a session cookie.
    EXPECT_FALSE(browser.Cookie().value_or("").size()) << wrong;

    // Only the password is set on the form from the failed attempt, so that form must come back
    // with the account name still filled in.
    signIn = wrong.FormWith("Sign in");
    signIn.Set("Password", kAdminPassword);
    Page groups = browser.Submit(signIn);
    // After signing in, the redirect leads to the page named in next.
    EXPECT_EQ(groups.url, "/groups.plp") << "on to the page first asked for";
    EXPECT_TRUE(groups.Shows("Signed in as <b>PAdmin</b>")) << groups;

    Page signedOut = browser.Submit(groups.FormWith("Sign out"));
    EXPECT_TRUE(signedOut.Shows("You are signed out")) << signedOut;
    Page again = browser.Get("/index.plp");
    // After signing out, requests are sent back to the sign-in page.
    EXPECT_EQ(again.url, "/login.plp?next=/index.plp") << again;
    signIn = again.FormWith("Sign in");
    signIn.Set("Account", "reader");
    signIn.Set("Password", "reader-pass-1");
    Page dashboard = browser.Submit(signIn);
    EXPECT_EQ(dashboard.url, "/index.plp");
    EXPECT_TRUE(dashboard.Shows("Signed in as <b>reader</b>")) << dashboard;
    // The new session belongs to reader, not to the earlier PAdmin session.
    EXPECT_FALSE(dashboard.Shows("PAdmin</b>")) << dashboard;

    // Scripts keep sending their password with every request.
    Browser script(m_installation.ConsolePort(), "PAdmin", kAdminPassword);
    // Without Accept: text/html the console answers 401; Get then answers the prompt and receives
    // the page.
    EXPECT_EQ(script.Send("GET", "/index.plp", "").status, 401)
        << "a client that is no browser is challenged";
    EXPECT_TRUE(script.Get("/index.plp").Shows("Signed in as <b>PAdmin</b>"));

    Stop(process);
}

TEST_F(PagesConsoleTest, ViewersKeepTheSiteAskedForEscaped)
{
    ServiceProcess process;
    Start(process);
    Browser browser = Administrator();
    // The raw text a site parameter could carry, used to check it never appears unescaped.
    const std::string site = "\"><script>alert(1)</script>";
    // The same text, percent-encoded for the query string.
    const std::string query = "%22%3E%3Cscript%3Ealert%281%29%3C%2Fscript%3E";
    for (const char* viewer : {"/syslog.plp", "/eventlog.plp"}) {
        // Both log viewers take the site from their query.
        const Page page = browser.Get(std::string(viewer) + "?site=" + query);
        // The site must come back HTML-escaped in the value of the search field.
        EXPECT_TRUE(page.Shows("name=\"site\" value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""))
            << viewer << page;
        // The kind tabs and the row choice carry the site on.
        EXPECT_TRUE(page.Shows("&amp;site=" + query)) << viewer << page;
        // It must also be escaped in the hidden field that carries it to the next request.
        EXPECT_TRUE(page.Shows(
            "<input type=\"hidden\" name=\"site\" value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"))
            << viewer << page;
        EXPECT_FALSE(page.Shows(site)) << viewer << page;
        EXPECT_FALSE(IsScriptFailure(page)) << viewer << page;
    }
    Stop(process);
}

TEST_F(PagesConsoleTest, SyslogTextFromTheNetworkIsShownEscaped)
{
    // A free UDP port on loopback for the syslog daemon.
    const int syslogPort = FreeLoopbackPort(SocketKind::Datagram);
    // The daemon's settings file is written before Start, so the daemon listens on that port.
    m_installation.Write("PellionSysLogDaemon.ini",
                         "[Settings]\nAddress=127.0.0.1\nPort=" + std::to_string(syslogPort) + "\n");
    ServiceProcess process;
    Start(process);
    Browser browser = Administrator();

    // Storing received messages is switched on through the syslog page's settings form.
    Form settings = browser.Get("/syslog.plp").FormWith("Save database settings");
    // The checkbox is found by its label text; ticking it makes its value part of the post.
    settings.Tick("Store received messages in the database", true);
    Page saved = browser.Submit(settings);
    EXPECT_NE(saved.Alerts().find("Changes saved."), std::string::npos) << saved;

    // Priority 11, then a timestamp, with markup in the host and message parts and a bare &.
    const std::string message =
        "<11>Dec 14 09:00:00 <img src=x onerror=alert(1)> app: <script>alert(\"x\")</script> & more";
    // The socket is not connected; each sendto names the daemon's address.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(syslogPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Page syslog;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
        // Datagrams may be lost, so the message is sent again until it shows.
        sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&address),
               sizeof address);
        std::this_thread::sleep_for(300ms);
        syslog = browser.Get("/syslog.plp");
    } while (!syslog.Shows("alert(") && std::chrono::steady_clock::now() < deadline);
    close(fd);

    // The message must appear with <, >, " and & each escaped.
    EXPECT_TRUE(syslog.Shows("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more")) << syslog;
    EXPECT_FALSE(syslog.Shows("<script>")) << syslog;
    // No raw img tag from the message may reach the page.
    EXPECT_FALSE(syslog.Shows("<img src=x")) << syslog;
    EXPECT_FALSE(IsScriptFailure(syslog)) << syslog;

    Stop(process);
}

} // namespace
