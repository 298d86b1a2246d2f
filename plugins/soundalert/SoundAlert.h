#pragma once

#include "PluginObject.h"

// The sound alert task: plays the sound file ResourceName on this computer.
class CSoundAlert : public plugin::PluginObject
{
public:
    CSoundAlert();

protected:
    plugin::Outcome Run() override;
    std::string HistorySubject() override;

private:
    // The file to play: empty means the installation's sample; a path that does not exist as
    // written is tried with backslashes read as folder separators (the console writes them).
    std::string SoundFile();
};
