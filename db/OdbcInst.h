#pragma once

#include <string>

namespace db {

// The text of odbcinst.ini mapping the system's three driver names to this machine's drivers.
const std::string& OdbcInstIniText();

// Writes that text as odbcinst.ini into folder.
bool WriteOdbcInstIni(const std::string& folder);

enum class ExistingSetting
{
    Keep,
    Replace,
};

// Points unixODBC at the odbcinst.ini in folder (ODBCSYSINI). With Keep, a setting the environment
// already has wins. Call before the first connection of the process.
void UseOdbcInstFolder(const std::string& folder, ExistingSetting existing);

} // namespace db
