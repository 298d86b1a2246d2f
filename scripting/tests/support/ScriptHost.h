#pragma once

// Runs VBScript the way a console page runs: the engine sees every published scripting object by
// its script name, created once per host as the console creates them, plus "Out" for the text the
// test checks. Script errors are written into that text, as the console writes them into a page.

#include "platform/Types.h"

#include <optional>
#include <string>
#include <string_view>

class ScriptHost
{
public:
    ScriptHost();
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // What the script wrote through Out.Write / Out.Line, and "ERROR: <description>" for a script
    // error. With rights, the script runs for a console user with those rights.
    std::string Run(std::string_view script, std::optional<LONG> rights = std::nullopt);

    // The value of one expression as text, or "ERR: <description>" when evaluating it fails.
    std::string Eval(std::string_view expression, std::optional<LONG> rights = std::nullopt);

private:
    struct Objects;
    Objects* m_objects;
};
