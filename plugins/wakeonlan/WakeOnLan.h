#pragma once

#include "core/ObjectInterface.h"

// The Wake-on-LAN task: broadcasts a wake-up packet for the network card named by MACAddress and
// writes one history event for every run.
class CWakeOnLAN : public CPellionObjectInterface
{
public:
    CWakeOnLAN();
    ~CWakeOnLAN() override;

    std::string DefineProperties() override;
    // Never throws; every failure is JOB_STATUS_ERROR with one history event.
    ENUM_JOB_STATUS PerformJob() override;

private:
    ENUM_JOB_STATUS Run();
};
