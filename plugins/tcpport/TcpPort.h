#pragma once

#include "PluginObject.h"

// The TCP port monitor: true when HostName accepts a connection on Port within TimeOut.
class CTcpPort : public plugin::PluginObject
{
public:
    CTcpPort();

protected:
    plugin::Outcome Run() override;
    std::string HistoryComputer() override;
    std::string HistorySubject() override;
};
