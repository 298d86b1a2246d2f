/*
 * Turns test entries into a journal file: WriteJournal writes them in the journal export text
 * format next to the target, then runs systemd-journal-remote to convert that text, and fails the
 * calling test when the tool is absent or exits nonzero.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline constexpr uint64_t kT0 = 1700000000000000; // microseconds since 1970

struct ExportEntry
{
    uint64_t usec;
    std::vector<std::string> fields;
};

// Writes the entries as a journal file with systemd-journal-remote.
inline void WriteJournal(const std::string& file, const std::vector<ExportEntry>& entries)
{
    std::string exportFile = file + ".export";
    {
        std::ofstream out(exportFile);
        int monotonic = 1;
        for (const auto& entry : entries) {
            out << "__REALTIME_TIMESTAMP=" << entry.usec << "\n__MONOTONIC_TIMESTAMP=" << monotonic++
                << "\n_BOOT_ID=0123456789abcdef0123456789abcdef\n";
            for (const auto& field : entry.fields)
                out << field << "\n";
            // The empty line ends one entry in the export format; fields are written as given, so
            // each must already read NAME=value.
            out << "\n";
        }
    }
    std::string command =
        "/lib/systemd/systemd-journal-remote --output='" + file + "' '" + exportFile + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "systemd-journal-remote is needed (scripts/install-deps.sh)";
}
