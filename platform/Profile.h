#pragma once

// INI profile functions. Section and key names match without letter case; values are trimmed;
// a rewritten key keeps its place; a new key goes to the end of its section; comments and other
// lines are kept. An empty value and a missing key read the same.
//
// Each file is held as a parsed image shared by the whole process, so reads and writes cost no
// file access: a reader sees the writes of any thread at once. An image that has no unwritten
// changes is read again when the file changes on disk (another process replaced or rewrote it).
// Changes reach the disk in one atomic replacement (a temporary file in the same folder, synced,
// then renamed over the file, so no reader ever sees half a file):
//   - when FlushProfile (or the Windows-style WritePrivateProfileString(nullptr, nullptr,
//     nullptr, file)) is called,
//   - when the same thread next writes to another file (selecting that file),
//   - at process exit.
// Writes fail for names that could not be read back as written (empty, line breaks, "=" in a key,
// "]" in a section name) and when the file or its folder is not writable. Line breaks inside a
// value are stored as spaces. All functions are thread-safe.

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Copies the value (or the default when the key is missing or empty) into the buffer, at most
// size - 1 characters and a terminating NUL, and returns the number of characters copied.
// With section == nullptr it lists the section names, with key == nullptr the key names of the
// section: each name NUL-terminated, the list ended by a second NUL.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName);

// The value read as a decimal number (leading digits), or the default when the key is missing.
UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);

// Writes the key. value == nullptr deletes the key, key == nullptr deletes the whole section, and
// all three nullptr write the file's pending changes to disk.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// The same operations with strings; nullopt for a missing key.
std::optional<std::string> ReadProfileValue(const std::string& fileName, std::string_view section,
                                            std::string_view key);
// As ReadProfileValue into a string the caller keeps (no allocation once it has room); false
// for a missing key.
bool ReadProfileValueInto(const std::string& fileName, std::string_view section, std::string_view key,
                          std::string& value);
BOOL WriteProfileValue(const std::string& fileName, std::string_view section, std::string_view key,
                       std::string_view value);
BOOL DeleteProfileKey(const std::string& fileName, std::string_view section, std::string_view key);
BOOL DeleteProfileSection(const std::string& fileName, std::string_view section);
std::vector<std::string> GetProfileSectionNames(const std::string& fileName);
// The keys of a section with their values, in file order.
std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& fileName,
                                                                   std::string_view section);

// Holds a file steady for a sequence of reads on the calling thread (e.g. loading one object):
// whether the file changed on disk is checked at the first read only, not at every read, and
// the reads all see the same version of the file. Batches may nest; a batch inside one on the
// same file changes nothing.
class ProfileReadBatch
{
public:
    explicit ProfileReadBatch(const std::string& fileName);
    ~ProfileReadBatch();
    ProfileReadBatch(const ProfileReadBatch&) = delete;
    ProfileReadBatch& operator=(const ProfileReadBatch&) = delete;

private:
    bool m_entered = false; // false inside a batch on the same file, whose look this one shares
};

// Keys and values in the order written, packed into one buffer: a large tree's save copies close
// to a million keys while it holds the tree, and one allocation per key would be most of that time.
class ProfileKeyList
{
public:
    void Add(std::string_view key, std::string_view value)
    {
        AppendLength(key.size());
        m_text.append(key);
        AppendLength(value.size());
        m_text.append(value);
        ++m_count;
    }
    std::size_t size() const { return m_count; }
    // The room the keys take, for sizing the next list of a like section up front.
    std::size_t Bytes() const { return m_text.size(); }
    void Reserve(std::size_t bytes) { m_text.reserve(bytes); }

    // Calls visit(key, value) for each in the order added.
    template <class Visit> void ForEach(Visit visit) const
    {
        std::size_t at = 0;
        for (std::size_t i = 0; i < m_count; ++i) {
            const std::string_view key = Next(at);
            visit(key, Next(at));
        }
    }

private:
    void AppendLength(std::size_t length)
    {
        const auto value = static_cast<std::uint32_t>(length);
        m_text.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    std::string_view Next(std::size_t& at) const
    {
        std::uint32_t length = 0;
        std::memcpy(&length, m_text.data() + at, sizeof length);
        at += sizeof length;
        const std::string_view text(m_text.data() + at, length);
        at += length;
        return text;
    }

    std::string m_text;
    std::size_t m_count = 0;
};

// Collects what the calling thread writes to one section of one file instead of writing it, so
// that an owner can copy a large section quickly under its own lock and put it into the file
// outside that lock with ReplaceProfileSection. Writes elsewhere go through as usual. Captures do
// not nest.
class ProfileSectionCapture
{
public:
    ProfileSectionCapture(const std::string& fileName, std::string_view section);
    ~ProfileSectionCapture();
    ProfileSectionCapture(const ProfileSectionCapture&) = delete;
    ProfileSectionCapture& operator=(const ProfileSectionCapture&) = delete;

    // The keys and values written so far, in the order written; the capture starts empty again.
    ProfileKeyList Take();

    // For the profile functions: whether a write goes here, and taking it.
    bool Captures(std::string_view fileName, std::string_view section) const;
    void Add(std::string_view key, std::string_view value) { m_keys.Add(key, value); }
    void Reserve(std::size_t bytes) { m_keys.Reserve(bytes); }

private:
    std::string m_fileName;
    std::string m_section;
    ProfileKeyList m_keys;
};

// Deletes the section, then writes the keys in order (a key given twice keeps its first place and
// its last value, as separate writes would), in one hold of the file. The lists are written one
// after the other.
BOOL ReplaceProfileSection(const std::string& fileName, std::string_view section, const ProfileKeyList& keys);
BOOL ReplaceProfileSection(const std::string& fileName, std::string_view section,
                           const std::vector<ProfileKeyList>& lists);

// Writes the file's pending changes to disk; TRUE also when there were none. On FALSE errno says
// why, and the changes stay pending for the next flush.
BOOL FlushProfile(const std::string& fileName);
// Writes every file with pending changes; FALSE if any of them failed.
BOOL FlushAllProfiles();

} // namespace platform
