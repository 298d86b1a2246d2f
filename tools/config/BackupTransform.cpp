/*
 * Supplies the backup key, the XOR transform used both to encode and to decode backups, and the
 * check that tells what a decoded backup holds. ConfigUtility decodes with TransformBackup and
 * BackupKey, then requires ClassifySettingsText to report the kind it expects.
 */
#include "tools/config/BackupTransform.h"

#include "platform/IniDocument.h"
#include "platform/Registry.h"
#include "platform/TextCase.h"

namespace config {

std::string BackupKey()
{
    std::string key;
    const auto registryKey =
        platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, platform::kPellionRegistryKey);
    // A stored value of any other length, or no value at all, falls back to the built-in key.
    if (registryKey && registryKey->QueryValue("BackupKey", key) && key.size() == kBackupKeySize)
        return key;
    return std::string(kDefaultBackupKey);
}

std::string TransformBackup(std::string_view bytes, std::string_view key)
{
    std::string out(bytes);
    if (key.empty())
        return out;
    // Byte i uses key byte i modulo the key length, so with a 73-byte key, byte 73 uses key byte 0
    // again. Applying the transform twice gives the input back.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return out;
}

SettingsKind ClassifySettingsText(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return SettingsKind::Empty;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes other than tab, CR and LF mark the text as binary before any parse is
        // tried.
        if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return SettingsKind::NotSettings;
    }
    // The first line that says anything opens a section.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (text[first] != '[')
        return SettingsKind::NotSettings;
    platform::IniDocument document;
    document.Parse(text);
    bool accounts = false;
    bool configuration = false;
    for (const auto& name : document.SectionNames()) {
        if (platform::EqualWithoutCase(name, "Accounts"))
            accounts = true;
        for (const char* section : {"ConfigSite", "PellionProService", "Monitors"})
            configuration = configuration || platform::EqualWithoutCase(name, section);
    }
    // Section names match without regard to case. A text holding both kinds of section, or
    // neither, is rejected.
    if (accounts && !configuration)
        return SettingsKind::Users;
    if (configuration && !accounts)
        return SettingsKind::Configuration;
    return SettingsKind::NotSettings;
}

} // namespace config
