/*
 * Runs RegisterServer and UnregisterServer end to end and reads back the AppID values, the install
 * path and the service configuration the service manager keeps.
 */
#include "TempFolder.h"
#include "platform/ProgramPath.h"
#include "platform/Registry.h"
#include "platform/ServiceControl.h"
#include "service/program/ServiceRegistration.h"

#include <gtest/gtest.h>

using namespace service;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

// Gives nullopt both for a missing key and a missing value, so a deleted LocalService compares
// equal to nullopt.
std::optional<std::string> AppIdValue(std::string_view name)
{
    auto key = RegistryKey::Open(RegistryHive::LocalMachine, kAppIdKey);
    std::string value;
    if (!key || !key->QueryValue(name, value))
        return std::nullopt;
    return value;
}

TEST(Registration, ServiceSwitchRegistersTheServiceAndRegServerTakesItBack)
{
    TempFolder folder;
    ASSERT_TRUE(RegisterServer(RegisterAs::Service));
    EXPECT_EQ(AppIdValue(""), "PellionPro");
    EXPECT_EQ(AppIdValue("LocalService"), "PellionPro");
    EXPECT_EQ(AppIdValue("ServiceParameters"), "-Service");
    std::string installPath;
    EXPECT_TRUE(platform::ReadInstallPath(installPath));
    EXPECT_EQ(installPath, platform::GetProgramFolder());

    auto service = platform::ServiceManager::Open()->OpenService("PellionPro");
    ASSERT_NE(service, nullptr);
    platform::ServiceConfig config;
    ASSERT_TRUE(service->QueryConfig(config));
    // Compared unquoted, which holds only while the program path has no blank.
    EXPECT_EQ(config.commandLine, platform::GetProgramPath());
    EXPECT_EQ(config.startType, platform::ServiceStartType::Manual);
    // Registering again over an existing service is not an error.
    EXPECT_TRUE(RegisterServer(RegisterAs::Service));

    // The LocalServer form after the Service form uninstalls the service and drops LocalService,
    // keeping the name value.
    ASSERT_TRUE(RegisterServer(RegisterAs::LocalServer));
    EXPECT_FALSE(IsServiceInstalled());
    EXPECT_EQ(AppIdValue(""), "PellionPro");
    EXPECT_EQ(AppIdValue("LocalService"), std::nullopt);
}

TEST(Registration, UnregServerRemovesEverything)
{
    TempFolder folder;
    ASSERT_TRUE(RegisterServer(RegisterAs::Service));
    // Removes the identifier keys first, then the service.
    ASSERT_TRUE(UnregisterServer());
    EXPECT_FALSE(IsServiceInstalled());
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, kAppIdKey).has_value());
    EXPECT_FALSE(RegistryKey::Open(RegistryHive::LocalMachine, kAppIdExeKey).has_value());
    // Nothing left to remove is not an error either.
    EXPECT_TRUE(UnregisterServer());
}

} // namespace
