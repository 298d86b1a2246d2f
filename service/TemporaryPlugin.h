#pragma once

// Loads a plug-in file, asks its entry point for one object, hands the object to `use`, then
// destroys the object through its own code and unloads the file. The monitors' own plug-in
// references (the core's loader) are not touched.

#include "core/ObjectInterface.h"

#include <functional>
#include <string>

namespace service {

// FALSE when the file does not load, lacks the entry point, makes no object or throws.
bool UseTemporaryPlugin(const std::string& path, const std::function<void(CPellionObjectInterface&)>& use);

// A file name without any folder part, as plug-in names are.
bool IsPlainFileName(const std::string& name);

} // namespace service
