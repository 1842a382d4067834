/*
 * Picks where sound goes in a fixed order: a non-empty TONARIC_AUDIO_OUTPUT, then ALSA's default
 * device if a trial open succeeds, then a WAV file in the cache folder. The two problem functions
 * only judge a spec; chooseAudioOutput does not call them and takes the variable's value as it
 * stands. Its result goes back into the environment, so a second call takes the first branch and
 * reports the earlier choice as asked for.
 */
#include "AudioOutputChoice.h"

#include <cstdlib>
#include <filesystem>

#include <alsa/asoundlib.h>

#include "platform/audio/AlsaLoader.h"
#include "platform/audio/OutputUnit.h"
#include "platform/foundation/Files.h"

namespace tonaric::program {

namespace {

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Whether ALSA's default playback device opens now; alsa-lib's own complaints are kept off
// the terminal (there is nothing wrong with a machine that has no sound card).
// A system without alsa-lib has no sound card to offer: missing then names the library.
bool alsaDefaultOpens(std::string& missing) {
    // Comes before the first snd_ call, since nothing below can work without the library.
    if (!platform::audio::alsaload::alsaLibraryLoaded(missing)) return false;
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    // SND_PCM_NONBLOCK makes the open fail at once on a busy device instead of waiting for it, so
    // a card held by another program also counts as not opening.
    const int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc == 0) snd_pcm_close(pcm);
    // A null handler puts alsa-lib's own error printing back.
    snd_lib_error_set_handler(nullptr);
    return rc == 0;
}

}  // namespace

std::optional<std::string> audioOutputProblem() {
    const char* given = std::getenv("TONARIC_AUDIO_OUTPUT");
    if (!given || !*given) return std::nullopt;
    const std::string problem = platform::audio::OutputUnit::specProblem(given);
    if (problem.empty()) return std::nullopt;
    return "TONARIC_AUDIO_OUTPUT: " + problem;
}

std::optional<std::string> outputOptionProblem(const std::string& value) {
    // "none" is accepted before specProblem is asked, so it passes whatever that says of it.
    if (value == "none" || platform::audio::OutputUnit::specProblem(value).empty()) return std::nullopt;
    return "--output takes alsa, alsa:DEVICE, wav:PATH or none, not \"" + value + "\"";
}

AudioOutputChoice chooseAudioOutput() {
    AudioOutputChoice choice;
    if (const char* given = std::getenv("TONARIC_AUDIO_OUTPUT"); given && *given) {
        choice.spec = given;
        choice.why = std::string("sound output as asked: ") + given;
        choice.forUser = audioOutputInUserWords(choice.spec);
    } else if (std::string missing; alsaDefaultOpens(missing)) {
        choice.spec = "alsa";
        choice.why = "sound output: the sound card (ALSA default device)";
        choice.forUser = audioOutputInUserWords(choice.spec);
    } else {
        const auto folder = platform::files::cacheFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const auto path = folder / "output.wav";
        choice.spec = "wav:" + path.string();
        choice.why = "no sound card: sound output into the WAV file " + path.string();
        if (!missing.empty()) choice.why += " (" + missing + ")";
        choice.forUser = audioOutputInUserWords(choice.spec, true);
    }
    ::setenv("TONARIC_AUDIO_OUTPUT", choice.spec.c_str(), 1);
    return choice;
}

}  // namespace tonaric::program
