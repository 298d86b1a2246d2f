// The cache is shared by the worker threads: m_lock guards the map; a StaticFile is never
// changed once put, so a worker uses the one it found without the lock.
#include "StaticFiles.h"

#include "HttpText.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds the place of a formatted time, so that a time of the same length can be copied over it in
// place.
constexpr std::string_view kTimePlaceholder = "Thu, 01 Jan 1970 00:00:00";

} // namespace

std::string StaticHeader(int status, const std::string& contentType, long size, size_t& dateAt,
                         size_t& lastModifiedAt)
{
    std::string header = "HTTP/1.0 " + std::to_string(status) + " " + http::StatusText(status) +
                         "\r\n"
                         "Accept-Ranges: none\r\n"
                         "cache-control: no-cache\r\n"
                         "Pragma: no-cache\r\n"
                         "Date: ";
    // dateAt and lastModifiedAt are the offsets of the two placeholders, kept with a cached header
    // so each response only patches the times. Both fields receive the current time.
    dateAt = header.size();
    header += kTimePlaceholder;
    header += " GMT\r\nLast-Modified: ";
    lastModifiedAt = header.size();
    header += kTimePlaceholder;
    header +=
        " GMT\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    return header;
}

void FillStaticHeaderTime(std::string& header, size_t dateAt, size_t lastModifiedAt)
{
    // Formatted once a second per thread.
    thread_local std::time_t second = -1;
    thread_local std::string text;
    std::time_t now = std::time(nullptr);
    if (now != second) {
        text = http::FormatHttpTime(now);
        second = now;
    }
    // A replace of a different length moves the text after it, so lastModifiedAt, the later
    // offset, is replaced first to keep dateAt valid.
    if (text.size() != kTimePlaceholder.size()) { // a year past 9999
        header.replace(lastModifiedAt, kTimePlaceholder.size(), text);
        header.replace(dateAt, kTimePlaceholder.size(), text);
        return;
    }
    std::memcpy(header.data() + dateAt, text.data(), text.size());
    std::memcpy(header.data() + lastModifiedAt, text.data(), text.size());
}

std::shared_ptr<const StaticFile> StaticFileCache::Find(const std::string& requestPath) const
{
    // The shared_ptr copy keeps the file alive for the caller even if Put, Drop or Clear removes
    // it from the map afterwards.
    std::shared_lock guard(m_lock);
    auto it = m_files.find(requestPath);
    return it == m_files.end() ? nullptr : it->second;
}

void StaticFileCache::Put(const std::string& requestPath, std::shared_ptr<const StaticFile> file)
{
    std::unique_lock guard(m_lock);
    // Bounded: a full cache starts over rather than tracking use; a web root's files refill it.
    if (m_files.size() >= kCapacity && !m_files.count(requestPath))
        m_files.clear();
    m_files[requestPath] = std::move(file);
}

bool StaticFileCache::OpenKnown(const std::string& requestPath, const std::string& resource,
                                std::string& header, int& fd, long& size)
{
    std::shared_ptr<const StaticFile> known = Find(requestPath);
    if (!known || known->resource != resource)
        return false;
    // The file is reopened and its stamp compared with the cached one. A changed stamp, or a
    // failed open or fstat, closes the descriptor, sets fd to -1 and drops the entry.
    fd = open(known->stamp.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !(FileStamp::Of(known->stamp.path, info) == known->stamp)) {
        if (fd >= 0)
            close(fd);
        fd = -1;
        Drop(requestPath, known.get());
        return false;
    }
    header = known->header;
    FillStaticHeaderTime(header, known->dateAt, known->lastModifiedAt);
    // The size comes from fstat of the open file, not from the cache.
    size = info.st_size;
    return true;
}

void StaticFileCache::Drop(const std::string& requestPath, const StaticFile* stale)
{
    std::unique_lock guard(m_lock);
    auto it = m_files.find(requestPath);
    // The entry is erased only while the map still holds the one found stale, so a newer one put
    // by another thread meanwhile stays.
    if (it != m_files.end() && it->second.get() == stale)
        m_files.erase(it);
}

void StaticFileCache::Clear()
{
    std::unique_lock guard(m_lock);
    m_files.clear();
}
