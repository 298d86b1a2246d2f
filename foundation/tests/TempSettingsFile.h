#pragma once

// Points the module's settings file at a fresh file in a temporary folder for one test.

#include "foundation/SettingsFile.h"
#include "platform/Profile.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

class TempSettingsFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "settingsXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_file = m_folder + "/Svc.ini";
        GetSettingsFile().SetFileName(m_file);
        GetSettingsFile().SetSection("Settings");
    }
    void TearDown() override
    {
        platform::FlushAllProfiles();
        std::filesystem::remove_all(m_folder);
    }

    // What the file holds for a key, "<missing>" when it has none.
    std::string Stored(const std::string& section, const std::string& key) const
    {
        return platform::ReadProfileValue(m_file, section, key).value_or("<missing>");
    }

    std::string m_folder;
    std::string m_file;
};
