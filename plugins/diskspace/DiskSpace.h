#pragma once

#include "PluginObject.h"

// The disk space monitor: true when the free space of the file system that holds Path is below
// Threshold, in percent of its size or in MB or GB.
class CDiskSpace : public plugin::PluginObject
{
public:
    CDiskSpace();

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;
};
