/*
 * Wraps OpenSSL: Md5Hex digests through EVP and spells each byte as two hex digits, and
 * RandomBytes fills a buffer from RAND_bytes.
 */
#include "platform/Crypto.h"

#include <climits>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace platform {

std::string Md5Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr))
        return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so a digest byte 0x3A becomes "3a".
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0x0F]);
    }
    return hex;
}

BOOL RandomBytes(void* buffer, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // RAND_bytes takes an int length, so larger sizes are filled in chunks of at most INT_MAX
        // bytes; a failed chunk returns FALSE with the buffer partly filled.
        int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        if (RAND_bytes(bytes, chunk) != 1)
            return FALSE;
        bytes += chunk;
        size -= static_cast<std::size_t>(chunk);
    }
    return TRUE;
}

} // namespace platform
