/*
 * Pre-flight checks that probe the system directly: a throwaway TCP socket for a port, the user
 * database plus stat() for write access, and stat() for a folder. CanUserWrite first resolves the
 * user's uid and full group list through LookUpUser. It then applies MayWrite to the folder and to
 * each named file that already exists. Each check stops at its first failure and leaves a sentence
 * in why or error, and no state is kept between calls.
 */
#include "tools/common/Checks.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tools {

namespace {

// A user as the permission check needs it: the uid and every group getgrouplist reports, the
// primary group included.
struct UserIdentity
{
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

bool LookUpUser(const std::string& name, UserIdentity& identity)
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A lookup error, including a 4096-byte buffer too small for the entry (ERANGE), returns false
    // just as an unknown user does.
    if (getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return false;
    identity.uid = found->pw_uid;
    int count = 64;
    identity.groups.resize(static_cast<size_t>(count));
    // With more than 64 groups getgrouplist returns -1 and sets count to the number needed, so the
    // vector grows and the call is repeated once.
    if (getgrouplist(name.c_str(), found->pw_gid, identity.groups.data(), &count) < 0) {
        identity.groups.resize(static_cast<size_t>(count));
        getgrouplist(name.c_str(), found->pw_gid, identity.groups.data(), &count);
    }
    // Trims to the groups actually filled: a user in 3 groups gets 64 slots cut back to 3.
    identity.groups.resize(static_cast<size_t>(count));
    return true;
}

// The permission bits as the kernel applies them (ACLs aside); a folder also needs search.
bool MayWrite(const UserIdentity& user, const struct stat& info)
{
    const bool needSearch = S_ISDIR(info.st_mode);
    // Root passes on the permission bits alone, for folders as well as files.
    if (user.uid == 0)
        return true;
    mode_t write = S_IWOTH;
    mode_t search = S_IXOTH;
    // Only one class of bits applies: the owner is judged by the owner bits even when the group or
    // other bits would allow more, so mode 0077 on the user's own file gives false.
    if (info.st_uid == user.uid) {
        write = S_IWUSR;
        search = S_IXUSR;
    } else {
        for (gid_t group : user.groups) {
            if (group == info.st_gid) {
                write = S_IWGRP;
                search = S_IXGRP;
                break;
            }
        }
    }
    return (info.st_mode & write) != 0 && (!needSearch || (info.st_mode & search) != 0);
}

} // namespace

PortState CheckPortFree(long port, std::string& error)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return PortState::Unusable;
    }
    const int one = 1;
    // SO_REUSEADDR keeps connections lingering in TIME_WAIT from making a port look taken.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    PortState state = PortState::Free;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
        // Only EADDRINUSE means InUse; any other errno from bind or listen, such as EACCES, gives
        // Unusable.
        state = errno == EADDRINUSE ? PortState::InUse : PortState::Unusable;
        error = std::strerror(errno);
    }
    // The socket is closed at once, so the answer holds only for the moment of the check.
    close(fd);
    return state;
}

bool CanUserWrite(const std::string& user, const std::string& folder, const std::vector<std::string>& names,
                  std::string& why)
{
    UserIdentity identity;
    if (!LookUpUser(user, identity)) {
        why = "there is no local user " + user;
        return false;
    }
    struct stat info = {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = "the folder " + folder + " does not exist";
        return false;
    }
    if (!MayWrite(identity, info)) {
        why = "the user " + user + " cannot write the folder " + folder;
        return false;
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // Any stat failure, not only a missing file, skips the name.
        if (stat(path.c_str(), &info) == 0 && !MayWrite(identity, info)) {
            why = "the user " + user + " cannot write " + path;
            return false;
        }
    }
    return true;
}

bool IsFolder(const std::string& path, std::string& error)
{
    struct stat info = {};
    // stat follows symbolic links, so a link to a folder passes.
    if (stat(path.c_str(), &info) != 0) {
        error = "the folder " + path + " does not exist (" + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

} // namespace tools
