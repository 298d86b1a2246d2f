// Stands in for an administrator's alert program. The first argument says what to do: "echo"
// prints every further argument in brackets, one a line, then the alert's environment; "exit N"
// ends with status N; "sleep" waits far longer than any test; "flood" prints 100000 bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "echo") == 0) {
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
        for (const char* name :
             {"PELLION_MONITOR", "PELLION_NEW_RESULT", "PELLION_RECOVERY", "PELLION_TEST_PRIVATE"}) {
            const char* value = std::getenv(name);
            std::printf("%s=%s\n", name, value ? value : "(unset)");
        }
        return 0;
    }
    if (std::strcmp(mode, "exit") == 0 && argc > 2) {
        std::fprintf(stderr, "failing on purpose\n");
        return std::atoi(argv[2]);
    }
    if (std::strcmp(mode, "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        return 0;
    }
    if (std::strcmp(mode, "flood") == 0) {
        for (int i = 0; i < 100000; ++i)
            std::putchar('x');
        return 0;
    }
    return 2;
}
