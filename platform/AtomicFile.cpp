/*
 * Replaces or creates files so that readers see either the old contents or the new, never a
 * partial write. The data goes to a hidden temporary file in the same folder, is fsynced, and is
 * then renamed over the target (Replace) or hard-linked to it (Fail). The folder is synced at the
 * end. A replaced file keeps its permission bits and, where possible, its owner; a new file gets
 * the requested mode minus the umask. FindFileNoCase finds a file by exact name first, then
 * ignoring case.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Read without changing it: umask() would race with other threads creating files.
mode_t ProcessUmask()
{
    // Computed once per process from the octal Umask line; if no such line is found, 022 is
    // assumed.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

bool WriteAll(int fd, std::string_view text)
{
    // Loops because write may accept only part of the text. EINTR is retried; a write of zero
    // bytes counts as failure.
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string ResolvedTarget(const std::string& path)
{
    // Resolving symlinks makes the rename replace the link's target and keep the link itself. If
    // the path does not resolve, for example because it does not exist yet, it is used as given.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string target = resolved;
        std::free(resolved);
        return target;
    }
    return path;
}

void SyncFolderOf(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Syncing the folder makes the new name durable, not just the file's contents.
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view text, mode_t mode, IfExists ifExists)
{
    return WriteFileAtomically(
        path, [text](const std::function<bool(std::string_view)>& write) { return write(text); }, mode,
        ifExists);
}

bool WriteFileAtomically(const std::string& path, const FilePieces& pieces, mode_t mode, IfExists ifExists)
{
    // For example, /etc/app.ini becomes /etc/.app.ini.XXXXXX. The temporary file shares the
    // target's folder so that rename never crosses file systems.
    const std::filesystem::path target = ifExists == IfExists::Replace ? ResolvedTarget(path) : path;
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat existing = {};
    if (ifExists == IfExists::Replace && stat(target.c_str(), &existing) == 0) {
        // The replaced file's permission bits carry over to the new one.
        fchmod(fd, existing.st_mode & 07777);
        if (existing.st_uid != geteuid() || existing.st_gid != getegid()) {
            // Only root can give the file back to another owner; otherwise it becomes ours.
            [[maybe_unused]] const int ignored = fchown(fd, existing.st_uid, existing.st_gid);
        }
    } else {
        // For example, mode 0666 with umask 022 gives 0644.
        fchmod(fd, mode & ~ProcessUmask() & 07777);
    }

    // Short-circuits on the first failed piece. The fsync puts the contents on disk before the
    // name points to them.
    bool ok = pieces([fd](std::string_view piece) { return WriteAll(fd, piece); }) && fsync(fd) == 0;
    // errno is saved now, because close and unlink could overwrite it.
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        // link fails with EEXIST when the target exists, so Fail never overwrites a file.
        const int placed = ifExists == IfExists::Replace ? rename(temporary.c_str(), target.c_str())
                                                         : link(temporary.c_str(), target.c_str());
        if (placed != 0) {
            ok = false;
            error = errno;
        }
    }
    // With Fail, the temporary name is removed even on success, leaving only the linked target
    // name.
    if (!ok || ifExists == IfExists::Fail)
        unlink(temporary.c_str());
    if (!ok) {
        // Falls back to EIO when no error code was recorded.
        errno = error ? error : EIO;
        return false;
    }
    SyncFolderOf(target);
    return true;
}

// Returns the exact path if it exists, otherwise the first case-insensitive match in readdir
// order. If neither is found, the exact path is returned even though nothing exists there.
std::string FindFileNoCase(const std::string& folder, std::string_view name)
{
    const std::string wanted(name);
    std::string path = folder + "/" + wanted;
    struct stat info = {};
    if (stat(path.c_str(), &info) == 0)
        return path;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            if (strcasecmp(entry->d_name, wanted.c_str()) == 0) {
                path = folder + "/" + entry->d_name;
                break;
            }
        }
        closedir(directory);
    }
    return path;
}

} // namespace platform
