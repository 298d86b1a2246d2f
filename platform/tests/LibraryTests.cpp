/*
 * Tests LoadLibrary, GetProcAddress and FreeLibrary on a test module in the program folder, loaded
 * both by full path and by bare name. It also tests the failures for a missing module, an empty
 * name and null handles.
 */
#include "platform/Library.h"
#include "platform/ProgramPath.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
using ValueFunction = int (*)();
}

TEST(Library_, LoadsByPathAndByBareNameFromTheProgramFolder)
{
    for (const std::string& name :
         {GetProgramFolder() + "/PlatformTestModule.dll", std::string("PlatformTestModule.dll")}) {
        SCOPED_TRACE(name);
        LibraryHandle library = LoadLibrary(name);
        ASSERT_NE(library, nullptr) << GetLibraryError();
        auto value = GetProcAddressAs<ValueFunction>(library, "PlatformTestValue");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value(), 42);
        EXPECT_EQ(GetProcAddress(library, "NoSuchFunction"), nullptr);
        EXPECT_TRUE(FreeLibrary(library));
    }
}

TEST(Library_, ReportsFailures)
{
    EXPECT_EQ(LoadLibrary("NoSuchModule.dll"), nullptr);
    // The error text names the module that could not be loaded.
    EXPECT_NE(GetLibraryError().find("NoSuchModule.dll"), std::string::npos) << GetLibraryError();
    EXPECT_EQ(LoadLibrary(""), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}
