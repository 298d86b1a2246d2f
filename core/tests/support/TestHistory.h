#pragma once

// The test history component records every event in memory; tests read them back through its extra
// export "TestHistoryTakeEvents" (the library is the one the binding loaded: same path, same copy).

#include <string>
#include <vector>

struct RecordedHistoryEvent
{
    short type = -1;
    std::string computer;
    std::string source;
    std::string keywords;
    std::string description;
};

extern "C" {
using PfnTestHistoryTakeEvents = void (*)(std::vector<RecordedHistoryEvent>& events);
}
