/*
 * Keeps one parsed INI image per absolute file path for the whole process, held in a table that is
 * never freed, and answers the profile read, write, capture and batch functions from that image.
 * Each call resolves the name through Open and takes that file's own lock. Reads call Refresh
 * first, which reloads an image with no unwritten changes when the file's stat identity has
 * changed on disk. Writes go through ChangeFile, which selects the file (flushing the file this
 * thread wrote before), checks writability with CanChange, applies the change and marks the image
 * dirty. Dirty images reach the disk through Flush by atomic replacement: on request, when the
 * thread switches files, or from the atexit handler.
 */
#include "platform/Profile.h"

#include "platform/AtomicFile.h"
#include "platform/IniDocument.h"
#include "platform/TextCase.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

// A snapshot of a file's stat fields; two equal snapshots are taken to mean the file was neither
// replaced nor rewritten, so device, inode, size and both timestamps down to nanoseconds must all
// match.
struct FileIdentity
{
    bool m_exists = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    timespec m_modified{};
    timespec m_changed{};

    bool operator==(const FileIdentity& other) const
    {
        // m_exists is compared too, and the other fields stay zero for a missing file, so two
        // snapshots of a missing file compare equal.
        return m_exists == other.m_exists && m_device == other.m_device && m_inode == other.m_inode &&
               m_size == other.m_size && m_modified.tv_sec == other.m_modified.tv_sec &&
               m_modified.tv_nsec == other.m_modified.tv_nsec && m_changed.tv_sec == other.m_changed.tv_sec &&
               m_changed.tv_nsec == other.m_changed.tv_nsec;
    }
};

// Returns the default snapshot, with m_exists false, whenever stat fails for any reason, so a path
// that cannot be examined looks the same as a missing one.
FileIdentity Identify(const std::string& path)
{
    FileIdentity identity;
    struct stat info = {};
    if (stat(path.c_str(), &info) == 0) {
        identity.m_exists = true;
        identity.m_device = info.st_dev;
        identity.m_inode = info.st_ino;
        identity.m_size = info.st_size;
        identity.m_modified = info.st_mtim;
        identity.m_changed = info.st_ctim;
    }
    return identity;
}

class ProfileFile;

// The files of this thread's read batches, outermost first, each once, and whether it was
// looked at in its batch.
struct BatchEntry
{
    ProfileFile* m_file;
    bool m_checked;
};
// ProfileReadBatch pushes and pops entries in stack order; Refresh scans the vector linearly,
// which stays short because each file appears in it at most once.
thread_local std::vector<BatchEntry> t_batches;

// One INI file of the process: its parsed image and whether it has changes not yet on disk.
class ProfileFile
{
public:
    explicit ProfileFile(std::string path) : m_path(std::move(path)) {}

    std::mutex m_lock;
    IniDocument m_document; // current after Refresh()

    // Everything below is called with m_lock held.

    // Reads the file again when it changed on disk; unwritten changes of ours win.
    void Refresh()
    {
        // Reloading would throw away the unwritten edits, so while the image is dirty any change
        // made on disk is ignored.
        if (m_dirty)
            return;
        // Inside a read batch on this file only the first Refresh examines the disk; later calls
        // in the batch return at once, so every read sees one version.
        for (BatchEntry& entry : t_batches) {
            if (entry.m_file != this)
                continue;
            if (entry.m_checked)
                return;
            entry.m_checked = true;
            break;
        }
        FileIdentity now = Identify(m_path);
        // m_loaded forces the first call to read, because a fresh m_identity equals the snapshot
        // of a missing file.
        if (m_loaded && now == m_identity)
            return;
        // A file deleted on disk leaves an empty image, so later reads fall back to their
        // defaults.
        m_document.Clear();
        if (now.m_exists) {
            std::ifstream in(m_path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            m_document.Parse(text.str());
        }
        m_identity = now;
        m_loaded = true;
    }

    // Call before a change: FALSE when the file could not be written later.
    bool CanChange()
    {
        // Refreshing first means the change is applied to the current disk version, unless the
        // image is already dirty.
        Refresh();
        // A dirty image has already passed these checks, because MarkChanged follows CanChange, so
        // a long series of writes does not test the folder and file again each time.
        if (m_dirty)
            return true;
        std::string folder = std::filesystem::path(m_path).parent_path().string();
        // The replacement creates a new file beside the old one, so the folder must be writable
        // even when the file itself is.
        if (access(folder.c_str(), W_OK) != 0)
            return false;
        struct stat info = {};
        if (stat(m_path.c_str(), &info) == 0) {
            // A file with no write bit at all counts as read-only even when access() would allow
            // the write, as it does for root.
            bool readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
            if (readOnly || access(m_path.c_str(), W_OK) != 0)
                return false;
        }
        return true;
    }

    void MarkChanged() { m_dirty = true; }

    bool Flush()
    {
        // With nothing pending this succeeds without touching the disk.
        if (!m_dirty)
            return true;
        // A new file gets what open() would give it; the caller learns a failure's cause from errno.
        if (!WriteFileAtomically(
                m_path,
                [this](const std::function<bool(std::string_view)>& write) {
                    return m_document.Serialize(write);
                },
                0666))
            return false;
        // On failure m_dirty stays set, so the changes are tried again at the next flush.
        m_dirty = false;
        // Taking the identity of the file just written keeps the next Refresh from reloading our
        // own write.
        m_identity = Identify(m_path);
        return true;
    }

private:
    std::string m_path;
    // Set by MarkChanged and cleared only by a successful Flush.
    bool m_dirty = false;
    bool m_loaded = false;
    FileIdentity m_identity;
};

// Entries are never removed, so the ProfileFile pointers that Open hands out, and that
// thread_local caches keep, stay valid for the life of the process.
struct FileTable
{
    std::mutex m_lock;
    std::unordered_map<std::string, std::unique_ptr<ProfileFile>> m_files;
};

void FlushAtExit();

// Leaked on purpose so that the exit flush and late writers always find it.
FileTable& Files()
{
    // The static initializer runs once, even when several threads call first at the same time, so
    // atexit is registered only once.
    static FileTable* table = [] {
        auto* created = new FileTable;
        std::atexit(FlushAtExit);
        return created;
    }();
    return *table;
}

// Pointers are copied under the table lock and each file is flushed outside it, so a slow disk
// write holds only that one file's lock. A failure does not stop the loop; the remaining files are
// still written, and the result is FALSE.
BOOL FlushFiles()
{
    FileTable& table = Files();
    std::vector<ProfileFile*> files;
    {
        std::lock_guard lock(table.m_lock);
        for (auto& [path, file] : table.m_files)
            files.push_back(file.get());
    }
    BOOL ok = TRUE;
    for (ProfileFile* file : files) {
        std::lock_guard lock(file->m_lock);
        if (!file->Flush())
            ok = FALSE;
    }
    return ok;
}

void FlushAtExit()
{
    FlushFiles();
}

// The last file looked up by this thread (a save writes thousands of keys to one file), and the
// file this thread last wrote to.
thread_local std::string t_lastName;
thread_local ProfileFile* t_lastFile = nullptr;
thread_local ProfileFile* t_selected = nullptr;
// The calling thread's capture of one section's writes, if any.
thread_local ProfileSectionCapture* t_capture = nullptr;

// Returns null for an empty name or one that absolute() cannot resolve. Paths are normalized only
// lexically, so "/a/./b.ini" and "/a/b.ini" share one entry, but two paths that reach the same
// file through a symlink get separate images.
ProfileFile* Open(std::string_view fileName)
{
    if (fileName.empty())
        return nullptr;
    // A relative name depends on the current folder, so only absolute names are remembered.
    if (t_lastFile && fileName.front() == '/' && fileName == t_lastName)
        return t_lastFile;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(fileName), error);
    if (error)
        return nullptr;
    std::string path = absolute.lexically_normal().string();

    FileTable& table = Files();
    std::lock_guard lock(table.m_lock);
    auto& file = table.m_files[path];
    if (!file)
        file = std::make_unique<ProfileFile>(path);
    t_lastName = fileName;
    t_lastFile = file.get();
    return file.get();
}

// Writing to a file selects it; the file this thread wrote before goes to disk.
void Select(ProfileFile* file)
{
    // The previous file's lock is released before ChangeFile takes the new one, so a thread never
    // holds two file locks. A failed flush is ignored here; its changes simply stay pending.
    if (t_selected && t_selected != file) {
        std::lock_guard lock(t_selected->m_lock);
        t_selected->Flush();
    }
    t_selected = file;
}

// change returns whether the document actually changed, and only then is the image marked dirty.
// The call still returns TRUE either way, so deleting a key that does not exist succeeds. Select
// runs before CanChange, so even a refused write flushes the previously selected file.
template <class Change> BOOL ChangeFile(std::string_view fileName, Change change)
{
    ProfileFile* file = Open(fileName);
    if (!file)
        return FALSE;
    Select(file);
    std::lock_guard lock(file->m_lock);
    if (!file->CanChange())
        return FALSE;
    if (change(file->m_document))
        file->MarkChanged();
    return TRUE;
}

DWORD CopyText(std::string_view text, char* buffer, DWORD size)
{
    // Callers ensure size >= 1. A 10-character value in an 8-byte buffer copies 7 characters and
    // returns 7.
    size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

// Names each ended by NUL, the list by one more; a list that does not fit is cut and still ended.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size)
{
    // A buffer of one byte has no room for a name and the closing NUL together, so it gets an
    // empty string.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    size_t position = 0;
    for (const std::string& name : names) {
        // Each name needs its length plus its NUL, and one byte is held back for the closing NUL.
        // With size 8 and names "ab" and "cdef": "ab" fits (3 <= 7), but for "cdef" 3 + 5 > 7, so
        // room is 3, "cde" is copied, bytes 6 and 7 become NUL, and 6 is returned.
        if (position + name.size() + 1 > size - 1) {
            size_t room = position + 2 <= size ? size - 2 - position : 0;
            std::memcpy(buffer + position, name.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + position, name.data(), name.size());
        position += name.size();
        buffer[position++] = '\0';
    }
    // An empty list produces a single NUL and returns 0.
    buffer[position] = '\0';
    return static_cast<DWORD>(position);
}

std::string_view OrEmpty(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

} // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName)
{
    // Nothing can be written to a null or zero-size buffer, so 0 is returned without even a NUL.
    if (!buffer || size == 0)
        return 0;
    ProfileFile* file = Open(OrEmpty(fileName));
    if (!file)
        return CopyText(OrEmpty(defaultValue), buffer, size);
    std::lock_guard lock(file->m_lock);
    file->Refresh();
    if (!section)
        return CopyList(file->m_document.SectionNames(), buffer, size);
    if (!key) {
        std::vector<std::string> names;
        for (auto& [name, value] : file->m_document.Keys(section))
            names.push_back(name);
        return CopyList(names, buffer, size);
    }
    const std::string* value = file->m_document.Find(section, key);
    // An empty stored value falls back to the default, just as a missing key does.
    if (!value || value->empty())
        return CopyText(OrEmpty(defaultValue), buffer, size);
    return CopyText(*value, buffer, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName)
{
    // 64 bytes holds any decimal int with its sign; a longer value is cut to 63 characters before
    // it is parsed.
    char text[64];
    // With an empty default, a missing or empty value copies 0 characters, which selects
    // defaultValue.
    if (!section || !key || GetPrivateProfileString(section, key, "", text, sizeof text, fileName) == 0)
        return static_cast<UINT>(defaultValue);
    // strtol stops at the first non-digit, so "12ab" gives 12 and text that does not start with a
    // number gives 0.
    return static_cast<UINT>(std::strtol(text, nullptr, 10));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName)
{
    // All three null is a flush request: for one file, or for every file when fileName is null as
    // well.
    if (!section && !key && !value)
        return fileName ? FlushProfile(fileName) : FlushAllProfiles();
    if (!section || !fileName)
        return FALSE;
    if (!key)
        return DeleteProfileSection(fileName, section);
    if (!value)
        return DeleteProfileKey(fileName, section, key);
    return WriteProfileValue(fileName, section, key, value);
}

// Unlike GetPrivateProfileString, an empty stored value comes back as an empty string rather than
// as nullopt.
std::optional<std::string> ReadProfileValue(const std::string& fileName, std::string_view section,
                                            std::string_view key)
{
    ProfileFile* file = Open(fileName);
    if (!file)
        return std::nullopt;
    std::lock_guard lock(file->m_lock);
    file->Refresh();
    const std::string* value = file->m_document.Find(section, key);
    if (!value)
        return std::nullopt;
    return *value;
}

bool ReadProfileValueInto(const std::string& fileName, std::string_view section, std::string_view key,
                          std::string& value)
{
    ProfileFile* file = Open(fileName);
    if (!file)
        return false;
    std::lock_guard lock(file->m_lock);
    file->Refresh();
    const std::string* found = file->m_document.Find(section, key);
    if (!found)
        return false;
    value.assign(*found);
    return true;
}

BOOL WriteProfileValue(const std::string& fileName, std::string_view section, std::string_view key,
                       std::string_view value)
{
    if (!IniDocument::IsValidSectionName(section) || !IniDocument::IsValidKeyName(key))
        return FALSE;
    // The file name must match the capture's name byte for byte, so a different spelling of the
    // same path is written to the file instead of being captured.
    if (t_capture && t_capture->Captures(fileName, section)) {
        t_capture->Add(key, value);
        return TRUE;
    }
    return ChangeFile(fileName, [&](IniDocument& document) { return document.Set(section, key, value); });
}

ProfileSectionCapture::ProfileSectionCapture(const std::string& fileName, std::string_view section)
    : m_fileName(fileName), m_section(section)
{
    // t_capture holds a single pointer, and the destructor clears it outright.
    assert(!t_capture && "captures do not nest");
    t_capture = this;
}

ProfileSectionCapture::~ProfileSectionCapture()
{
    t_capture = nullptr;
}

ProfileKeyList ProfileSectionCapture::Take()
{
    // Hands over the collected keys and leaves an empty list, so the same capture can go on
    // collecting.
    return std::exchange(m_keys, {});
}

// The section matches without letter case, as the document's names do; the file name does not.
bool ProfileSectionCapture::Captures(std::string_view fileName, std::string_view section) const
{
    return fileName == m_fileName && EqualWithoutCase(section, m_section);
}

BOOL ReplaceProfileSection(const std::string& fileName, std::string_view section, const ProfileKeyList& keys)
{
    // The single list is copied into a one-element vector.
    return ReplaceProfileSection(fileName, section, std::vector<ProfileKeyList>{keys});
}

BOOL ReplaceProfileSection(const std::string& fileName, std::string_view section,
                           const std::vector<ProfileKeyList>& lists)
{
    if (!IniDocument::IsValidSectionName(section))
        return FALSE;
    // The delete and every add run inside one ChangeFile under the file lock, so no other thread
    // sees the section half rewritten.
    return ChangeFile(fileName, [&](IniDocument& document) {
        return document.ReplaceSection(section, [&](const auto& add) {
            for (const ProfileKeyList& keys : lists)
                keys.ForEach(add);
        });
    });
}

BOOL DeleteProfileKey(const std::string& fileName, std::string_view section, std::string_view key)
{
    return ChangeFile(fileName, [&](IniDocument& document) { return document.DeleteKey(section, key); });
}

BOOL DeleteProfileSection(const std::string& fileName, std::string_view section)
{
    return ChangeFile(fileName, [&](IniDocument& document) { return document.DeleteSection(section); });
}

std::vector<std::string> GetProfileSectionNames(const std::string& fileName)
{
    ProfileFile* file = Open(fileName);
    if (!file)
        return {};
    std::lock_guard lock(file->m_lock);
    file->Refresh();
    return file->m_document.SectionNames();
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& fileName,
                                                                   std::string_view section)
{
    ProfileFile* file = Open(fileName);
    if (!file)
        return {};
    std::lock_guard lock(file->m_lock);
    file->Refresh();
    return file->m_document.Keys(section);
}

// A null from Open is still recorded; it never matches a file in Refresh.
ProfileReadBatch::ProfileReadBatch(const std::string& fileName)
{
    ProfileFile* file = Open(fileName);
    // A batch inside one on the same file keeps the outer look: the outer batch's reads must all
    // see one version, and a whole-tree load would otherwise look at the disk once per object.
    for (const BatchEntry& entry : t_batches) {
        if (entry.m_file == file)
            return;
    }
    // m_checked starts false, so the first Refresh of this file inside the batch still examines
    // the disk.
    t_batches.push_back({file, false});
    m_entered = true;
}

ProfileReadBatch::~ProfileReadBatch()
{
    // Batches are scoped objects destroyed in reverse order, so the last entry belongs to this
    // batch.
    if (m_entered)
        t_batches.pop_back();
}

// Opening registers the file if it is new; a file that was never written has nothing pending, so
// Flush returns TRUE.
BOOL FlushProfile(const std::string& fileName)
{
    ProfileFile* file = Open(fileName);
    if (!file)
        return FALSE;
    std::lock_guard lock(file->m_lock);
    return file->Flush() ? TRUE : FALSE;
}

BOOL FlushAllProfiles()
{
    return FlushFiles();
}

} // namespace platform
