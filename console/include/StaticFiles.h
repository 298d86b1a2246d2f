#pragma once

#include "FileStamp.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

// A file of the web root as an earlier answer found it: the path it was opened by, what it was
// (checked against the file opened for each later answer) and the answer's header block, whose
// two time fields are filled in per answer.
struct StaticFile
{
    FileStamp stamp;
    std::string resource; // of the request: the content type in the header comes from it
    std::string header;
    size_t dateAt = 0;
    size_t lastModifiedAt = 0;
};

// The header block of a static answer, with room for the time at dateAt and lastModifiedAt.
std::string StaticHeader(int status, const std::string& contentType, long size, size_t& dateAt,
                         size_t& lastModifiedAt);
// Writes the current time into a header made by StaticHeader.
void FillStaticHeaderTime(std::string& header, size_t dateAt, size_t lastModifiedAt);

// The static files answered so far, by request path; shared by every worker (its own lock).
class StaticFileCache
{
public:
    static constexpr size_t kCapacity = 4096;

    std::shared_ptr<const StaticFile> Find(const std::string& requestPath) const;
    void Put(const std::string& requestPath, std::shared_ptr<const StaticFile> file);
    // The answer to a request for a file put here before, while the file at its path is still the
    // one found then: its header block with this second's times, and the file opened (the caller
    // closes fd). False otherwise, and a stale entry is forgotten.
    bool OpenKnown(const std::string& requestPath, const std::string& resource, std::string& header, int& fd,
                   long& size);
    // Forgets the file unless another answer has already put a newer one in its place.
    void Drop(const std::string& requestPath, const StaticFile* stale);
    // Forgets every file (the root may have changed).
    void Clear();

private:
    mutable std::shared_mutex m_lock;
    std::unordered_map<std::string, std::shared_ptr<const StaticFile>> m_files;
};
