#pragma once

#include <map>
#include <shared_mutex>
#include <string>

// File extension (".gif", leading dot included, lower case) to MIME type. One process-wide table,
// read by every worker and extended only by the master at start.
class CContentTypeTable
{
public:
    CContentTypeTable();

    void SetContentType(const std::string& extension, const std::string& type);
    // "text/html" for an extension the table does not know.
    std::string GetContentType(const std::string& extension) const;

private:
    mutable std::shared_mutex m_lock;
    std::map<std::string, std::string> m_types;
};

extern CContentTypeTable ContentTypeTable;
