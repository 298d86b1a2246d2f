#include "platform/IniDocument.h"

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A value must stay on its line, or it would add lines (even sections) to the file.
std::string OneLine(std::string_view value)
{
    std::string line(Trim(value));
    for (char& c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return line;
}

// A plain loop: find_first_of calls memchr once per character, which shows in a large save.
bool Contains(std::string_view text, char a, char b, char c)
{
    for (char ch : text) {
        if (ch == a || ch == b || ch == c)
            return true;
    }
    return false;
}

} // namespace

IniDocument::IniDocument()
{
    Clear();
}

void IniDocument::Clear()
{
    ForgetHint();
    m_index.Clear();
    m_sections.clear();
    Section& preamble = m_sections.emplace_back();
    preamble.m_lastKey = preamble.m_lines.end();
    m_hasDuplicateSections = false;
    m_crlf = false;
    m_bom = false;
}

bool IniDocument::IsValidSectionName(std::string_view name)
{
    name = Trim(name);
    return !name.empty() && !Contains(name, '\r', '\n', ']');
}

bool IniDocument::IsValidKeyName(std::string_view name)
{
    name = Trim(name);
    return !name.empty() && !Contains(name, '\r', '\n', '=') && name[0] != '[' && name[0] != ';' &&
           name[0] != '#';
}

IniDocument::Section& IniDocument::AddSection(std::string name, std::string header)
{
    Section& section = m_sections.emplace_back();
    section.m_name = std::move(name);
    section.m_header = std::move(header);
    section.m_lastKey = section.m_lines.end();
    if (!m_index.Insert(std::prev(m_sections.end())))
        m_hasDuplicateSections = true;
    return section;
}

void IniDocument::AddLine(Section& section, Line line)
{
    auto it = section.m_lines.insert(section.m_lines.end(), std::move(line));
    if (it->IsKey()) {
        if (!section.m_keys.Insert(it))
            section.m_hasDuplicateKeys = true;
        section.m_lastKey = it;
    }
}

void IniDocument::Parse(std::string_view text)
{
    Clear();
    if (text.substr(0, kBom.size()) == kBom) {
        m_bom = true;
        text.remove_prefix(kBom.size());
    }
    if (auto newline = text.find('\n'); newline != std::string_view::npos)
        m_crlf = newline > 0 && text[newline - 1] == '\r';

    Section* current = &m_sections.front();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);

        std::string_view trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos) {
            std::string_view name = Trim(trimmed.substr(1, trimmed.rfind(']') - 1));
            std::string canonical("[");
            canonical.append(name).append("]");
            current = &AddSection(std::string(name), raw == canonical ? std::string() : std::string(raw));
            continue;
        }
        Line line;
        size_t equals = trimmed.find('=');
        if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#' &&
            equals != std::string_view::npos && !Trim(trimmed.substr(0, equals)).empty()) {
            line.m_key = Trim(trimmed.substr(0, equals));
            line.m_value = Trim(trimmed.substr(equals + 1));
            if (raw.size() != line.m_key.size() + 1 + line.m_value.size())
                line.m_text = raw; // keep the author's spacing while the key is unchanged
        } else {
            line.m_text = raw;
        }
        AddLine(*current, std::move(line));
    }
}

void IniDocument::WriteLine(std::string& out, std::string_view text) const
{
    out.append(text);
    out.append(m_crlf ? "\r\n" : "\n");
}

std::string IniDocument::Serialize() const
{
    std::string text;
    Serialize([&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

bool IniDocument::Serialize(const std::function<bool(std::string_view)>& write) const
{
    // Pieces rather than one string: a large file is never held twice in memory, and the text
    // is written while it is made.
    constexpr size_t kPiece = 1 << 20;
    std::string out;
    out.reserve(kPiece + 4096);
    auto handOn = [&](bool last) {
        if (out.size() < kPiece && !(last && !out.empty()))
            return true;
        const bool ok = write(out);
        out.clear();
        return ok;
    };
    if (m_bom)
        out.append(kBom);
    bool first = true;
    for (const Section& section : m_sections) {
        if (!first) {
            if (section.m_header.empty()) {
                out.push_back('[');
                out.append(section.m_name);
                out.push_back(']');
                WriteLine(out, {});
            } else {
                WriteLine(out, section.m_header);
            }
        }
        first = false;
        for (const Line& line : section.m_lines) {
            if (line.IsKey() && line.m_text.empty()) {
                out.append(line.m_key);
                out.push_back('=');
                WriteLine(out, line.m_value);
            } else {
                WriteLine(out, line.m_text);
            }
            if (!handOn(false))
                return false;
        }
    }
    return handOn(true);
}

const std::string* IniDocument::Find(std::string_view sectionName, std::string_view key) const
{
    sectionName = Trim(sectionName);
    const Section* hinted = m_hintSection;
    if (!hinted || m_hasDuplicateSections || !EqualWithoutCase(hinted->m_name, sectionName)) {
        const SectionList::iterator* found = m_index.Find(sectionName);
        if (!found)
            return nullptr;
        hinted = &**found;
    }
    const Section& section = *hinted;
    key = Trim(key);
    // A repeated key must be found where the index has it.
    if (m_hintSection == &section && !section.m_hasDuplicateKeys && m_hintLine != section.m_lines.end() &&
        m_hintLine->IsKey() && EqualWithoutCase(m_hintLine->m_key, key)) {
        const std::string* value = &m_hintLine->m_value;
        ++m_hintLine;
        return value;
    }
    const LineList::iterator* line = section.m_keys.Find(key);
    if (!line)
        return nullptr;
    m_hintSection = &section;
    m_hintLine = std::next(LineList::const_iterator(*line));
    return &(*line)->m_value;
}

bool IniDocument::Set(std::string_view sectionName, std::string_view keyName, std::string_view value)
{
    sectionName = Trim(sectionName);
    keyName = Trim(keyName);
    const SectionList::iterator* found = m_index.Find(sectionName);
    Section& section = found ? **found : AddSection(std::string(sectionName), {});

    const auto place = section.m_keys.Locate(keyName);
    if (place.m_found) {
        Line& line = *section.m_keys.At(place);
        std::string newValue = OneLine(value);
        if (newValue == line.m_value)
            return false;
        line.m_value = std::move(newValue);
        line.m_text.clear();
        return true;
    }

    // After the last key; in a section without keys, after its last non-blank line.
    LineList::iterator position;
    if (section.m_lastKey != section.m_lines.end()) {
        position = std::next(section.m_lastKey);
    } else {
        position = section.m_lines.end();
        while (position != section.m_lines.begin() && Trim(std::prev(position)->m_text).empty())
            --position;
    }
    Line line;
    line.m_key = keyName;
    line.m_value = OneLine(value);
    auto it = section.m_lines.insert(position, std::move(line));
    section.m_keys.Fill(place, it);
    section.m_lastKey = it;
    return true;
}

void IniDocument::EraseKeyLine(Section& section, LineList::iterator line)
{
    ForgetHint();
    if (line == section.m_lastKey) {
        section.m_lastKey = section.m_lines.end();
        for (auto it = line; it != section.m_lines.begin();) {
            --it;
            if (it->IsKey()) {
                section.m_lastKey = it;
                break;
            }
        }
    }
    section.m_keys.Erase(line);
    section.m_lines.erase(line);
}

bool IniDocument::DeleteKey(std::string_view sectionName, std::string_view keyName)
{
    const SectionList::iterator* found = m_index.Find(Trim(sectionName));
    if (!found)
        return false;
    Section& section = **found;
    keyName = Trim(keyName);
    const LineList::iterator* indexed = section.m_keys.Find(keyName);
    if (!indexed)
        return false;
    std::string key(keyName);
    EraseKeyLine(section, *indexed);
    if (section.m_hasDuplicateKeys) {
        for (auto it = section.m_lines.begin(); it != section.m_lines.end();) {
            auto next = std::next(it);
            if (it->IsKey() && EqualWithoutCase(it->m_key, key))
                EraseKeyLine(section, it);
            it = next;
        }
    }
    return true;
}

bool IniDocument::DeleteSection(std::string_view sectionName)
{
    sectionName = Trim(sectionName);
    const SectionList::iterator* found = m_index.Find(sectionName);
    if (!found)
        return false;
    ForgetHint();
    std::string name(sectionName);
    SectionList::iterator first = *found;
    m_index.Erase(first);
    m_sections.erase(first);
    if (m_hasDuplicateSections) {
        for (auto it = std::next(m_sections.begin()); it != m_sections.end();) {
            auto next = std::next(it);
            if (EqualWithoutCase(it->m_name, name))
                m_sections.erase(it);
            it = next;
        }
    }
    return true;
}

IniDocument::Section* IniDocument::InPlaceSection(std::string_view name)
{
    const SectionList::iterator* found = m_index.Find(Trim(name));
    if (!found || m_hasDuplicateSections || std::next(*found) != m_sections.end())
        return nullptr;
    Section& section = **found;
    // Set trims the name it is given and DeleteSection drops the spelling and header as read.
    if (section.m_name != name || !section.m_header.empty() || section.m_hasDuplicateKeys)
        return nullptr;
    return &section;
}

bool IniDocument::SetValue(Line& line, std::string_view value)
{
    const bool plain = !value.empty() && !IsBlank(value.front()) && !IsBlank(value.back()) &&
                       !Contains(value, '\r', '\n', '\n');
    if (!plain) {
        std::string oneLine = OneLine(value);
        if (oneLine == line.m_value)
            return false;
        line.m_value = std::move(oneLine);
        return true;
    }
    if (line.m_value == value)
        return false;
    line.m_value.assign(value);
    return true;
}

std::vector<std::string> IniDocument::SectionNames() const
{
    std::vector<std::string> names;
    // A repeated section is listed once, where it first appears.
    for (auto it = std::next(m_sections.begin()); it != m_sections.end(); ++it) {
        if (!m_hasDuplicateSections || *m_index.Find(it->m_name) == it)
            names.push_back(it->m_name);
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> IniDocument::Keys(std::string_view sectionName) const
{
    std::vector<std::pair<std::string, std::string>> keys;
    const SectionList::iterator* found = m_index.Find(Trim(sectionName));
    if (!found)
        return keys;
    Section& section = **found;
    for (auto it = section.m_lines.begin(); it != section.m_lines.end(); ++it) {
        // Only the indexed copy of a duplicated key counts; without duplicates every key does,
        // which spares a look-up per line of a large section.
        if (it->IsKey() && (!section.m_hasDuplicateKeys || *section.m_keys.Find(it->m_key) == it))
            keys.emplace_back(it->m_key, it->m_value);
    }
    return keys;
}

} // namespace platform
