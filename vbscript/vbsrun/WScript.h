#pragma once

#include "automation/Unknown.h"

#include <string>
#include <vector>

namespace vbsrun {

// The WScript object of a script run from the command line: Echo, Quit, Arguments, ScriptName,
// ScriptFullName.
class WScript;

struct WScriptState
{
    std::string scriptName;
    std::string scriptFullName;
    std::vector<std::string> arguments;
    int exitCode = 0;
    bool quit = false;
    // Stops the engine (Quit).
    void (*stop)(void* context) = nullptr;
    void* stopContext = nullptr;
};

automation::IDispatch* CreateWScript(WScriptState* state);

} // namespace vbsrun
