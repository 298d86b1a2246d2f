// Loaded by LibraryTests.
extern "C" int PlatformTestValue()
{
    return 42;
}
