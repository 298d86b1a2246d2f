// A task plug-in with one property of each type, built as Tasks/PellionSoundAlert.dll: the file name
// for which a new task gets the installation's sample sound. It lists its properties explicitly
// and overrides DefineProperties, which the scripting objects must not consult.
#include "core/ObjectInterface.h"

namespace {

class SoundAlert : public CPellionObjectInterface
{
public:
    SoundAlert() : CPellionObjectInterface("Sound alert", OBJECT_TYPE_TASK)
    {
        CProperties& bag = *GetProperties();
        bag.AddStringProperty("ResourceName", "The sound to play", "beep.wav");
        bag.AddLongProperty("Volume", "Loudness from 0 to 10", 5);
        bag.AddDoubleProperty("Gain", "Amplification", 0.5);
        bag.AddBoolProperty("Repeat", "Play until stopped", 1);
        bag.SetStringProperty("DllName", SOUND_ALERT_DLL);
        bag.SetStringProperty("ShortName", "Sound");
        bag.SetStringProperty("Name", "Sound alert");
        bag.SetPropertyList("Name,ResourceName,Volume");
    }

    std::string DefineProperties() override { return "OVERRIDE"; }
    ENUM_JOB_STATUS PerformJob() override { return JOB_STATUS_TRUE; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) CPellionObjectInterface* GetObjectInterface()
{
    return new SoundAlert();
}
