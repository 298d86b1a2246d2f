#pragma once

// What a task can say about the alert it runs for: the monitor, its computer, the result before and
// now, since when the result holds, a message (the monitor's description) and whether this run is
// a recovery. The
// monitor puts them in place on its own thread for the run of a task group; a task reads them
// during its PerformJob and puts them in its text through placeholders (%Monitor%, ...) or, for a
// program, in its environment.

#include "core/CoreApi.h"

#include <span>
#include <string>

namespace core {

struct AlertValues
{
    std::string monitor;
    std::string computer;
    std::string oldResult; // "TRUE", "FALSE", "ERROR", or empty for the first check
    std::string newResult;
    std::string since; // local time the new result started, "YYYY-MM-DD hh:mm:ss"
    std::string message;
    std::string recovery; // "true" for the True group's first run after FALSE or ERROR, else "false"
};

// One value as a text template and a program's environment name it.
struct AlertField
{
    const char* placeholder; // with its percent signs
    const char* environment;
    std::string AlertValues::*member;
};

PELLION_CORE_API std::span<const AlertField> AlertFields();

// The values of the task group running on this thread; null outside such a run.
PELLION_CORE_API const AlertValues* CurrentAlert();

// Puts values in place for this thread while it lives.
class PELLION_CORE_API AlertScope
{
public:
    explicit AlertScope(const AlertValues& values);
    ~AlertScope();
    AlertScope(const AlertScope&) = delete;
    AlertScope& operator=(const AlertScope&) = delete;

private:
    const AlertValues* m_previous;
};

// How a text receives a value: as it is, or inside a JSON string.
enum class TextEscape
{
    None,
    Json,
};

// The text with every known placeholder replaced by the current values (empty outside a run);
// other percent signs stay as they are.
PELLION_CORE_API std::string ExpandAlertText(const std::string& text, TextEscape escape);

// "TRUE", "FALSE", "ERROR"; "" for a value that is none of the three.
PELLION_CORE_API const char* JobStatusText(int status);
// As JobStatusText, but a value that is none of the three reads "ERROR": for the places that must
// show a result word, such as the status pages and the metrics' labels.
PELLION_CORE_API const char* JobStatusWord(int status);

} // namespace core
