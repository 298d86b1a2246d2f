/*
 * Returns gethostname's name cut at its first dot, or an empty string when gethostname fails.
 */
#include "platform/ComputerName.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string GetComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string host(name);
    return host.substr(0, host.find('.'));
}

} // namespace platform
