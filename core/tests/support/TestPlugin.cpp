// A plug-in for tests, built as Monitors/TestMonitor.dll (type 1) and Tasks/TestTask.dll (type 2).
// PerformJob plays its "Results" script one character per call, cycling: T true, F false,
// E error, X throws. Each call is written to the history (computer: the object's Name, source
// "TestPlugin", description: the character played), so tests see what ran and in which order.
// Built once more without the entry point (NoEntry.dll).
#include "core/HistoryThread.h"
#include "core/ObjectInterface.h"

#include <stdexcept>

namespace {

class TestObject : public CPellionObjectInterface
{
public:
    TestObject() : CPellionObjectInterface("Test object", static_cast<ENUM_OBJECT_TYPE>(TEST_PLUGIN_TYPE))
    {
        CProperties& bag = *GetProperties();
        bag.AddProperty("Results", "Script of results", std::string("T"));
        bag.SetProperty("DllName", std::string(TEST_PLUGIN_DLL));
    }

    ENUM_JOB_STATUS PerformJob() override
    {
        CProperties& bag = *GetProperties();
        std::string script = bag.GetStringValue("Results");
        char step = script.empty() ? 'T' : script[m_calls++ % script.size()];
        iHistory.AddHistoryEvent(2, bag.GetStringValue("Name"), "TestPlugin", script, std::string(1, step));
        switch (step) {
        case 'F':
            return JOB_STATUS_FALSE;
        case 'E':
            return JOB_STATUS_ERROR;
        case 'X':
            throw std::runtime_error("scripted failure");
        }
        return JOB_STATUS_TRUE;
    }

private:
    std::size_t m_calls = 0;
};

} // namespace

#ifndef TEST_PLUGIN_NO_ENTRY
extern "C" __attribute__((visibility("default"))) CPellionObjectInterface* GetObjectInterface()
{
    return new TestObject();
}
#endif
