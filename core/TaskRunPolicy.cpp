#include "core/TaskRunPolicy.h"

#include <algorithm>

namespace core {

namespace {

constexpr int kError = 0;
constexpr int kFalse = 1;
constexpr int kTrue = 2;

} // namespace

RunPolicy NewMonitorRunPolicy()
{
    RunPolicy policy;
    policy.byResult[kError] = {RunMode::OnChange, 60};
    policy.byResult[kFalse] = {RunMode::OnChange, 60};
    policy.byResult[kTrue] = {RunMode::OnChange, 0};
    return policy;
}

RunDecision TaskRunState::OnCheck(const RunPolicy& policy, int result, std::time_t now, bool inMaintenance)
{
    if (result < kError || result > kTrue)
        return {};
    if (result != m_last) {
        m_last = result;
        m_since = now;
        if (m_ack.Active() && m_ack.result != result)
            m_ack = Acknowledgement();
    }
    RunDecision decision;
    decision.since = m_since;
    decision.oldResult = m_told;
    if (inMaintenance)
        return decision;

    const GroupRunPolicy& group = policy.byResult[result];
    const bool acknowledged = m_ack.Active() && m_ack.result == result;
    switch (group.mode) {
    case RunMode::EveryCheck:
        decision.run = !acknowledged;
        break;
    case RunMode::OnChange:
        if (result != m_told) {
            // The first check (nothing told yet) tells its result too, so a new monitor's tasks
            // show it works; a problem acknowledged before a restart stays quiet.
            decision.run = !acknowledged;
        } else {
            // Repeats count from the last run, or from the start of a result that was not told.
            decision.run = !acknowledged && group.repeatMinutes > 0 &&
                           now - std::max(m_lastRun, m_since) >= group.repeatMinutes * 60;
        }
        decision.recovery = decision.run && result == kTrue && (m_told == kFalse || m_told == kError);
        break;
    }
    if (decision.run)
        m_lastRun = now;
    m_told = result;
    return decision;
}

void TaskRunState::OnGroupChanged(int result)
{
    if (m_told == result)
        m_told = -1;
}

bool TaskRunState::Acknowledge(const std::string& by, const std::string& comment, std::time_t now)
{
    if (m_last != kFalse && m_last != kError)
        return false;
    m_ack = Acknowledgement{m_last, by, comment, now};
    return true;
}

} // namespace core
