// A trivial plug-in for the tree benchmark: a monitor object or task whose check always succeeds.
#include "core/ObjectInterface.h"

namespace {

class BenchObject : public CPellionObjectInterface
{
public:
    BenchObject() : CPellionObjectInterface("Bench object", static_cast<ENUM_OBJECT_TYPE>(BENCH_PLUGIN_TYPE))
    {
        GetProperties()->SetProperty("DllName", std::string(BENCH_PLUGIN_DLL));
        GetProperties()->AddProperty("Target", "What the object looks at", std::string("localhost"));
    }
    ENUM_JOB_STATUS PerformJob() override { return JOB_STATUS_TRUE; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) CPellionObjectInterface* GetObjectInterface()
{
    return new BenchObject();
}
