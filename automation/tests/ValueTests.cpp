/*
 * Unit tests for the automation value types: appending to or reusing a reference-counted string
 * leaves shared copies untouched, variant copies share one string buffer and a move empties its
 * source, safe-array elements are addressed column-major from per-dimension lower bounds and keep
 * their place through a preserving Redim, and concurrent copies of one variant keep its text.
 */
#include "automation/SafeArray.h"
#include "automation/Variant.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace automation;

TEST(Bstr, AppendGrowsInPlaceOnlyWhenUnshared)
{
    BSTR s = SysAllocString("ab");
    s = SysAppendString(s, "cd");
    EXPECT_EQ(SysStringView(s), "abcd");
    BSTR shared = SysAddRefString(s);
    BSTR grown = SysAppendString(s, "é");
    EXPECT_EQ(SysStringView(shared), "abcd") << "a shared string never changes";
    EXPECT_EQ(SysStringView(grown), "abcdé");
    EXPECT_FALSE(SysStringIsAscii(grown));
    // "abcdé" is six bytes but five characters, since 'é' takes two bytes in UTF-8.
    EXPECT_EQ(Utf8Length(SysStringView(grown)), 5u);
    // 'a' takes one byte and 'é' two, so the character at index 2 starts at byte 3.
    EXPECT_EQ(Utf8Offset("aéb", 2), 3u);
    SysFreeString(shared);
    SysFreeString(grown);
}

TEST(Bstr, ReuseOverwritesOnlyAnUnsharedBuffer)
{
    BSTR s = SysAllocString("é1234");
    // Three bytes fit in the buffer of "é1234" and s holds the only reference, so the same pointer
    // comes back.
    BSTR reused = SysReuseString(s, 3);
    EXPECT_EQ(reused, s) << "an unshared string with room keeps its buffer";
    std::memcpy(reused, "abc", 3);
    EXPECT_EQ(SysStringView(reused), "abc");
    EXPECT_TRUE(SysStringIsAscii(reused)) << "the character kind is found again for the new text";
    BSTR shared = SysAddRefString(reused);
    // reused now has two references, so reusing it must hand back a different buffer.
    BSTR other = SysReuseString(reused, 2);
    EXPECT_NE(other, shared);
    EXPECT_EQ(SysStringView(shared), "abc") << "a shared string never changes";
    BSTR bigger = SysReuseString(other, 100);
    EXPECT_EQ(SysStringLen(bigger), 100u);
    SysFreeString(shared);
    SysFreeString(bigger);
}

TEST(Variant, CopiesShareAndReleaseResources)
{
    Variant a("text");
    Variant b = a;
    EXPECT_EQ(a.bstrVal, b.bstrVal);
    a.Clear();
    EXPECT_EQ(b.StringView(), "text");
    Variant moved = std::move(b);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(moved.StringView(), "text");
}

TEST(SafeArray, ElementsAddressedColumnMajorAndPreserveKeepsThem)
{
    // Each pair is {element count, lower bound}: the first dimension runs 0..1 and the second
    // 1..3.
    SafeArray* a = SafeArray::Create({{2, 0}, {3, 1}});
    int32_t idx[2] = {1, 3};
    ASSERT_NE(a->Element(idx, 2), nullptr);
    *a->Element(idx, 2) = Variant(int32_t(42));
    // Column-major offset of (1,3) is (1-0) + 2*(3-1) = 5.
    EXPECT_EQ(a->Data()[5].lVal, 42);
    int32_t bad[2] = {2, 1};
    EXPECT_EQ(a->Element(bad, 2), nullptr);
    ASSERT_EQ(a->Redim({{2, 0}, {5, 1}}, SafeArray::Contents::Preserved), S_OK);
    EXPECT_EQ(a->Element(idx, 2)->lVal, 42);
    // Five elements from lower bound 1 end at 5.
    EXPECT_EQ(a->UBound(2), 5);
    EXPECT_EQ(a->Redim({{3, 0}, {5, 1}}, SafeArray::Contents::Preserved), DISP_E_BADINDEX)
        << "only the last dimension may change";
    a->SetFixed(true);
    EXPECT_EQ(a->Redim({{1, 0}}, SafeArray::Contents::Cleared), DISP_E_ARRAYISLOCKED);
    a->Release();
}

TEST(Variant, SharedStringsSurviveConcurrentCopies)
{
    Variant shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Each copy adds and drops a reference on the one shared buffer, from four threads
                // at once.
                Variant copy = shared;
                ASSERT_EQ(copy.StringView(), "shared text");
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared.StringView(), "shared text");
}
