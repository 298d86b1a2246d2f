#include "common/RowSpool.h"

#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace components {

namespace {

constexpr char kMagic[] = "PELLION-ROWS-1\n";
constexpr size_t kMagicSize = sizeof kMagic - 1;

enum Tag : uint8_t
{
    kNull,
    kNumber,
    kText,
    kTime,
};

template <class T> void Put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T> bool Get(std::string_view& in, T& value)
{
    if (in.size() < sizeof value)
        return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
}

std::string Encode(const Row& row)
{
    std::string out;
    Put<int64_t>(out, row.time.time_since_epoch().count());
    Put<uint32_t>(out, static_cast<uint32_t>(row.values.size()));
    for (const db::Value& value : row.values) {
        if (const int* number = std::get_if<int>(&value)) {
            Put<uint8_t>(out, kNumber);
            Put<int32_t>(out, *number);
        } else if (std::holds_alternative<std::string>(value) || std::holds_alternative<std::string_view>(value)) {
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
            row.values.emplace_back(db::Timestamp{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]});
            break;
        }
        default:
            return false;
        }
    }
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

} // namespace

bool LoadSpool(const std::string& path, SpooledRows& spooled)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string_view in(text);
    if (in.substr(0, kMagicSize) != std::string_view(kMagic, kMagicSize))
        return false;
    in.remove_prefix(kMagicSize);
    int64_t mark = -1;
    if (!Get(in, spooled.dropped) || !Get(in, mark))
        return false;
    spooled.mark = static_cast<long>(mark);
    uint32_t size = 0;
    while (Get(in, size) && in.size() >= size) {
        Row row;
        if (!Decode(in.substr(0, size), row))
            break;
        spooled.rows.push_back(std::make_shared<const Row>(std::move(row)));
        in.remove_prefix(size);
    }
    return true;
}

bool StoreSpool(const std::string& path, SpooledRows& spooled, uint64_t limitBytes)
{
    // The newest rows that fit, counted from the end.
    std::vector<std::string> records;
    uint64_t bytes = 0;
    size_t kept = 0;
    for (auto row = spooled.rows.rbegin(); row != spooled.rows.rend(); ++row, ++kept) {
        std::string record = Encode(**row);
        if (bytes + record.size() + sizeof(uint32_t) > limitBytes)
            break;
        bytes += record.size() + sizeof(uint32_t);
        records.push_back(std::move(record));
    }
    const size_t left = spooled.rows.size() - kept;
    spooled.dropped += left;
    if (left > 0)
        spooled.mark = -1; // the rows the mark speaks for are gone

    std::string text(kMagic, kMagicSize);
    Put<uint64_t>(text, spooled.dropped);
    Put<int64_t>(text, spooled.mark);
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        Put<uint32_t>(text, static_cast<uint32_t>(record->size()));
        text += *record;
    }
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int directory = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

void RemoveSpool(const std::string& path)
{
    unlink(path.c_str());
}

} // namespace components
