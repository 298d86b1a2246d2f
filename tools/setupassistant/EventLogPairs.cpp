/*
 * Adds event-log consolidation pairs to a settings text by inserting a block just before its first
 * "[History]" line. The text is parsed once to find where the existing numbering ends and which
 * (computer, log) pairs exist. New pairs are then added to the block with consecutive numbers.
 */
#include "tools/setupassistant/EventLogPairs.h"

#include "platform/IniDocument.h"

#include <cctype>
#include <set>
#include <utility>

namespace setupassistant {

namespace {

void Line(std::string& out, const std::string& key, const std::string& value)
{
    out += key + "=" + value + "\r\n";
}

void Pair(std::string& out, int number, const std::string& computer, const char* type, std::int64_t now)
{
    const std::string n = std::to_string(number);
    Line(out, "Computer" + n, computer);
    Line(out, "Type" + n, type);
    Line(out, "LastTime" + n, std::to_string(now));
    Line(out, "LastID" + n, "0");
}

std::optional<size_t> FindHistoryLine(const std::string& text)
{
    // A match counts only at the start of the text or right after a newline, so "[History]" inside
    // a value is skipped.
    for (size_t at = text.find("[History]"); at != std::string::npos; at = text.find("[History]", at + 1)) {
        if (at == 0 || text[at - 1] == '\n')
            return at;
    }
    return std::nullopt;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<std::string> InsertEventLogPairs(const std::string& settingsText,
                                               const std::vector<std::string>& computers, std::int64_t now)
{
    const auto history = FindHistoryLine(settingsText);
    if (!history)
        return std::nullopt;

    // The pairs the service reads: 0, 1, ... up to the first number without a computer.
    platform::IniDocument document;
    document.Parse(settingsText);
    int next = 0;
    std::set<std::pair<std::string, std::string>> existing;
    // Stops at the first missing Computer<n>: with Computer0 to Computer2 present, next ends at 3
    // and new pairs start there.
    for (;; ++next) {
        const std::string n = std::to_string(next);
        const std::string* computer = document.Find("EventLogConsolidation", "Computer" + n);
        if (!computer)
            break;
        const std::string* type = document.Find("EventLogConsolidation", "Type" + n);
        // Pairs are compared without letter case, and a missing Type counts as an empty log name.
        existing.emplace(Lower(*computer), Lower(type ? *type : ""));
    }

    std::string block;
    for (const auto& computer : computers) {
        for (const char* type : {"Application", "System"}) {
            // The same set catches repeats within the given computers, so a computer listed twice
            // gets its pairs only once.
            if (existing.emplace(Lower(computer), Lower(type)).second)
                Pair(block, next++, computer, type, now);
        }
    }
    std::string text = settingsText;
    // The block ends with CR LF, so "[History]" still starts a line after the insert.
    text.insert(*history, block);
    return text;
}

} // namespace setupassistant
