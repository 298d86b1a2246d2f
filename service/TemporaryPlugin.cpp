/*
 * Loads a shared library for a single use, hands the object from its entry point to a callback,
 * and checks plug-in file names.
 */
#include "service/TemporaryPlugin.h"

#include "platform/Library.h"

namespace service {

bool UseTemporaryPlugin(const std::string& path, const std::function<void(CPellionObjectInterface&)>& use)
{
    platform::LibraryHandle library = platform::LoadLibrary(path);
    if (!library)
        return false;
    bool used = false;
    if (auto entry = platform::GetProcAddressAs<PfnGetObjectInterface>(library, kGetObjectInterfaceName)) {
        try {
            if (CPellionObjectInterface* object = entry()) {
                try {
                    use(*object);
                    used = true;
                } catch (...) {
                }
                // Deleted even when use threw, and before FreeLibrary below, since the object's
                // destructor code lives in the library.
                delete object;
            }
        } catch (...) {
            // Plug-in code must not take the caller down with it.
            used = false;
        }
    }
    platform::FreeLibrary(library);
    return used;
}

bool IsPlainFileName(const std::string& name)
{
    // Rejects empty names, "." and "..", and any name with a slash or backslash, such as
    // "../x.so".
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace service
