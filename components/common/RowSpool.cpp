/*
 * Keeps rows in a file that only grows: a header, then records made of a kind byte, a 32-bit size
 * and a payload, each holding either one encoded row or a checkpoint (delivered-up-to offset,
 * mark, dropped count). Open turns the older whole-file form into this one, then Scan rebuilds the
 * in-memory state from the last checkpoint and cuts off a torn tail. Append encodes a batch, calls
 * Compact when the limit would be passed, and writes the rows in one synced append; Read and
 * Checkpoint then consume rows from the front of m_starts. AppendRecord advances m_size only after
 * a successful write and truncates back to it otherwise, so m_size stays the end of the last whole
 * record. Compact writes a new file in place of the old one, reopens it and remaps every kept
 * offset.
 */
#include "common/RowSpool.h"

#include "platform/AtomicFile.h"
#include "platform/Trace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace components {

namespace {

// The older form, written whole at stop: magic, dropped count, mark, then size-prefixed rows.
constexpr char kMagicWhole[] = "PELLION-ROWS-1\n";
constexpr char kMagic[] = "PELLION-ROWS-2\n";
constexpr size_t kMagicSize = sizeof kMagic - 1;
// Open reads exactly kMagicSize bytes and compares them with either header, which works only while
// both headers have the same length.
static_assert(sizeof kMagicWhole == sizeof kMagic);

// Records: kind, payload size, payload.
constexpr char kRowRecord = 'R';
constexpr char kCheckpointRecord = 'C'; // delivered-up-to offset, mark, dropped count
// A checkpoint therefore takes kRecordHead + kCheckpointSize = 5 + 24 = 29 bytes on disk.
constexpr size_t kRecordHead = 1 + sizeof(uint32_t);
// Scan stops at a checkpoint record whose payload is any other size, as it does for an unknown
// kind.
constexpr size_t kCheckpointSize = 3 * sizeof(uint64_t);

// Written as one byte before each value; Decode rejects any other byte, so the whole row counts as
// damaged.
enum Tag : uint8_t
{
    kNull,
    kNumber,
    kText,
    kTime,
};

// Copies the value's raw bytes, so the file carries the host's byte order and type widths.
template <class T> void Put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Consumes nothing and returns false when fewer than sizeof value bytes remain.
template <class T> bool Get(std::string_view& in, T& value)
{
    if (in.size() < sizeof value)
        return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

// Layout: int64 ticks, uint32 value count, then per value a tag byte and its data. For example, a
// row holding the single number 7 encodes to 8 + 4 + 1 + 4 = 17 bytes. Variants other than int,
// text and Timestamp are written as kNull, so they come back as monostate.
std::string Encode(const Row& row)
{
    std::string out;
    Put<int64_t>(out, row.time.time_since_epoch().count());
    Put<uint32_t>(out, static_cast<uint32_t>(row.values.size()));
    for (const db::Value& value : row.values) {
        if (const int* number = std::get_if<int>(&value)) {
            Put<uint8_t>(out, kNumber);
            Put<int32_t>(out, *number);
        } else if (std::holds_alternative<std::string>(value) ||
                   std::holds_alternative<std::string_view>(value)) {
            // Both text forms share kText, so a decoded row always holds std::string, never
            // string_view.
            const std::string_view text = std::holds_alternative<std::string>(value)
                                              ? std::string_view(std::get<std::string>(value))
                                              : std::get<std::string_view>(value);
            Put<uint8_t>(out, kText);
            Put<uint32_t>(out, static_cast<uint32_t>(text.size()));
            out.append(text);
        } else if (const db::Timestamp* t = std::get_if<db::Timestamp>(&value)) {
            Put<uint8_t>(out, kTime);
            for (int part : {t->year, t->month, t->day, t->hour, t->minute, t->second})
                Put<int32_t>(out, part);
        } else {
            Put<uint8_t>(out, kNull);
        }
    }
    return out;
}

bool Decode(std::string_view in, Row& row)
{
    int64_t ticks = 0;
    uint32_t count = 0;
    if (!Get(in, ticks) || !Get(in, count))
        return false;
    row.time = platform::TimePoint(platform::TimePoint::duration(ticks));
    row.values.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t tag = 0;
        if (!Get(in, tag))
            return false;
        switch (tag) {
        case kNull:
            row.values.emplace_back(std::monostate{});
            break;
        case kNumber: {
            int32_t number = 0;
            if (!Get(in, number))
                return false;
            row.values.emplace_back(static_cast<int>(number));
            break;
        }
        case kText: {
            uint32_t size = 0;
            // The length is checked against what remains before substr, so a corrupt size fails
            // instead of reading past the payload.
            if (!Get(in, size) || in.size() < size)
                return false;
            row.values.emplace_back(std::string(in.substr(0, size)));
            in.remove_prefix(size);
            break;
        }
        case kTime: {
            int32_t parts[6] = {};
            for (int32_t& part : parts) {
                if (!Get(in, part))
                    return false;
            }
            row.values.emplace_back(
                db::Timestamp{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]});
            break;
        }
        default:
            return false;
        }
    }
    // Trailing bytes after the last value also make the row count as damaged.
    return in.empty();
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Reads from the descriptor's current position to end of file; callers must place it first (Scan
// seeks to 0, Open relies on a fresh descriptor and on pread not moving the position).
bool ReadAll(int fd, std::string& text)
{
    text.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

void AddRecord(std::string& out, char kind, std::string_view payload)
{
    out += kind;
    Put<uint32_t>(out, static_cast<uint32_t>(payload.size()));
    out.append(payload);
}

std::string CheckpointRecord(uint64_t offset, long mark, uint64_t dropped)
{
    std::string payload;
    Put<uint64_t>(payload, offset);
    Put<int64_t>(payload, mark);
    Put<uint64_t>(payload, dropped);
    std::string record;
    AddRecord(record, kCheckpointRecord, payload);
    return record;
}

// Syncs the parent directory so a newly created file's name survives a crash; when the directory
// cannot be opened, this does nothing.
void SyncFolder(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int directory = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
}

// Writes a whole new file beside path and puts it in place.
bool ReplaceFile(const std::string& path, std::string_view text)
{
    // Directory errors are ignored here; a missing folder shows up as a failure of the atomic
    // write.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return platform::WriteFileAtomically(path, text, 0600);
}

// The older form becomes the current one, rows and mark kept.
bool ConvertWholeFile(const std::string& path, std::string_view in)
{
    // Older layout after the header: uint64 dropped, int64 mark, then rows each prefixed by a
    // uint32 size. Copying stops at the first size that overruns the text or payload that fails
    // Decode, and everything after it is left out.
    in.remove_prefix(kMagicSize);
    uint64_t dropped = 0;
    int64_t mark = -1;
    if (!Get(in, dropped) || !Get(in, mark))
        return false;
    std::string text(kMagic, kMagicSize);
    uint32_t size = 0;
    while (Get(in, size) && in.size() >= size) {
        Row row;
        if (!Decode(in.substr(0, size), row))
            break;
        AddRecord(text, kRowRecord, in.substr(0, size));
        in.remove_prefix(size);
    }
    // Offset kMagicSize marks nothing as delivered, so every converted row stays to be delivered
    // under the old mark and dropped count.
    text += CheckpointRecord(kMagicSize, static_cast<long>(mark), dropped);
    return ReplaceFile(path, text);
}

} // namespace

RowSpool::RowSpool(std::string path, uint64_t limitBytes) : m_path(std::move(path)), m_limitBytes(limitBytes)
{}

RowSpool::~RowSpool()
{
    Close();
}

void RowSpool::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool RowSpool::Open()
{
    Close();
    m_starts.clear();
    m_mark = -1;
    m_dropped = 0;
    m_size = 0;
    // No O_CREAT: a missing file makes Open return false, and the first Append calls Create
    // instead.
    m_fd = open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    fchmod(m_fd, 0600);
    char magic[kMagicSize] = {};
    if (pread(m_fd, magic, kMagicSize, 0) == static_cast<ssize_t>(kMagicSize) &&
        std::memcmp(magic, kMagicWhole, kMagicSize) == 0) {
        std::string text;
        // The converted file takes the old one's place at the path, so the descriptor still naming
        // the old file is closed and the path opened again.
        const bool converted = ReadAll(m_fd, text) && ConvertWholeFile(m_path, text);
        Close();
        if (!converted)
            return false;
        m_fd = open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (m_fd < 0)
            return false;
    }
    if (!Scan()) {
        platform::Trace("%s is not a row spool; left alone", m_path.c_str());
        Close();
        return false;
    }
    return true;
}

// The last well-formed checkpoint wins. For example, with rows at offsets 100 and 140 and a later
// checkpoint of 140, only 140 is kept in m_starts.
bool RowSpool::Scan()
{
    std::string text;
    if (lseek(m_fd, 0, SEEK_SET) != 0 || !ReadAll(m_fd, text))
        return false;
    if (text.size() < kMagicSize || std::memcmp(text.data(), kMagic, kMagicSize) != 0)
        return false;
    uint64_t delivered = kMagicSize;
    std::vector<uint64_t> starts;
    size_t at = kMagicSize;
    while (text.size() - at >= kRecordHead) {
        const char kind = text[at];
        uint32_t size = 0;
        std::memcpy(&size, text.data() + at + 1, sizeof size);
        // Compared by subtraction so a huge size cannot overflow at + size.
        if (text.size() - at - kRecordHead < size)
            break; // torn by a crash while it was written
        std::string_view payload(text.data() + at + kRecordHead, size);
        if (kind == kRowRecord) {
            starts.push_back(at);
        } else if (kind == kCheckpointRecord && size == kCheckpointSize) {
            int64_t mark = -1;
            Get(payload, delivered);
            Get(payload, mark);
            Get(payload, m_dropped);
            m_mark = static_cast<long>(mark);
        } else {
            break;
        }
        at += kRecordHead + size;
    }
    // Cutting the tail makes later O_APPEND writes land right after the last whole record.
    if (at < text.size() && ftruncate(m_fd, static_cast<off_t>(at)) != 0)
        return false;
    m_size = at;
    for (uint64_t start : starts) {
        if (start >= delivered)
            m_starts.push_back(start);
    }
    return true;
}

// O_TRUNC starts from an empty file; on failure Remove deletes the partial file and resets the
// state.
bool RowSpool::Create()
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ignored);
    m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return false;
    m_size = 0;
    m_starts.clear();
    m_mark = -1;
    m_dropped = 0;
    if (!AppendRecord(std::string_view(kMagic, kMagicSize), SpoolSync::Now)) {
        Remove();
        return false;
    }
    SyncFolder(m_path);
    return true;
}

bool RowSpool::AppendRecord(std::string_view text, SpoolSync sync)
{
    // With SpoolSync::Later, success means only that write() accepted the bytes.
    if (WriteAll(m_fd, text) && (sync == SpoolSync::Later || fdatasync(m_fd) == 0)) {
        m_size += text.size();
        return true;
    }
    // A record cut short would hide every later one: the file ends where it ended before.
    if (ftruncate(m_fd, static_cast<off_t>(m_size)) != 0)
        platform::Trace("%s could not be cut back after a failed write", m_path.c_str());
    return false;
}

bool RowSpool::Append(const std::vector<RowPtr>& rows, bool& compacted)
{
    compacted = false;
    if (rows.empty())
        return true;
    if (m_fd < 0 && !Create())
        return false;
    // Records are built first so their total size is known before deciding whether to compact.
    std::vector<std::string> records;
    records.reserve(rows.size());
    uint64_t bytes = 0;
    for (const RowPtr& row : rows) {
        std::string record;
        AddRecord(record, kRowRecord, Encode(*row));
        bytes += record.size();
        records.push_back(std::move(record));
    }
    // Rows that cannot fit even into an empty file: the oldest of them go.
    const uint64_t room =
        m_limitBytes > kMagicSize + 2 * kCheckpointSize ? m_limitBytes - kMagicSize - 2 * kCheckpointSize : 0;
    size_t first = 0;
    while (first < records.size() && bytes > room)
        bytes -= records[first++].size();
    // Compaction also runs whenever rows were dropped, so their count is stored in the rewritten
    // file.
    if (first > 0 || m_size + bytes > m_limitBytes) {
        if (!Compact(bytes))
            return false;
        compacted = true;
        m_dropped += first;
    }
    std::string text;
    text.reserve(bytes);
    std::vector<uint64_t> starts;
    for (size_t i = first; i < records.size(); ++i) {
        // Offsets are taken from m_size after Compact, which may have changed it.
        starts.push_back(m_size + text.size());
        text += records[i];
    }
    if (first > 0) {
        const uint64_t live = !m_starts.empty() ? m_starts.front()
                              : !starts.empty() ? starts.front()
                                                : m_size + text.size();
        // The offset names the first live row, so this checkpoint stores the raised dropped count
        // without marking any kept row delivered.
        text += CheckpointRecord(live, m_mark, m_dropped);
    }
    if (!AppendRecord(text, SpoolSync::Now)) {
        // Takes back only the count added at 362.
        m_dropped -= first;
        return false;
    }
    m_starts.insert(m_starts.end(), starts.begin(), starts.end());
    return true;
}

bool RowSpool::Compact(uint64_t incomingBytes)
{
    // Leave a quarter free so that a long outage rewrites the file now and then, not per batch.
    const uint64_t fixed = kMagicSize + 2 * (kRecordHead + kCheckpointSize);
    // Example: limit 1000 and 100 incoming bytes give target 750, so the kept rows get 650 minus
    // the fixed overhead. When the target is too small, the full limit is used instead.
    const uint64_t target = m_limitBytes * 3 / 4;
    const uint64_t budget = target > incomingBytes + fixed         ? target - incomingBytes - fixed
                            : m_limitBytes > incomingBytes + fixed ? m_limitBytes - incomingBytes - fixed
                                                                   : 0;
    size_t drop = 0;
    // Drops the oldest undelivered rows until the bytes from the next start to the end fit the
    // budget.
    while (drop < m_starts.size() && m_size - m_starts[drop] > budget)
        ++drop;
    const uint64_t from = drop < m_starts.size() ? m_starts[drop] : m_size;

    std::string text(kMagic, kMagicSize);
    text.resize(kMagicSize + (m_size - from));
    for (uint64_t done = 0; done < m_size - from;) {
        const ssize_t got = pread(m_fd, text.data() + kMagicSize + done, m_size - from - done,
                                  static_cast<off_t>(from + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<uint64_t>(got);
    }
    // Checkpoints copied with the rows speak of old offsets; this last one is the one that counts.
    text += CheckpointRecord(kMagicSize, m_mark, m_dropped + drop);
    if (!ReplaceFile(m_path, text))
        return false;
    // The old descriptor still names the file that was replaced, so the path is opened again.
    Close();
    m_fd = open(m_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    if (drop > 0)
        platform::Trace("%s is full: the %zu oldest rows were left out", m_path.c_str(), drop);
    m_starts.erase(m_starts.begin(), m_starts.begin() + static_cast<std::ptrdiff_t>(drop));
    // Example: with from at 5000, a row that started at 5200 now starts at kMagicSize + 200.
    for (uint64_t& start : m_starts)
        start = start - from + kMagicSize;
    m_dropped += drop;
    m_size = text.size();
    return true;
}

bool RowSpool::Read(size_t max, std::vector<RowPtr>& rows, std::vector<uint64_t>& starts, uint64_t& end)
{
    rows.clear();
    starts.clear();
    const size_t count = std::min(max, m_starts.size());
    if (count == 0 || m_fd < 0)
        return count == 0;
    const uint64_t from = m_starts.front();
    // Reads one span ending where the row after the last wanted one begins; checkpoint records
    // inside it are passed over.
    const uint64_t to = count < m_starts.size() ? m_starts[count] : m_size;
    std::string text(to - from, '\0');
    for (uint64_t done = 0; done < text.size();) {
        const ssize_t got =
            pread(m_fd, text.data() + done, text.size() - done, static_cast<off_t>(from + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<uint64_t>(got);
    }
    size_t at = 0;
    end = from;
    while (rows.size() < count && text.size() - at >= kRecordHead) {
        uint32_t size = 0;
        std::memcpy(&size, text.data() + at + 1, sizeof size);
        if (text.size() - at - kRecordHead < size)
            break;
        if (text[at] == kRowRecord) {
            Row row;
            if (Decode(std::string_view(text.data() + at + kRecordHead, size), row)) {
                rows.push_back(std::make_shared<const Row>(std::move(row)));
                starts.push_back(from + at);
            } else {
                platform::Trace("%s: a damaged row was skipped", m_path.c_str());
            }
        }
        at += kRecordHead + size;
        // end also moves past damaged rows, so a checkpoint at end skips them for good.
        end = from + at;
    }
    return true;
}

bool RowSpool::Checkpoint(uint64_t offset, long mark, SpoolSync sync)
{
    // The in-memory front and mark change even when the file is closed or the append fails.
    while (!m_starts.empty() && m_starts.front() < offset)
        m_starts.pop_front();
    m_mark = mark;
    if (m_fd < 0)
        return false;
    return AppendRecord(CheckpointRecord(offset, mark, m_dropped), sync);
}

void RowSpool::Remove()
{
    Close();
    // unlink errors are ignored; the reset state makes the next Append create a fresh file.
    unlink(m_path.c_str());
    m_starts.clear();
    m_mark = -1;
    m_dropped = 0;
    m_size = 0;
}

} // namespace components
