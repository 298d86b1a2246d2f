#pragma once

#include "PluginObject.h"

// The ping monitor: true when the computer HostName answers an ICMP echo request within TimeOut.
class CPing : public plugin::PluginObject
{
public:
    CPing();

protected:
    plugin::Outcome Run() override;
    std::string HistoryComputer() override;
    std::string HistorySubject() override;
};
