#pragma once

// What every database row writer of the process shares, set from the service's settings: the name
// of the site its rows carry (several services can share one database) and the size limit of the
// files that keep rows while a database is away. Here, in the one library every module shares, so
// that components loaded by path see the values the service set.

#include <cstdint>
#include <string>

namespace platform {

// The computer's name until one is set; an empty name sets it back to that.
std::string GetSiteName();
void SetSiteName(const std::string& name);

inline constexpr uint64_t kDefaultRowSpoolLimit = uint64_t(100) << 20;
uint64_t GetRowSpoolLimit();
// 0 sets the default back.
void SetRowSpoolLimit(uint64_t bytes);

} // namespace platform
