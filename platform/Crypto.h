#pragma once

// Digests and random bytes (OpenSSL). Account passwords are stored as MD5 digests in 32
// lower-case hexadecimal digits.

#include "platform/Types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// MD5 of the bytes of text, as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view text);

// Fills the buffer from the cryptographic random generator; FALSE if it cannot.
BOOL RandomBytes(void* buffer, std::size_t size);

} // namespace platform
