/*
 * Implements reference-counted byte strings whose 16-byte header sits directly before the text
 * pointer that callers hold. Allocate puts the header, the text and a terminating NUL in one
 * malloc block, and HeaderOf steps back from any BSTR to reach that header. Shared strings are
 * never written: the append and reuse paths edit in place only when the count is one and the
 * capacity suffices; otherwise they copy into a new block and release the caller's reference. The
 * chars field caches whether the text is pure ASCII, and any path that changes the bytes either
 * updates that cache or resets it to unknown.
 */
#include "Bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace automation {

namespace {

enum : uint8_t
{
    kCharsUnknown = 0,
    kCharsAscii = 1,
    kCharsWide = 2
};

// The assert below pins the header at 16 bytes, which HeaderOf and Allocate both rely on when they
// step between the header and the text.
struct alignas(8) Header
{
    std::atomic<int32_t> refs;
    uint32_t length;
    uint32_t capacity;
    // Cached classification, one of the three kChars values; it starts unknown and
    // SysStringIsAscii fills it in when first asked.
    std::atomic<uint8_t> chars;
};
static_assert(sizeof(Header) == 16);

Header* HeaderOf(BSTR s)
{
    return reinterpret_cast<Header*>(s - sizeof(Header));
}

BSTR Allocate(size_t length, size_t capacity)
{
    if (capacity < length)
        capacity = length;
    // One extra byte holds the NUL. Text bytes other than the terminator are left uninitialised
    // for the caller to fill.
    void* mem = std::malloc(sizeof(Header) + capacity + 1);
    if (!mem)
        throw std::bad_alloc();
    auto* h = new (mem) Header;
    h->refs.store(1, std::memory_order_relaxed);
    h->length = static_cast<uint32_t>(length);
    h->capacity = static_cast<uint32_t>(capacity);
    h->chars.store(kCharsUnknown, std::memory_order_relaxed);
    BSTR s = static_cast<char*>(mem) + sizeof(Header);
    s[length] = '\0';
    return s;
}

bool AllAscii(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

BSTR SysAllocStringLen(const char* text, size_t length)
{
    BSTR s = Allocate(length, length);
    // A null text with a nonzero length yields that many zero bytes instead of a read through
    // null.
    if (length && text)
        std::memcpy(s, text, length);
    else if (length)
        std::memset(s, 0, length);
    return s;
}

BSTR SysAllocString(std::string_view text)
{
    return SysAllocStringLen(text.data(), text.size());
}

BSTR SysAddRefString(BSTR s)
{
    if (s)
        HeaderOf(s)->refs.fetch_add(1, std::memory_order_relaxed);
    return s;
}

void SysFreeString(BSTR s)
{
    if (!s)
        return;
    Header* h = HeaderOf(s);
    // acq_rel makes writes done through other references visible to whichever thread drops the
    // last one and frees the block.
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        h->~Header();
        std::free(h);
    }
}

size_t SysStringLen(BSTR s)
{
    return s ? HeaderOf(s)->length : 0;
}

BSTR SysAppendString(BSTR s, std::string_view more)
{
    if (!s)
        return SysAllocString(more);
    Header* h = HeaderOf(s);
    size_t length = h->length;
    size_t total = length + more.size();
    // Growth happens in place only for a sole owner with spare capacity. An unknown classification
    // stays unknown and a wide one stays wide, so only a known-ASCII cache needs rechecking.
    if (h->refs.load(std::memory_order_acquire) == 1 && total <= h->capacity) {
        std::memcpy(s + length, more.data(), more.size());
        s[total] = '\0';
        h->length = static_cast<uint32_t>(total);
        if (h->chars.load(std::memory_order_relaxed) == kCharsAscii && !AllAscii(more.data(), more.size()))
            h->chars.store(kCharsWide, std::memory_order_relaxed);
        return s;
    }
    // Grow geometrically only once a string is being appended to repeatedly.
    size_t capacity = total < 64 ? total : total + total / 2;
    // A total of 100 bytes reserves 150, while totals under 64 get an exact fit. The new block
    // starts with an unknown classification.
    BSTR n = Allocate(total, capacity);
    std::memcpy(n, s, length);
    std::memcpy(n + length, more.data(), more.size());
    // The caller's reference is dropped only after both copies, so s stays readable throughout.
    SysFreeString(s);
    return n;
}

BSTR SysReuseString(BSTR s, size_t length)
{
    if (s) {
        Header* h = HeaderOf(s);
        if (h->refs.load(std::memory_order_acquire) == 1 && length <= h->capacity) {
            h->length = static_cast<uint32_t>(length);
            // The caller is about to overwrite the bytes, so the cached ASCII state no longer
            // holds.
            h->chars.store(kCharsUnknown, std::memory_order_relaxed);
            s[length] = '\0';
            return s;
        }
        SysFreeString(s);
    }
    return Allocate(length, length);
}

bool SysStringIsAscii(BSTR s)
{
    if (!s)
        return true;
    Header* h = HeaderOf(s);
    uint8_t c = h->chars.load(std::memory_order_relaxed);
    // The classification is computed once per string and stored; later calls only read the cache.
    if (c == kCharsUnknown) {
        c = AllAscii(s, h->length) ? kCharsAscii : kCharsWide;
        h->chars.store(c, std::memory_order_relaxed);
    }
    return c == kCharsAscii;
}

size_t Utf8Length(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

size_t Utf8Offset(std::string_view text, size_t charIndex)
{
    size_t i = 0;
    while (i < text.size() && charIndex > 0) {
        ++i;
        // Each step passes one lead byte and its continuation bytes. For "éa", index 1 gives
        // offset 2, and an index past the end stops at text.size().
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        --charIndex;
    }
    return i;
}

} // namespace automation
