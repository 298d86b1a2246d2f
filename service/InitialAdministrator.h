#pragma once

// The password of the built-in administrator "PAdmin", created when the account list is empty.
// There is no built-in password: it comes from PELLION_ADMIN_PASSWORD, or else it is made at
// random once, written to "initial-admin-password" (mode 0600) in the installation folder and
// shown once on standard output. Later first starts (an account file removed) reuse that file.

#include <string>

namespace service {

inline constexpr const char* kAdminPasswordVariable = "PELLION_ADMIN_PASSWORD";
inline constexpr const char* kAdministratorLogin = "PAdmin";

struct InitialPassword
{
    std::string password; // empty only when no random password could be made
    bool created = false; // made now (to be shown once)
    bool kept = false;    // in the folder's file
    std::string error;    // why the file could not be read or written
};

// The initial password as the service and the tools both take it: PELLION_ADMIN_PASSWORD, else the
// first line of the folder's "initial-admin-password", else a new random one written there.
InitialPassword ObtainInitialPassword(const std::string& folder);

// The stored digest of the initial password; empty (an account nobody can log in to) only when no
// random password could be made.
std::string InitialAdministratorDigest(const std::string& folder);

} // namespace service
