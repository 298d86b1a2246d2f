#pragma once

// The service installer: the account the service runs under, automatic start, and the start.
// On this system "Domain\User" is the local user "User" and "LocalSystem" is root; no password is
// stored, and the right to log on as a service needs no grant (every local user has it).

#include "tools/common/Dialog.h"

#include <string>

namespace setup {

struct AccountFields
{
    bool localSystem = false; // "This Account:" is selected at start
    std::string name;
    std::string password;
    std::string confirm;
};

// The logged-on user as "computer\user" (the account the dialog starts with); empty when unknown.
std::string InitialAccountName();

// "&Next >": FALSE (after its message) keeps the dialog open.
bool InstallService(const AccountFields& fields, tools::Dialog& dialog);

} // namespace setup
