#include "ApiRequestReader.h"

#include "HttpText.h"

#include <algorithm>
#include <cctype>

namespace api {

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Request::Header(std::string_view name) const
{
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

bool IsApiRequestLine(std::string_view data)
{
    size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 16)
        return false;
    std::string_view target = data.substr(space + 1);
    if (target.rfind("/api/", 0) == 0)
        return true;
    constexpr std::string_view kMetrics = "/metrics";
    return target.rfind(kMetrics, 0) == 0 && target.size() > kMetrics.size() &&
           (target[kMetrics.size()] == ' ' || target[kMetrics.size()] == '?');
}

bool PercentDecode(std::string_view text, std::string& out, PlusSign plus)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plus == PlusSign::Space) {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size())
                return false;
            if (!std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

void RequestReader::SetLimits(int maxHead, int maxBody)
{
    if (maxHead > 0)
        m_maxHead = maxHead;
    if (maxBody >= 0)
        m_maxBody = maxBody;
}

void RequestReader::Reset()
{
    m_state = State::Idle;
    m_refusal = 400;
    std::string().swap(m_buffer);
    m_bodyLength = 0;
    m_headDone = false;
    m_request = Request{};
}

RequestReader::State RequestReader::Refuse(int code)
{
    m_refusal = code;
    m_state = State::Refused;
    return m_state;
}

RequestReader::State RequestReader::Feed(const char* data, int length)
{
    if (m_state == State::Complete || m_state == State::Refused)
        return m_state;
    m_state = State::Reading;
    m_buffer.append(data, static_cast<size_t>(std::max(length, 0)));
    if (!m_headDone) {
        size_t end = m_buffer.find("\r\n\r\n");
        size_t skip = 4;
        if (size_t bare = m_buffer.find("\n\n");
            bare != std::string::npos && (end == std::string::npos || bare < end)) {
            end = bare;
            skip = 2;
        }
        if (end == std::string::npos) {
            if (m_buffer.size() > static_cast<size_t>(m_maxHead))
                return Refuse(413);
            return m_state;
        }
        if (end > static_cast<size_t>(m_maxHead))
            return Refuse(413);
        if (!ParseHead(m_buffer.substr(0, end)))
            return m_state;
        m_buffer.erase(0, end + skip);
        m_headDone = true;
    }
    if (m_buffer.size() >= m_bodyLength) {
        m_request.body = m_buffer.substr(0, m_bodyLength);
        std::string().swap(m_buffer);
        m_state = State::Complete;
    }
    return m_state;
}

bool RequestReader::ParseHead(const std::string& head)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= head.size()) {
        size_t end = head.find('\n', at);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    const std::string& first = lines.front();
    size_t space = first.find(' ');
    size_t last = first.rfind(' ');
    if (space == std::string::npos || last == space) {
        Refuse(400);
        return false;
    }
    m_request.method = first.substr(0, space);
    m_request.target = first.substr(space + 1, last - space - 1);
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = lines[i].substr(0, colon);
        std::string value = http::Trim(lines[i].substr(colon + 1), " \t");
        auto [it, inserted] = m_request.headers.emplace(name, value);
        if (!inserted && http::EqualsNoCase(name, "Content-Length") && it->second != value) {
            // Two different lengths: which one a proxy used is unknowable.
            Refuse(400);
            return false;
        }
    }

    std::string target = m_request.target;
    std::string rawQuery;
    if (size_t q = target.find('?'); q != std::string::npos) {
        rawQuery = target.substr(q + 1);
        target.erase(q);
    }
    if (!PercentDecode(target, m_request.path, PlusSign::Literal) ||
        m_request.path.find('\0') != std::string::npos) {
        Refuse(400);
        return false;
    }
    size_t start = 0;
    while (start < rawQuery.size()) {
        size_t end = rawQuery.find('&', start);
        if (end == std::string::npos)
            end = rawQuery.size();
        std::string pair = rawQuery.substr(start, end - start);
        size_t equals = pair.find('=');
        std::string name, value;
        if (!PercentDecode(pair.substr(0, equals), name, PlusSign::Space) ||
            !PercentDecode(equals == std::string::npos ? "" : pair.substr(equals + 1), value,
                           PlusSign::Space)) {
            Refuse(400);
            return false;
        }
        if (!name.empty())
            m_request.query[name] = value;
        start = end + 1;
    }

    std::string length = m_request.Header("Content-Length");
    if (!length.empty()) {
        if (length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos) {
            Refuse(400);
            return false;
        }
        long long declared = std::stoll(length);
        if (declared > m_maxBody) {
            Refuse(413);
            return false;
        }
        m_bodyLength = static_cast<size_t>(declared);
    } else if (!m_request.Header("Transfer-Encoding").empty()) {
        // Chunked bodies are not read; a client must say the length.
        Refuse(411);
        return false;
    }
    return true;
}

} // namespace api
