/*
 * Seals secrets with AES-256-GCM under a per-machine key, and unseals both that form and the
 * nibble-swapped form. LoadKey reads the key file and calls CreateKeyFile only when reading fails;
 * a creator that loses a race reads the winner's key. Protect lays out nonce, cipher text and tag
 * in one buffer and Base64-encodes it after kProtectedPrefix. Unprotect checks the prefix,
 * decodes, splits the buffer at the same offsets and lets GCM check the tag. The key is read from
 * disk on each call and is not kept between calls.
 */
#include "platform/DataProtection.h"

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "platform/RegistryPath.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr size_t kKeySize = 32;
// A 12-byte nonce and a 16-byte tag frame each sealed value, so a 5-byte secret seals to 33 bytes
// and Base64 spells it in 44 characters.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

bool ReadKeyFile(const std::string& path, Key& key)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    unsigned char extra = 0;
    // Loops because read may return fewer bytes than asked for; EINTR retries, while end of file
    // or an error stops the loop with got short.
    while (got < key.size()) {
        const ssize_t n = read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // A key file of any other length is damaged: better to fail than to encrypt with half a key.
    const bool exact = got == key.size() && read(fd, &extra, 1) == 0;
    close(fd);
    return exact;
}

// The key is written to a private temporary file and linked into place, so two programs creating
// it at once agree on one key and no reader ever sees a partial file.
bool CreateKeyFile(const std::string& path, Key& key)
{
    const auto slash = path.rfind('/');
    // A path with no folder part, or one whose only slash is the leading root slash, has no folder
    // to create.
    if (slash != std::string::npos && slash > 0 && !CreateFolderPath(path.substr(0, slash)))
        return false;
    if (!RandomBytes(key.data(), key.size()))
        return false;
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    if (WriteFileAtomically(path, bytes, 0600, IfExists::Fail))
        return true;
    // When the write fails, for example because another program created the file first, the key on
    // disk is read instead, so both programs use the same key and not this call's random bytes.
    return ReadKeyFile(path, key);
}

bool LoadKey(Key& key)
{
    const std::string path = GetMachineKeyPath();
    return ReadKeyFile(path, key) || CreateKeyFile(path, key);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(const std::vector<unsigned char>& bytes)
{
    std::string out;
    // Every 3 input bytes become 4 characters, rounded up: 33 bytes reserve 44.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into a 24-bit value, with missing bytes as zero; each 6-bit
        // group picks one character, and positions past the end of the input become '='.
        const unsigned value = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                               (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kBase64[value >> 18 & 63];
        out += kBase64[value >> 12 & 63];
        out += i + 1 < bytes.size() ? kBase64[value >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[value & 63] : '=';
    }
    return out;
}

int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool DecodeBase64(std::string_view text, std::vector<unsigned char>& out)
{
    // Only padded Base64 is accepted, so the length must be a multiple of 4; an empty text decodes
    // to no bytes.
    if (text.size() % 4 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted only in the last group, because '=' anywhere else fails in
        // Base64Digit. A group whose third character is '=' but whose fourth is not is rejected.
        const size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=')
            return false;
        unsigned value = 0;
        for (size_t j = 0; j < 4; ++j) {
            // Padded positions count as zero digits, and the bytes they would carry are not
            // pushed: one '=' yields 2 bytes and two yield 1.
            int digit = j >= 4 - padding ? 0 : Base64Digit(text[i + j]);
            if (digit < 0)
                return false;
            value = value << 6 | static_cast<unsigned>(digit);
        }
        out.push_back(static_cast<unsigned char>(value >> 16));
        if (padding < 2)
            out.push_back(static_cast<unsigned char>(value >> 8));
        if (padding < 1)
            out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

// Lets unique_ptr free the cipher context on every return path, including the early FALSE returns.
struct CipherDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

} // namespace

std::string GetMachineKeyPath()
{
    return GetRegistryFolder() + "/machine.key";
}

BOOL IsProtected(std::string_view stored)
{
    return stored.starts_with(kProtectedPrefix) ? TRUE : FALSE;
}

std::string SwapNibbles(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        c = static_cast<char>(static_cast<unsigned char>(byte << 4 | byte >> 4));
    }
    return out;
}

BOOL Protect(std::string_view text, std::string& protectedText)
{
    Key key;
    if (!LoadKey(key))
        return FALSE;
    // Nonce, cipher text and tag sit back to back in one buffer. GCM cipher text is as long as the
    // plain text, so the tag starts at 12 plus the text size.
    std::vector<unsigned char> sealed(kNonceSize + text.size() + kTagSize);
    // A fresh random nonce on each call makes two sealings of the same text differ.
    if (!RandomBytes(sealed.data(), kNonceSize))
        return FALSE;
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    unsigned char* cipherText = sealed.data() + kNonceSize;
    // The first init chooses the cipher, the nonce length is set, and the second init supplies the
    // key and the nonce from the buffer's first 12 bytes. Any failing step returns FALSE and
    // leaves protectedText unchanged.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), sealed.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), cipherText, &length,
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipherText + text.size()) != 1)
        return FALSE;
    protectedText = std::string(kProtectedPrefix) + EncodeBase64(sealed);
    return TRUE;
}

BOOL Unprotect(std::string_view stored, std::string& text)
{
    // Any value without the prefix, an empty one included, is taken as the nibble-swapped form,
    // and this branch always returns TRUE.
    if (!IsProtected(stored)) {
        text = SwapNibbles(stored);
        return TRUE;
    }
    std::vector<unsigned char> sealed;
    // Anything shorter than 28 bytes, the nonce plus the tag, cannot be a sealed value; an empty
    // secret seals to exactly 28 bytes.
    if (!DecodeBase64(stored.substr(kProtectedPrefix.size()), sealed) ||
        sealed.size() < kNonceSize + kTagSize)
        return FALSE;
    Key key;
    if (!LoadKey(key))
        return FALSE;
    const size_t cipherSize = sealed.size() - kNonceSize - kTagSize;
    std::string plain(cipherSize, '\0');
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The expected tag is set before DecryptFinal, so a wrong key or altered bytes make the final
    // step fail; text then keeps its earlier value.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), sealed.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, sealed.data() + kNonceSize,
                          static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            sealed.data() + kNonceSize + cipherSize) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) != 1)
        return FALSE;
    text = std::move(plain);
    return TRUE;
}

} // namespace platform
