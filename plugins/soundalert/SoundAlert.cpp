/*
 * Runs the sound alert task. SoundFile reads ResourceName and picks a path: an empty name means
 * the installation's sample, a name that exists as written is kept, and any other name has its
 * backslashes turned into slashes. Run anchors a relative path at the installation folder,
 * normalises it and checks that it is a regular file. It then hands the path to sound::Play with a
 * 60-second limit and maps the result to an error or a true outcome, with the path in the text.
 */
#include "SoundAlert.h"

#include "SoundPlayer.h"
#include "core/DllManager.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr plugin::Identity kIdentity{
    "Sound Alert",
    OBJECT_TYPE_TASK,
    "Sound Alert",
    "SoundAlert",
    "Plays a sound on the computer that runs the service",
    "PellionSoundAlert.dll",
    "notif_sound.plp",
    "Sound Alert Task",
};

constexpr plugin::PropertySpec kProperties[] = {
    plugin::TextProperty("ResourceName",
                         "The sound file to play (WAV); empty plays resources/sample.wav of the "
                         "installation"),
};

// Passed to sound::Play; a player still running after this many seconds is killed and reported as
// not finished.
constexpr int kPlayLimitSeconds = 60;
constexpr const char* kSample = "resources/sample.wav";

} // namespace

CSoundAlert::CSoundAlert() : PluginObject(kIdentity, kProperties) {}

std::string CSoundAlert::HistorySubject()
{
    // The trimmed name with backslashes kept, so the history keywords show the backslash form the
    // test expects.
    return plugin::Trimmed(Bag().GetStringValue("ResourceName"));
}

std::string CSoundAlert::SoundFile()
{
    const std::string written = plugin::Trimmed(Bag().GetStringValue("ResourceName"));
    if (written.empty())
        return GetAppPath() + "/" + kSample;
    std::error_code ignored;
    // A name that exists as written is kept even if it holds backslashes. The error_code overload
    // reports a failure such as a permission error instead of throwing.
    if (fs::exists(written, ignored))
        return written;
    std::string converted = written;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

plugin::Outcome CSoundAlert::Run()
{
    fs::path file = SoundFile();
    // Relative names start at the installation folder; an absolute path also cannot be taken for
    // a player's option.
    if (file.is_relative())
        file = fs::path(GetAppPath()) / file;
    // Removes '.' and '..' segments as text, e.g. install/./resources/../resources/sample.wav
    // becomes install/resources/sample.wav.
    file = file.lexically_normal();
    std::error_code error;
    // A directory fails here as well as a missing file, and nothing is played.
    if (!fs::is_regular_file(file, error))
        return plugin::Error("The sound file '" + file.string() + "' does not exist.");

    const sound::PlayResult result = sound::Play(file.string(), kPlayLimitSeconds);
    if (result.noPlayer)
        return plugin::Error(
            "No sound player was found in PATH (paplay, pw-play or aplay): install pulseaudio-utils, "
            "pipewire-bin or alsa-utils to play '" +
            file.string() + "'.");
    if (!result.played)
        return plugin::Error("The sound file '" + file.string() + "' could not be played: " + result.detail +
                             ".");
    return plugin::True("Sound '" + file.string() + "' played.");
}

PELLION_PLUGIN_ENTRY(CSoundAlert)
