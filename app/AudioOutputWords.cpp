/*
 * Turns an output spec into a phrase for the screens, testing exact names before prefixes:
 * "alsa:default" is the sound card, while "alsa:hw:1" gives "The sound card's device hw:1".
 */
#include "AudioOutputChoice.h"

namespace tonaric::program {

std::string audioOutputInUserWords(const std::string& spec, bool noSoundCard) {
    if (spec == "null" || spec == "none") return "No sound";
    if (spec == "alsa" || spec == "alsa:default") return "The sound card";
    if (spec.rfind("alsa:", 0) == 0) return "The sound card's device " + spec.substr(5);
    if (spec.rfind("wav:", 0) == 0)
        return (noSoundCard ? "No sound card: into the WAV file " : "Into the WAV file ") + spec.substr(4);
    return "\"" + spec + "\" (as asked)";
}

}  // namespace tonaric::program
