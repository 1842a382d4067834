#pragma once
// Where the player's sound goes. `--output` (or TONARIC_AUDIO_OUTPUT) decides when given;
// otherwise ALSA's default device when it opens, and when there is no sound card a WAV file in
// the cache folder, so that what plays is never silently lost. The choice is logged (the WAV
// file with its path) and put into TONARIC_AUDIO_OUTPUT, which the audio library reads.
//
// Threads: the main thread, before the player exists.

#include <optional>
#include <string>

namespace tonaric::program {

struct AudioOutputChoice {
    std::string spec;  // as TONARIC_AUDIO_OUTPUT takes it: "alsa", "wav:PATH", "null", ...
    std::string why;   // one line for the log and the terminal
    std::string forUser;  // the same in the user's words, for the player's screens
};

AudioOutputChoice chooseAudioOutput();

// An output as the screens name it ("No sound", "The sound card", "The WAV file PATH", ...);
// `noSoundCard` when the WAV file stands in for a missing sound card.
std::string audioOutputInUserWords(const std::string& spec, bool noSoundCard = false);

// Why the output TONARIC_AUDIO_OUTPUT names could never play (one the player does not know),
// with the ones it knows; nothing when it is unset or one the player takes. An output the
// player does not know is refused at start: taken, every track would fail as it opened.
std::optional<std::string> audioOutputProblem();
// The same for the value of `--output` ("none" for no sound).
std::optional<std::string> outputOptionProblem(const std::string& value);

}  // namespace tonaric::program
