/*
 * Works out the built-in administrator's first password and its digest. ObtainInitialPassword
 * prefers the environment variable, then the kept file, then a new random password that it writes
 * only if no file exists yet. InitialAdministratorDigest prints a newly made password once and
 * returns its digest. The flags in InitialPassword tell the caller what happened: created means
 * the password must be shown, kept means the file holds it, and error explains why the file could
 * not be used.
 */
#include "service/InitialAdministrator.h"

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "service/AccountPassword.h"
#include "service/ServiceFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace service {

namespace {

constexpr std::size_t kPasswordLength = 20;

std::string MakeRandomPassword()
{
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
    std::string password;
    while (password.size() < kPasswordLength) {
        unsigned char bytes[32];
        if (!platform::RandomBytes(bytes, sizeof bytes))
            return {};
        for (unsigned char byte : bytes) {
            // Rejection keeps every character equally likely.
            if (byte < 256 - 256 % kAlphabetSize && password.size() < kPasswordLength)
                password += kAlphabet[byte % kAlphabetSize];
        }
    }
    return password;
}

enum class Kept
{
    Yes,
    Missing,
    Unreadable
};

// The file's first line without trailing blanks; an empty line counts as missing.
Kept ReadKeptPassword(const std::string& path, std::string& password)
{
    std::ifstream in(path);
    if (!in)
        return errno == ENOENT ? Kept::Missing : Kept::Unreadable;
    if (!std::getline(in, password))
        password.clear();
    // Only trailing carriage returns and spaces are stripped, so a file saved with CRLF line ends
    // still reads the same.
    while (!password.empty() && (password.back() == '\r' || password.back() == ' '))
        password.pop_back();
    return password.empty() ? Kept::Missing : Kept::Yes;
}

// Never replaces a file: a tool and the service making one at the same time keep the first.
int KeepPassword(const std::string& path, const std::string& password)
{
    // Returns 0 on success or the errno left by the failed write, so the caller can tell EEXIST
    // apart from other errors.
    return platform::WriteFileAtomically(path, password + "\n", 0600, platform::IfExists::Fail) ? 0 : errno;
}

} // namespace

InitialPassword ObtainInitialPassword(const std::string& folder)
{
    InitialPassword result;
    // A non-empty variable wins outright. Nothing is written or shown, since created and kept stay
    // false.
    if (const char* given = std::getenv(kAdminPasswordVariable); given && *given) {
        result.password = given;
        return result;
    }
    const std::string path = folder + "/" + std::string(kInitialPasswordFileName);
    switch (ReadKeptPassword(path, result.password)) {
    case Kept::Yes:
        result.kept = true;
        return result;
    case Kept::Unreadable:
        result.error = path + ": " + std::strerror(errno);
        break;
    case Kept::Missing:
        break;
    }
    result.password = MakeRandomPassword();
    if (result.password.empty()) {
        result.error = "no random numbers";
        return result;
    }
    result.created = true;
    // After an unreadable file the new password is used and shown but not written, so kept stays
    // false.
    if (!result.error.empty())
        return result;
    const int error = KeepPassword(path, result.password);
    // EEXIST means another process wrote the file first. Its password is read back and used
    // instead, and created is cleared so ours is never shown. If that file's first line is empty,
    // the error branch reports EEXIST instead.
    if (error == EEXIST && ReadKeptPassword(path, result.password) == Kept::Yes) {
        result.created = false;
        result.kept = true;
    } else if (error != 0) {
        result.error = path + ": " + std::strerror(error);
    } else {
        result.kept = true;
    }
    return result;
}

std::string InitialAdministratorDigest(const std::string& folder)
{
    const InitialPassword initial = ObtainInitialPassword(folder);
    if (initial.password.empty())
        return {};
    if (initial.created) {
        std::printf("Created the administrator account \"%s\" with the password: %s\n", kAdministratorLogin,
                    initial.password.c_str());
        if (initial.kept)
            std::printf(
                "The password is also in %s/%s (readable by its owner only); change it in the console.\n",
                folder.c_str(), std::string(kInitialPasswordFileName).c_str());
        std::fflush(stdout);
    }
    return MakePasswordDigest(initial.password);
}

} // namespace service
