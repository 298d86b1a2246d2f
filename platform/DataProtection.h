#pragma once

// Machine-scope protection of secrets stored in settings files (connection strings carry database
// passwords). Every program of this machine that can read the machine key can undo the protection.
//
// Protected text is kProtectedPrefix followed by Base64 of nonce, cipher text and tag
// (AES-256-GCM). The key is 32 random bytes in the file "machine.key" (mode 0600) beside the
// registry file, created on first use.
//
// Older settings files hold the nibble-exchanged form (each byte's two 4-bit halves swapped);
// Unprotect reads it so a caller can rewrite such a value protected. Nothing writes that form.

#include "platform/Types.h"

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kProtectedPrefix = "PDP1:";

// TRUE and the protected text; FALSE when the machine key cannot be read or created.
BOOL Protect(std::string_view text, std::string& protectedText);

// Reads a stored value in either form. A value with the protected prefix must decrypt with this
// machine's key (FALSE otherwise: wrong machine, damaged text); any other value is taken as the
// nibble-exchanged form.
BOOL Unprotect(std::string_view stored, std::string& text);

// TRUE when the value carries the protected prefix.
BOOL IsProtected(std::string_view stored);

// Exchanges the two 4-bit halves of every byte (0x4F becomes 0xF4); its own inverse.
std::string SwapNibbles(std::string_view text);

// The path of the machine key file.
std::string GetMachineKeyPath();

} // namespace platform
