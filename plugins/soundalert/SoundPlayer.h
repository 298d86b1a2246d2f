#pragma once

// Plays a sound file with the first sound player of this computer that can: the players are
// looked up in PATH and started with an argument vector (never through a shell), one after the
// other until one plays the file.

#include <string>
#include <vector>

namespace sound {

struct Player
{
    const char* program;
    std::vector<const char*> options; // before the file
};

// paplay (PulseAudio or PipeWire), pw-play (PipeWire), aplay (ALSA).
const std::vector<Player>& KnownPlayers();

// The full path of a program in PATH, or empty.
std::string FindInPath(const std::string& program);

struct PlayResult
{
    bool played = false;
    bool noPlayer = false; // none of the known players is installed
    std::string detail;    // per player tried: "aplay: exit status 1 (reason)"
};

// The file must be an absolute path. A player that runs longer than the limit is stopped.
PlayResult Play(const std::string& file, int limitSeconds);

} // namespace sound
