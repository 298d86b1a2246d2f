#pragma once

#include "common/RowWriter.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace components {

// Rows a writer could not store yet, kept in a file (mode 0600) so that they outlive the process.
// The file only grows: rows are appended and synced in batches, and progress is appended as
// checkpoints ("rows before this offset are delivered; the next batch is being tried against a
// table whose key stood at this mark"), so a crash at any point leaves either the old or the new
// state, and a kill between a commit and its checkpoint is settled by the mark, not by writing the
// rows again. A torn tail is cut off when the file is opened. Past the size limit the file is
// rewritten without its delivered part and, if that is not enough, without its oldest rows, which
// are counted until the file is drained.
//
// Used by one thread at a time (the writer's thread, or Start/Stop while it does not run).
class RowSpool
{
public:
    RowSpool(std::string path, uint64_t limitBytes);
    ~RowSpool();
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    const std::string& Path() const { return m_path; }

    // Takes up what an earlier run left (also the older form written whole at stop). False when
    // there is nothing to deliver.
    bool Open();
    void Close();

    size_t Rows() const { return m_starts.size(); }
    // Where the first undelivered row begins (the end when there is none).
    uint64_t FirstRowOffset() const { return m_starts.empty() ? m_size : m_starts.front(); }
    // The key mark of the attempt in progress on the first rows; -1 when none.
    long PendingMark() const { return m_mark; }
    // Rows left out for the limit since the file was last drained.
    uint64_t Dropped() const { return m_dropped; }

    // Appends the rows and syncs them. False (nothing appended) when the file cannot take them.
    // compacted tells that offsets changed: rows read before must be read again.
    bool Append(const std::vector<RowPtr>& rows, bool& compacted);

    // Up to max rows from the first undelivered one; starts[i] is where row i begins, end where the
    // last one ends.
    bool Read(size_t max, std::vector<RowPtr>& rows, std::vector<uint64_t>& starts, uint64_t& end);

    // The rows before offset are delivered; mark as PendingMark. sync when it must be on disk before
    // the caller goes on (an attempt whose outcome may need the mark).
    bool Checkpoint(uint64_t offset, long mark, SpoolSync sync);

    // Deletes the file (once everything in it is delivered).
    void Remove();

private:
    bool Create();
    bool Scan();
    bool AppendRecord(std::string_view text, SpoolSync sync);
    bool Compact(uint64_t incomingBytes);

    const std::string m_path;
    const uint64_t m_limitBytes;
    int m_fd = -1;
    uint64_t m_size = 0;
    std::deque<uint64_t> m_starts; // where each undelivered row's record begins
    long m_mark = -1;
    uint64_t m_dropped = 0;
};

} // namespace components
