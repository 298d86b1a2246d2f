#pragma once

// When a monitor's task groups run. Each result's group runs on every check (what stored monitors
// do) or on a change of the result, then again every so many minutes while the result stays.
// A FALSE or ERROR result can be acknowledged: its repeats stop until the result changes. During
// maintenance checks go on, but no group runs and nothing counts as told; the first check after
// the window runs the group once if the result is not what the tasks were last told.

#include "core/CoreApi.h"

#include <ctime>
#include <optional>
#include <string>

namespace core {

enum class RunMode
{
    EveryCheck,
    OnChange,
};

struct GroupRunPolicy
{
    RunMode mode = RunMode::EveryCheck;
    long repeatMinutes = 0; // with OnChange; 0: no repeats

    bool operator==(const GroupRunPolicy&) const = default;
};

// Indexed by the result whose group it governs: 0 ERROR, 1 FALSE, 2 TRUE.
struct RunPolicy
{
    GroupRunPolicy byResult[3];
};

// What new monitors get: on change, TRUE without repeats, FALSE and ERROR every 60 minutes.
PELLION_CORE_API RunPolicy NewMonitorRunPolicy();

struct Acknowledgement
{
    int result = -1; // the result acknowledged; -1 none
    std::string by;
    std::string comment;
    std::time_t at = 0;

    bool Active() const { return result >= 0; }
};

struct RunDecision
{
    bool run = false;
    bool recovery = false; // the TRUE group after FALSE or ERROR, with OnChange
    int oldResult = -1;    // the result the tasks were last told; -1 none
    std::time_t since = 0; // when the current result began
};

// The state behind the decisions of one monitor; used on the monitor's thread, except for the
// acknowledgement, which its owner guards.
class PELLION_CORE_API TaskRunState
{
public:
    RunDecision OnCheck(const RunPolicy& policy, int result, std::time_t now, bool inMaintenance);

    // The group of a result gained or lost a task: if that result is what the tasks were last
    // told, the next check tells it again, so a task added to it runs once.
    void OnGroupChanged(int result);

    // FALSE unless the last result is FALSE or ERROR.
    bool Acknowledge(const std::string& by, const std::string& comment, std::time_t now);
    const Acknowledgement& GetAcknowledgement() const { return m_ack; }
    // A stored acknowledgement; it holds while checks keep giving its result.
    void RestoreAcknowledgement(const Acknowledgement& ack) { m_ack = ack; }

    int LastResult() const { return m_last; }
    std::time_t Since() const { return m_since; }

private:
    int m_last = -1;
    std::time_t m_since = 0;
    int m_told = -1;
    std::time_t m_lastRun = 0;
    Acknowledgement m_ack;
};

} // namespace core
