#pragma once

#include "PluginObject.h"

// The run-program task: starts Program with Arguments (a list, no shell) and the alert's values in
// its environment; the exit status is the result, the start of its output goes into the history.
class CRunProgram : public plugin::PluginObject
{
public:
    CRunProgram();

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;
};
