#pragma once

// Password digests of console accounts, in the "Password" key of the accounts file. New and
// changed passwords are stored in the system's slow, salted form (yescrypt through libcrypt, or
// SHA-512-crypt where yescrypt is missing); digests of earlier versions (MD5 in 32 lower-case
// hexadecimal digits) are still accepted, and the account store replaces them at the next login.

#include <string>
#include <string_view>

namespace service {

// The digest to store for a password; empty when none could be made (no random salt).
std::string MakePasswordDigest(std::string_view password);

// True when the password is the one the stored digest was made from. An empty digest matches
// nothing.
bool PasswordMatches(std::string_view password, const std::string& stored);

// True for a digest of the older, fast form that should be replaced.
bool IsLegacyDigest(const std::string& stored);

} // namespace service
