#pragma once

// What every monitor and task plug-in of this system shares: its identity in the bag, its own
// property table, the disabled check, the history events of a run and the promise that no
// exception leaves PerformJob.
//
// History: a task writes one event for every run (information on success, error on failure). A
// monitor item writes an event only when its result changes, or an error its reason (error, warning
// for false, information for true), so a monitor firing every few seconds does not fill the history; its
// monitor keeps the last result of every check for the console. A disabled object writes a warning. StatusMsg
// keeps the last run's text for the console.

#include "PropertyTable.h"
#include "core/ObjectInterface.h"

#include <optional>
#include <span>
#include <string>

namespace plugin {

struct Identity
{
    const char* displayName; // given to the base constructor
    ENUM_OBJECT_TYPE type;
    const char* name;
    const char* shortName; // the type the plug-in catalogue lists
    const char* description;
    const char* dllName;
    const char* plpName;    // the console page that edits objects of this kind
    const char* keywordTag; // last field of the history keywords
};

// What one run found: the job status and the text the history and StatusMsg receive.
struct Outcome
{
    ENUM_JOB_STATUS status;
    std::string text;
    // How long the checked computer took to answer; negative when it did not answer.
    double milliseconds = -1;
};

inline Outcome True(std::string text)
{
    return {JOB_STATUS_TRUE, std::move(text)};
}
inline Outcome False(std::string text)
{
    return {JOB_STATUS_FALSE, std::move(text)};
}
inline Outcome Error(std::string text)
{
    return {JOB_STATUS_ERROR, std::move(text)};
}
// The outcome with the answer's time, which goes to the response-time samples.
inline Outcome Timed(Outcome outcome, double milliseconds)
{
    outcome.milliseconds = milliseconds;
    return outcome;
}

inline constexpr short kHistoryError = 0;
inline constexpr short kHistoryWarning = 1;
inline constexpr short kHistoryInformation = 2;
inline constexpr const char* kDisabledText = "Object was notified, but it is disabled!";

class PluginObject : public CPellionObjectInterface
{
public:
    std::string DefineProperties() override;
    // Never throws: an escaped exception is an error result with its own history event.
    ENUM_JOB_STATUS PerformJob() final;

protected:
    PluginObject(const Identity& identity, std::span<const PropertySpec> properties);

    // One run, with the object enabled.
    virtual Outcome Run() = 0;
    // The computer and the subject (second keyword) the history events of a run name.
    virtual std::string HistoryComputer();
    virtual std::string HistorySubject() = 0;

    CProperties& Bag() { return *GetProperties(); }

private:
    void WriteHistory(short type, const std::string& description);
    ENUM_JOB_STATUS Finish(const Outcome& outcome);

    const Identity& m_identity;
    std::string m_propertyList;
    std::optional<ENUM_JOB_STATUS> m_lastStatus;
    std::string m_lastText;
};

// The text a property holds with blanks trimmed from both ends.
std::string Trimmed(const std::string& text);

} // namespace plugin

// Defines the exported, undecorated entry point that makes one object of the class.
#define PELLION_PLUGIN_ENTRY(Class)                                                                          \
    extern "C" __attribute__((visibility("default"))) CPellionObjectInterface* GetObjectInterface()          \
    {                                                                                                        \
        try {                                                                                                \
            return new Class();                                                                              \
        } catch (...) {                                                                                      \
            return nullptr;                                                                                  \
        }                                                                                                    \
    }
