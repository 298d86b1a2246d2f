/*
 * Implements the settings-file object over the platform profile calls: every read, write, delete
 * and flush names the current file and section, both read under the recursive lock, so a caller
 * holding the object through lock() can still call members that lock it again. Typed accessors are
 * layered on the string ones: longs go through decimal text, bools through longs, and the prefix
 * overloads only join prefix and name into the key. Buffer overloads copy out of std::string
 * results, and GetSettingsFile supplies the one instance each module uses.
 */
#include "foundation/SettingsFile.h"

#include "platform/FileAttributes.h"
#include "platform/Profile.h"
#include "platform/ProgramPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// ReadLong's stack buffer holds this many characters plus the terminating NUL, so a stored number
// is cut to its first 63 characters before parsing.
constexpr DWORD kNumberLength = 63;

// Copies text with its NUL only when both fit: size 5 takes "abcd" but refuses "abcde"; a null
// buffer or a refusal leaves the buffer as it was.
BOOL CopyOut(const std::string& text, char* buffer, DWORD size)
{
    if (!buffer || text.size() >= size)
        return FALSE;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return TRUE;
}

} // namespace

// As the C library reads it into a 32-bit long.
LONG CSettingsFile::ParseLong(const std::string& text)
{
    errno = 0;
    // strtoll skips leading space, takes an optional sign and digits and stops at the first other
    // character: "12abc" gives 12, "abc" gives 0.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Results outside 32 bits are clamped: "3000000000" gives INT_MAX, "-3000000000" gives
    // INT_MIN.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<LONG>(value);
}

BOOL CSettingsFile::ReadValue(const std::string& prefix, const std::string& name, DWORD maxChars,
                              std::string& key, std::string& value)
{
    // The key is composed before the lock is taken, in the caller's reused string.
    key.assign(prefix).append(name);
    std::lock_guard lock(m_lock);
    // An empty stored value counts as missing, as in ReadString.
    if (!platform::ReadProfileValueInto(m_fileName, m_section, key, value) || value.empty())
        return FALSE;
    // Truncated after the read, so maxChars 3 turns "abcdef" into "abc".
    if (value.size() > maxChars)
        value.resize(maxChars);
    return TRUE;
}

CSettingsFile::CSettingsFile()
    : m_fileName(GetDefaultFileName(platform::GetProgramPath())), m_section("Settings")
{}

CSettingsFile::~CSettingsFile() = default;

std::string CSettingsFile::GetDefaultFileName(const std::string& programPath)
{
    // Only the last path component is checked for a dot, so "/opt/app.d/svc" gives
    // "/opt/app.d/svc.ini".
    const size_t slash = programPath.find_last_of("/\\");
    const std::string lastComponent =
        slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    if (!lastComponent.empty() && lastComponent.find('.') == std::string::npos)
        return programPath + ".ini";
    // Otherwise the last three characters are replaced whatever they are, so "/x/tool.sh" gives
    // "/x/toolini".
    if (programPath.size() <= 4)
        return programPath;
    return programPath.substr(0, programPath.size() - 3) + "ini";
}

BOOL CSettingsFile::SetFileName(const std::string& path)
{
    std::lock_guard lock(m_lock);
    // The old file is flushed only when the name changes and a name was set; setting the same name
    // again flushes nothing.
    if (path != m_fileName && !m_fileName.empty())
        platform::FlushProfile(m_fileName);
    m_fileName = path;
    DWORD attributes = platform::GetFileAttributes(path);
    // A missing file is left alone; an existing read-only one has only that bit cleared, its other
    // attributes kept.
    if (attributes != platform::kInvalidFileAttributes && (attributes & platform::kFileAttributeReadOnly))
        platform::SetFileAttributes(path, attributes & ~platform::kFileAttributeReadOnly);
    return TRUE;
}

BOOL CSettingsFile::GetFileName(char* buffer, DWORD size) const
{
    std::lock_guard lock(m_lock);
    return CopyOut(m_fileName, buffer, size);
}

std::string CSettingsFile::GetFileName() const
{
    std::lock_guard lock(m_lock);
    return m_fileName;
}

BOOL CSettingsFile::SetSection(const std::string& name)
{
    if (name.empty())
        return FALSE;
    std::lock_guard lock(m_lock);
    m_section = name;
    return TRUE;
}

BOOL CSettingsFile::GetSection(char* buffer, DWORD size) const
{
    std::lock_guard lock(m_lock);
    return CopyOut(m_section, buffer, size);
}

std::string CSettingsFile::GetSection() const
{
    std::lock_guard lock(m_lock);
    return m_section;
}

BOOL CSettingsFile::WriteString(const std::string& key, const std::string& value)
{
    if (key.empty())
        return FALSE;
    std::lock_guard lock(m_lock);
    return platform::WriteProfileValue(m_fileName, m_section, key, value);
}

BOOL CSettingsFile::ReadString(const std::string& key, std::string& value)
{
    std::lock_guard lock(m_lock);
    // value is assigned only on success, so a missing or empty key leaves it as the caller had it.
    auto text = platform::ReadProfileValue(m_fileName, m_section, key);
    if (!text || text->empty())
        return FALSE;
    value = std::move(*text);
    return TRUE;
}

BOOL CSettingsFile::ReadString(const std::string& key, char* buffer, DWORD size)
{
    // The std::string overload takes the lock; this one only truncates to size - 1 characters and
    // terminates.
    if (!buffer || size < 1)
        return FALSE;
    std::string text;
    if (!ReadString(key, text))
        return FALSE;
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return count > 0 ? TRUE : FALSE;
}

BOOL CSettingsFile::WriteLong(const std::string& key, LONG value)
{
    return WriteString(key, std::to_string(value));
}

BOOL CSettingsFile::ReadLong(const std::string& key, LONG& value)
{
    char text[kNumberLength + 1];
    // Fails, leaving value unchanged, when the key is missing or empty.
    if (!ReadString(key, text, sizeof text))
        return FALSE;
    value = ParseLong(text);
    return TRUE;
}

BOOL CSettingsFile::DeleteSection(const std::string& section)
{
    std::lock_guard lock(m_lock);
    return platform::DeleteProfileSection(m_fileName, section);
}

BOOL CSettingsFile::WriteString(const std::string& prefix, const std::string& name, const std::string& value)
{
    // A save writes every key of the tree this way while it holds the tree: no allocation per key.
    thread_local std::string key;
    // thread_local gives each saving thread its own buffer, so concurrent saves never share it;
    // the lock is taken only inside the inner WriteString.
    key.assign(prefix).append(name);
    return WriteString(key, value);
}

BOOL CSettingsFile::ReadString(const std::string& prefix, const std::string& name, char* buffer, DWORD size)
{
    // These overloads build a temporary key on each call.
    return ReadString(prefix + name, buffer, size);
}

BOOL CSettingsFile::WriteLong(const std::string& prefix, const std::string& name, LONG value)
{
    return WriteLong(prefix + name, value);
}

BOOL CSettingsFile::ReadLong(const std::string& prefix, const std::string& name, LONG& value)
{
    return ReadLong(prefix + name, value);
}

BOOL CSettingsFile::WriteBool(const std::string& prefix, const std::string& name, BOOL value)
{
    // The BYTE cast keeps the low 8 bits: TRUE writes "1", 5 writes "5".
    return WriteLong(prefix + name, static_cast<LONG>(static_cast<BYTE>(value)));
}

BOOL CSettingsFile::ReadBool(const std::string& prefix, const std::string& name, BOOL& value)
{
    LONG number = 0;
    if (!ReadLong(prefix + name, number))
        return FALSE;
    // Any non-zero number, such as 5 or -1, reads as TRUE; text without a leading number parses as
    // 0 and reads as FALSE.
    value = number != 0 ? TRUE : FALSE;
    return TRUE;
}

BOOL CSettingsFile::Flush()
{
    std::lock_guard lock(m_lock);
    return platform::FlushProfile(m_fileName);
}

CSettingsFile& GetSettingsFile()
{
    // A function-local static: built once on the first call even when several threads call at
    // once, and destroyed at process exit.
    static CSettingsFile settings;
    return settings;
}
