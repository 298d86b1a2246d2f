#pragma once

#include "PluginObject.h"

// The process monitor: true when a process of the name ProcessName runs on this computer.
class CProcess : public plugin::PluginObject
{
public:
    CProcess();

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;
};
