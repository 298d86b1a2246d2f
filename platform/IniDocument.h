#pragma once

// The parsed text of one INI file, kept so that it can be written back unchanged except where
// it was edited. Sections and keys are found without letter case (ASCII), through an index, so
// a section of hundreds of thousands of keys is read and written in constant time per key.
//
// Rules: "[name]" opens a section; "key=value" is a key, with key and value trimmed of blanks;
// every other line (comments, blank lines, lines without "=") is kept as it is. Lines before the
// first section belong to no section. When a section or key appears twice the first one counts
// for reads and writes; a delete removes every copy. A rewritten key keeps its place and its
// spelling; a new key goes after the last key of its section, a new section at the end.
// Not thread-safe: the owner locks.

#include "platform/NameIndex.h"

#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniDocument
{
public:
    IniDocument();
    IniDocument(const IniDocument&) = delete;
    IniDocument& operator=(const IniDocument&) = delete;

    void Parse(std::string_view text);
    std::string Serialize() const;
    // The same text handed to `write` in pieces, in order; stops with false when `write` fails.
    bool Serialize(const std::function<bool(std::string_view)>& write) const;
    void Clear();

    // nullptr when the section or key is missing. The pointer is valid until the next change.
    const std::string* Find(std::string_view section, std::string_view key) const;

    // Names are trimmed; the value is stored trimmed, with line breaks turned into spaces.
    // Each returns whether the document changed.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);
    // As DeleteSection followed by Set for each key in order: forEach(add) calls add(key, value)
    // for every key, and may be called twice. A section that already holds exactly these keys
    // (a save of a tree whose shape did not change) only has its values replaced.
    template <class ForEach> bool ReplaceSection(std::string_view section, ForEach forEach);

    std::vector<std::string> SectionNames() const;
    // Keys with their values, in file order; empty for a missing section.
    std::vector<std::pair<std::string, std::string>> Keys(std::string_view section) const;

    // Whether a name can be stored so that it reads back as the same name.
    static bool IsValidSectionName(std::string_view name);
    static bool IsValidKeyName(std::string_view name);

private:
    struct Line
    {
        std::string m_key; // empty for lines that are not keys
        std::string m_value;
        std::string m_text; // the line as read; empty once the key was rewritten
        bool IsKey() const { return !m_key.empty(); }
    };
    using LineList = std::list<Line>;
    struct KeyOf
    {
        std::string_view operator()(LineList::iterator line) const { return line->m_key; }
    };

    struct Section
    {
        std::string m_name;
        std::string m_header; // as read; empty for a section added here
        LineList m_lines;
        NameIndex<LineList::iterator, KeyOf> m_keys;
        LineList::iterator m_lastKey; // m_lines.end() when the section has no key
        bool m_hasDuplicateKeys = false;
    };
    using SectionList = std::list<Section>;
    struct SectionNameOf
    {
        std::string_view operator()(SectionList::iterator section) const { return section->m_name; }
    };

    // The section when ReplaceSection may keep its lines (the last one, named exactly so, each key
    // once), otherwise nullptr. Its lines must also all be keys as written here.
    Section* InPlaceSection(std::string_view name);
    // Replaces the value of a key line as Set would; whether it changed.
    static bool SetValue(Line& line, std::string_view value);
    void ForgetHint() const { m_hintSection = nullptr; }

    Section& AddSection(std::string name, std::string header);
    void AddLine(Section& section, Line line);
    void EraseKeyLine(Section& section, LineList::iterator line);
    void WriteLine(std::string& out, std::string_view text) const;

    SectionList m_sections; // the first one holds the lines before any section header
    NameIndex<SectionList::iterator, SectionNameOf> m_index;
    bool m_hasDuplicateSections = false;
    bool m_crlf = false;
    bool m_bom = false;
    // The line after the last key Find found: objects are read back in the order they were
    // written, so the next key asked for is usually that line, and no hashing is needed.
    mutable const Section* m_hintSection = nullptr;
    mutable LineList::const_iterator m_hintLine;
};

template <class ForEach> bool IniDocument::ReplaceSection(std::string_view sectionName, ForEach forEach)
{
    if (Section* section = InPlaceSection(sectionName)) {
        auto line = section->m_lines.begin();
        bool same = true;
        bool changed = false;
        forEach([&](std::string_view key, std::string_view value) {
            if (!same)
                return;
            if (line == section->m_lines.end() || line->m_key != key || !line->m_text.empty()) {
                same = false;
                return;
            }
            changed = SetValue(*line, value) || changed;
            ++line;
        });
        if (same && line == section->m_lines.end())
            return changed;
    }
    bool changed = DeleteSection(sectionName);
    forEach([&](std::string_view key, std::string_view value) {
        changed = Set(sectionName, key, value) || changed;
    });
    return changed;
}

} // namespace platform
