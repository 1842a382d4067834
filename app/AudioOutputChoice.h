#pragma once
// Where the player's sound goes. `--output` (or TONARIC_AUDIO_OUTPUT) decides when given;
// otherwise ALSA's default device when it opens, and when there is no sound card a WAV file in
// the cache folder, so that what plays is never silently lost. The choice is logged (the WAV
// file with its path) and put into TONARIC_AUDIO_OUTPUT, which the audio library reads.
//
// Threads: the main thread, before the player exists.

#include <string>

namespace tonaric::program {

struct AudioOutputChoice {
    std::string spec;  // as TONARIC_AUDIO_OUTPUT takes it: "alsa", "wav:PATH", "null", ...
    std::string why;   // one line for the log and the user
};

AudioOutputChoice chooseAudioOutput();

}  // namespace tonaric::program
