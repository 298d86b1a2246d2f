/*
 * Tests a registry kept as a text file, where each key is a section headed by its hive and path
 * and each value is a name=value line under it. Every test first builds a ScopedRegistry, which
 * points the registry file at a fresh temporary folder. Key paths and value names match without
 * regard to letter case. Deleting a key removes it and its subkeys. A file that another program
 * replaces is read anew on the next lookup.
 */
#include "ScopedRegistry.h"
#include "platform/Registry.h"
#include "platform/RegistryPath.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

using namespace platform;

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(Registry_, StoresValuesAsSectionsOfTheRegistryFile)
{
    ScopedRegistry registry;
    // GetRegistryFilePath follows the variable that ScopedRegistry set, so it must name the file
    // in the temporary folder.
    EXPECT_EQ(GetRegistryFilePath(), registry.File());
    // The folder starts empty, so the key cannot be opened and the install path cannot be read
    // until something writes it.
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, kPellionRegistryKey));
    std::string folder;
    EXPECT_FALSE(ReadInstallPath(folder));

    ASSERT_TRUE(WriteInstallPath("/opt/Pellion Pro"));
    const std::string text = ReadText(registry.File());
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Zentrik\\Pellion Pro]"), std::string::npos) << text;
    EXPECT_NE(text.find("InstallPath=/opt/Pellion Pro"), std::string::npos) << text;
    ASSERT_TRUE(ReadInstallPath(folder));
    EXPECT_EQ(folder, "/opt/Pellion Pro");

    // Paths and names without letter case, leading and trailing backslashes ignored.
    auto key = RegistryKey::Open(RegistryHive::LocalMachine, "\\SOFTWARE\\zentrik\\pellion pro\\");
    ASSERT_TRUE(key);
    std::string value;
    ASSERT_TRUE(key->QueryValue("installpath", value));
    EXPECT_EQ(value, "/opt/Pellion Pro");
    // The same path under the current-user hive is a different section and does not exist yet.
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::CurrentUser, kPellionRegistryKey)) << "hives are apart";

    ASSERT_TRUE(key->SetValue("Port", DWORD{5005}));
    ASSERT_TRUE(key->SetValue("", "default"));
    ASSERT_TRUE(key->SetValue("Text", "12ab"));
    DWORD number = 0;
    EXPECT_TRUE(key->QueryValue("Port", number));
    EXPECT_EQ(number, 5005u);
    // "12ab" is not a whole number, so the DWORD read fails rather than yielding 12.
    EXPECT_FALSE(key->QueryValue("Text", number));
    EXPECT_FALSE(key->QueryValue("Missing", value));
    // A newline would start a new line in the file and so create an extra entry, so the write is
    // refused and the old "12ab" stays.
    EXPECT_FALSE(key->SetValue("Text", "two\nlines"));
    // Names come back in the order they were first set, with the default value as an empty name
    // and "InstallPath" in the case it was written, not the lowercase used to query it.
    EXPECT_EQ((key->ValueNames()), (std::vector<std::string>{"InstallPath", "Port", "", "Text"}));

    ASSERT_TRUE(key->DeleteValue("Port"));
    // The value is already gone, so a second delete reports failure.
    EXPECT_FALSE(key->DeleteValue("Port"));
    EXPECT_FALSE(key->QueryValue("Port", number));
}

TEST(Registry_, DeletingAKeyTakesItsSubkeysAndNothingElse)
{
    ScopedRegistry registry;
    RegistryKey::Create(RegistryHive::LocalMachine, "Software\\A").SetValue("v", "1");
    RegistryKey::Create(RegistryHive::LocalMachine, "Software\\A\\Sub").SetValue("v", "2");
    // "Software\\AB" begins with the text "Software\\A" but is not a subkey of it, so it must
    // survive the delete.
    RegistryKey::Create(RegistryHive::LocalMachine, "Software\\AB").SetValue("v", "3");
    ASSERT_TRUE(DeleteRegistryKey(RegistryHive::LocalMachine, "software\\a"));
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\A"));
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\A\\Sub"));
    EXPECT_TRUE(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\AB"));
    // The key was deleted above, so deleting it again fails.
    EXPECT_FALSE(DeleteRegistryKey(RegistryHive::LocalMachine, "Software\\A"));
}

TEST(Registry_, SeesAnotherProgramsChangeAtOnce)
{
    ScopedRegistry registry;
    ASSERT_TRUE(WriteInstallPath("/opt/first"));
    std::string folder;
    // This read happens before the file is replaced, so the read after the rename must not return
    // "/opt/first".
    ASSERT_TRUE(ReadInstallPath(folder));
    // Another program replaces the file (same size, so only the file's identity changes).
    {
        std::ofstream out(registry.File() + ".new");
        // "/opt/first" and "/opt/other" are both ten characters long.
        out << "[HKEY_LOCAL_MACHINE\\Software\\Zentrik\\Pellion Pro]\nInstallPath=/opt/other\n";
    }
    ASSERT_EQ(std::rename((registry.File() + ".new").c_str(), registry.File().c_str()), 0);
    ASSERT_TRUE(ReadInstallPath(folder));
    EXPECT_EQ(folder, "/opt/other");
}
