#pragma once

#include "common/RowWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace components {

// Rows a writer could not store before its process ended, kept in a file (mode 0600) until the
// next start hands them to the writer again. The file is replaced whole and synced, so a crash
// leaves the old or the new one, never a torn one. It is bounded: past the limit the oldest rows
// are left out and counted.
struct SpooledRows
{
    std::vector<RowPtr> rows; // oldest first
    uint64_t dropped = 0;     // rows left out for the limit, at this or an earlier stop
    long mark = -1;           // the writer's key mark for the first rows, -1 when none
};

// Reads the file; false when there is none or it is not a spool (a damaged tail ends the rows).
bool LoadSpool(const std::string& path, SpooledRows& spooled);
// Writes the rows (newest kept within limitBytes; spooled.dropped grows by those left out).
bool StoreSpool(const std::string& path, SpooledRows& spooled, uint64_t limitBytes);
void RemoveSpool(const std::string& path);

} // namespace components
