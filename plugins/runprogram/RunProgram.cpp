/*
 * The run-program task reads Program, Arguments and TimeLimit and rejects any bad setting before
 * anything is started. It then builds a ProgramRun with a fixed environment that carries the
 * alert's values, and runs it through RunProgram. Each outcome of the run becomes one result text:
 * start failure, time limit, signal and non-zero exit are errors, and exit 0 is success. The
 * trimmed start of the program's output is appended to that text.
 */
#include "RunProgram.h"

#include "ArgumentList.h"
#include "ChildProcess.h"
#include "core/AlertValues.h"

namespace {

constexpr plugin::Identity kIdentity{
    "Run Program",           OBJECT_TYPE_TASK, "Run Program Task", "RunProgram", "Pellion Pro - Run Program",
    "PellionRunProgram.dll", "task.plp",       "Run Program Task",
};

// In seconds. It matches the 1 to 3600 range named in the property text and in the error message.
constexpr LONG kMaxTimeLimit = 3600;
// Bytes of output kept. The test expects exactly 1000 'x' characters before " [output cut]".
constexpr std::size_t kOutputLimit = 1000;

// These names are the ones Run and HistorySubject read back from the property bag. TimeLimit
// defaults to 30.
constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("Program",
                         "The full path of the program, e.g. /usr/local/bin/alert (no shell runs it)"),
    plugin::TextProperty("Arguments",
                         "Its arguments as a list, e.g. [\"--to\", \"ops team\"]; each text is one "
                         "argument as written. The alert's values are in the environment: "
                         "PELLION_MONITOR, PELLION_COMPUTER, PELLION_OLD_RESULT, PELLION_NEW_RESULT, "
                         "PELLION_SINCE, PELLION_MESSAGE, PELLION_RECOVERY"),
    plugin::LongProperty("TimeLimit",
                         "How long the program may run, in seconds (1 to 3600); then it is stopped", 30),
    plugin::TextProperty("ComputerName", "The computer the alert is about (names it in the history)"),
};

// The program gets a plain environment of its own: nothing of the service's, the alert's values.
std::vector<std::string> Environment()
{
    // A fixed PATH and LANG come first, then one NAME=value entry for each AlertFields entry.
    std::vector<std::string> environment{"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    const core::AlertValues* values = core::CurrentAlert();
    for (const core::AlertField& field : core::AlertFields()) {
        // Reads the field through its pointer to member. With no current alert, the variable is
        // still set but with an empty value.
        std::string value = values ? values->*(field.member) : std::string();
        environment.push_back(std::string(field.environment) + "=" + value);
    }
    return environment;
}

std::string Output(const runprogram::ProgramResult& result)
{
    // Output that is blank after trimming adds nothing. Otherwise it adds ": text", plus " [output
    // cut]" when bytes were dropped.
    std::string text = plugin::Trimmed(result.output);
    if (text.empty())
        return std::string();
    return ": " + text + (result.outputCut ? " [output cut]" : "");
}

} // namespace

// Hands the identity and property tables to PluginObject, which Bag() then reads from.
CRunProgram::CRunProgram() : PluginObject(kIdentity, kProperties) {}

std::string CRunProgram::HistorySubject()
{
    return plugin::Trimmed(Bag().GetStringValue("Program"));
}

plugin::Outcome CRunProgram::Run()
{
    CProperties& bag = Bag();
    const std::string program = plugin::Trimmed(bag.GetStringValue("Program"));
    const LONG limit = bag.GetLongValue("TimeLimit");
    // The order is program empty, program unsafe, arguments malformed, limit out of range. The
    // first failure is the result and nothing is run.
    if (program.empty())
        return plugin::Error("Program is empty: give the full path of the program to run.");
    if (const std::string why = runprogram::CheckProgram(program); !why.empty())
        return plugin::Error("Program '" + program + "' " + why + ".");
    std::string reason;
    const auto arguments = runprogram::ParseArguments(bag.GetStringValue("Arguments"), reason);
    if (!arguments)
        return plugin::Error("Arguments: " + reason + ".");
    if (limit < 1 || limit > kMaxTimeLimit)
        return plugin::Error("TimeLimit " + std::to_string(limit) +
                             " is out of range: give seconds from 1 to 3600.");

    runprogram::ProgramRun run;
    run.path = program;
    run.arguments = *arguments;
    run.environment = Environment();
    run.timeLimit = std::chrono::seconds(limit);
    run.outputLimit = kOutputLimit;
    // Blocks until the program ends or its time limit kills it.
    const runprogram::ProgramResult result = runprogram::RunProgram(run);
    // The result is tested in this order, so a timed-out run reports the timeout and not the
    // status from the kill.
    if (!result.started)
        return plugin::Error(program + " could not be started: " + result.error + ".");
    if (result.timedOut)
        return plugin::Error(program + " did not end within " + std::to_string(limit) + " s and was stopped" +
                             Output(result));
    if (result.signal != 0)
        return plugin::Error(program + " was ended by signal " + std::to_string(result.signal) +
                             Output(result));
    if (result.exitStatus != 0)
        return plugin::Error(program + " exited with status " + std::to_string(result.exitStatus) +
                             Output(result));
    return plugin::True(program + " exited with status 0" + Output(result));
}

PELLION_PLUGIN_ENTRY(CRunProgram)
