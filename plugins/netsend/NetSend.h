#pragma once

#include "PluginObject.h"

// The net-send alert task: writes Message to the terminals of a user logged on to this computer
// (DestinationType 1) or of every user of this computer (DestinationType 0 naming this
// computer). Other computers cannot be reached this way: that is an error result.
class CNetSend : public plugin::PluginObject
{
public:
    CNetSend();

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;
};
