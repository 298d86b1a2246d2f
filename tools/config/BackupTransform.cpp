#include "tools/config/BackupTransform.h"

#include "platform/Registry.h"

namespace config {

std::string BackupKey()
{
    std::string key;
    const auto registryKey =
        platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, platform::kPellionRegistryKey);
    if (registryKey && registryKey->QueryValue("BackupKey", key) && key.size() == kBackupKeySize)
        return key;
    return std::string(kDefaultBackupKey);
}

std::string TransformBackup(std::string_view bytes, std::string_view key)
{
    std::string out(bytes);
    if (key.empty())
        return out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return out;
}

} // namespace config
