/*
 * Supplies the odbcinst.ini driver-mapping text, writes it into a folder, and sets ODBCSYSINI to
 * that folder while holding a mutex.
 */
#include "db/OdbcInst.h"

#include "db/OdbcInstText.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace db {

const std::string& OdbcInstIniText()
{
    static const std::string text(kOdbcInstIniText);
    return text;
}

bool WriteOdbcInstIni(const std::string& folder)
{
    std::ofstream file(folder + "/odbcinst.ini", std::ios::trunc);
    file << OdbcInstIniText();
    file.close();
    // close() flushes before the check, so a failed write is reported as well as a file that could
    // not be opened.
    return !file.fail();
}

void UseOdbcInstFolder(const std::string& folder, ExistingSetting existing)
{
    // The environment is process-wide; changes are made one at a time.
    static std::mutex lock;
    std::lock_guard guard(lock);
    setenv("ODBCSYSINI", folder.c_str(), existing == ExistingSetting::Replace ? 1 : 0);
}

} // namespace db
