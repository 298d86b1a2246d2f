#pragma once

// The test receivers append each call to the file PELLION_TEST_RECEIVER_LOG names, one word a line.
// PELLION_TEST_RECEIVER_RUNNING=0 makes IsRunning answer 0 even after Startup.

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline void LogReceiverCall(const char* word)
{
    const char* file = std::getenv("PELLION_TEST_RECEIVER_LOG");
    if (!file)
        return;
    if (FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", word);
        std::fclose(out);
    }
}

inline bool ReceiverClaimsRunning()
{
    const char* value = std::getenv("PELLION_TEST_RECEIVER_RUNNING");
    return !value || std::strcmp(value, "0") != 0;
}
