/*
 * Tests Protect and Unprotect, which turn a secret into one stored line under a per-machine key
 * file kept beside the registry folder that ScopedRegistry sets up. The tests cover round trips
 * and that the stored text hides the secret and fits one INI value. They also check that the key
 * is made once with owner-only access and that damaged text, another machine's key or a damaged
 * key is refused. Finally they check that the older nibble-swapped form is still read.
 */
#include "ScopedRegistry.h"
#include "platform/DataProtection.h"
#include "platform/RegistryPath.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

using namespace platform;

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(DataProtection_, RoundTripsAndNeverShowsTheText)
{
    ScopedRegistry registry;
    // The cases are an empty secret, connection strings with semicolons, braces and a non-ASCII
    // byte, and a 5000-byte value.
    const std::string cases[] = {
        "",
        "ODBC;DRIVER={SQL Server};SERVER=db1;DATABASE=PellionPro;UID=sa;PWD=s3cret;",
        "Driver={MySQL ODBC 3.51 Driver};Server=localhost;User=root;Password=p\xc3\xa4ss=;",
        std::string(5000, 'x'),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        std::string stored;
        ASSERT_TRUE(Protect(text, stored));
        EXPECT_TRUE(IsProtected(stored));
        EXPECT_EQ(stored.find_first_of("\r\n; "), std::string::npos) << "must fit one INI value";
        // Only texts longer than eight bytes are checked for a leaked prefix, since a shorter run
        // could turn up in the encoded output by chance.
        if (text.size() > 8) {
            EXPECT_EQ(stored.find(text.substr(0, 8)), std::string::npos);
        }
        std::string back;
        ASSERT_TRUE(Unprotect(stored, back));
        EXPECT_EQ(back, text);
    }
    // A fresh nonce every time: equal secrets do not give equal stored values.
    std::string first, second;
    ASSERT_TRUE(Protect("PWD=same", first));
    ASSERT_TRUE(Protect("PWD=same", second));
    EXPECT_NE(first, second);
}

TEST(DataProtection_, KeyIsCreatedOnceBesideTheRegistryWithOwnerOnlyAccess)
{
    ScopedRegistry registry;
    EXPECT_EQ(GetMachineKeyPath(), registry.Folder() + "/machine.key");
    std::string stored;
    ASSERT_TRUE(Protect("secret", stored));
    struct stat info = {};
    ASSERT_EQ(stat(GetMachineKeyPath().c_str(), &info), 0);
    // The key is 32 raw bytes, readable and writable by the owner only; the next Protect must
    // reuse the same file, so values stored earlier still open.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    const std::string key = ReadBytes(GetMachineKeyPath());

    std::string again;
    ASSERT_TRUE(Protect("other", again));
    EXPECT_EQ(ReadBytes(GetMachineKeyPath()), key) << "the key must not be replaced";
    std::string text;
    ASSERT_TRUE(Unprotect(stored, text));
    EXPECT_EQ(text, "secret");
}

TEST(DataProtection_, RefusesDamagedTextAnotherMachinesKeyAndADamagedKey)
{
    std::string stored;
    {
        // The first registry's key goes away with its scope, so the second registry works with a
        // different key and the value stored here can no longer be opened.
        ScopedRegistry other;
        ASSERT_TRUE(Protect("PWD=secret;", stored));
    }
    ScopedRegistry registry;
    std::string text = "unchanged";
    EXPECT_FALSE(Unprotect(stored, text)) << "another machine's key";
    // A refused Unprotect leaves the output string as it was.
    EXPECT_EQ(text, "unchanged");

    ASSERT_TRUE(Protect("PWD=secret;", stored));
    std::string tampered = stored;
    // One character near the end is changed to a different base64 letter; the damaged value must
    // be refused, not opened to altered text.
    tampered[tampered.size() - 6] = tampered[tampered.size() - 6] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Unprotect(tampered, text));
    EXPECT_FALSE(Unprotect(std::string(kProtectedPrefix) + "not base64!", text));
    EXPECT_FALSE(Unprotect(std::string(kProtectedPrefix) + "QUJD", text)) << "shorter than nonce and tag";

    // Cutting the key file down to five bytes makes both Unprotect and Protect fail.
    std::ofstream(GetMachineKeyPath(), std::ios::trunc) << "short";
    EXPECT_FALSE(Unprotect(stored, text));
    EXPECT_FALSE(Protect("x", stored));
}

TEST(DataProtection_, ReadsTheOlderNibbleExchangedForm)
{
    ScopedRegistry registry;
    // SwapNibbles exchanges the two halves of each byte, so applying it twice gives the original
    // back.
    EXPECT_EQ(SwapNibbles("\x4f"), "\xf4");
    const std::string dsn =
        "ODBC;DRIVER={Microsoft Access Driver (*.mdb)};DBQ=/opt/p/DataBase/VxHistory.mdb;";
    const std::string legacy = SwapNibbles(dsn);
    EXPECT_NE(legacy, dsn);
    EXPECT_EQ(SwapNibbles(legacy), dsn);
    // IsProtected is false for the legacy form, yet Unprotect still returns the original text from
    // it, and an empty string comes back empty.
    EXPECT_FALSE(IsProtected(legacy));
    std::string text;
    ASSERT_TRUE(Unprotect(legacy, text));
    EXPECT_EQ(text, dsn);
    ASSERT_TRUE(Unprotect("", text));
    EXPECT_EQ(text, "");
}
