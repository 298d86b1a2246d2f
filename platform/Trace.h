#pragma once

// The debug trace. Off unless PELLION_TRACE is set when the first trace is written:
// PELLION_TRACE=1 writes to standard error, any other value is a file to append to. Each line
// carries the time and the name of the calling thread; a missing final newline is added.

#include <string_view>

namespace platform {

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceText(std::string_view text);

bool IsTraceEnabled();

// Reads PELLION_TRACE again (for programs that set it themselves after start).
void ConfigureTrace();

} // namespace platform
