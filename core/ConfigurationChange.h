#pragma once

// How the owner of the configuration learns of a change made outside its own operations: a change
// that a busy group refused is applied later on the monitor's own thread, and must be saved too.

#include "core/CoreApi.h"

#include <functional>

namespace core {

// The function called after such a change; empty for none. Thread-safe.
PELLION_CORE_API void SetConfigurationChangeHandler(std::function<void()> handler);
PELLION_CORE_API void NoteConfigurationChange();

} // namespace core
