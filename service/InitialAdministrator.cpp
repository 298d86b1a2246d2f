#include "service/InitialAdministrator.h"

#include "platform/Crypto.h"
#include "service/AccountPassword.h"
#include "service/ServiceFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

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

bool ReadKeptPassword(const std::string& path, std::string& password)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, password))
        return false;
    while (!password.empty() && (password.back() == '\r' || password.back() == ' '))
        password.pop_back();
    return !password.empty();
}

bool KeepPassword(const std::string& path, const std::string& password)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string line = password + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written;
}

} // namespace

std::string InitialAdministratorDigest(const std::string& folder)
{
    if (const char* given = std::getenv(kAdminPasswordVariable); given && *given)
        return MakePasswordDigest(given);

    const std::string path = folder + "/" + std::string(kInitialPasswordFileName);
    std::string password;
    if (ReadKeptPassword(path, password))
        return MakePasswordDigest(password);

    password = MakeRandomPassword();
    if (password.empty())
        return {};
    const bool kept = KeepPassword(path, password);
    std::printf("Created the administrator account \"%s\" with the password: %s\n", kAdministratorLogin,
                password.c_str());
    if (kept)
        std::printf("The password is also in %s (readable by its owner only); change it in the console.\n",
                    path.c_str());
    std::fflush(stdout);
    return MakePasswordDigest(password);
}

} // namespace service
