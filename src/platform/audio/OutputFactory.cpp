// Picks the output backend from TONARIC_AUDIO_OUTPUT.
#include "platform/audio/NullOutput.h"
#include "platform/audio/OutputUnit.h"
#include "platform/audio/Session.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::audio {

std::unique_ptr<OutputUnit> makeAlsaOutput(const std::string& device, bool manual, std::string& why);
std::unique_ptr<OutputUnit> makeWavOutput(const std::string& path, bool manual, std::string& why);

namespace {

std::mutex g_failureMutex;
std::string g_lastOpenFailure;

// An empty string clears the record, so a later success wipes out an earlier failure. The mutex
// lets one thread read it while another opens an output.
void noteOpen(const std::string& failure) {
    std::lock_guard lock(g_failureMutex);
    g_lastOpenFailure = failure;
}

// The session lists the opened unit as its output; a change is posted as a route change.
std::unique_ptr<OutputUnit> announcedOutput(std::unique_ptr<OutputUnit> unit) {
    if (unit) Session::shared().setOutputPort({unit->portType(), unit->portName()});
    return unit;
}

}  // namespace

std::string OutputUnit::specProblem(const std::string& spec) {
    if (spec == "null" || spec == "alsa") return {};
    // The size tests demand at least one character after the colon. A WAV path's options are not
    // checked here but when the sink opens.
    if ((spec.rfind("alsa:", 0) == 0 && spec.size() > 5) || (spec.rfind("wav:", 0) == 0 && spec.size() > 4)) return {};
    if (spec == "alsa:") return "an ALSA output names its device after \"alsa:\" (alsa:hw:0)";
    if (spec == "wav:") return "a WAV output names its file after \"wav:\" (wav:/tmp/out.wav)";
    return "unknown output \"" + spec + "\" (the outputs are alsa, alsa:DEVICE, wav:PATH and null)";
}

std::string OutputUnit::lastOpenFailure() {
    std::lock_guard lock(g_failureMutex);
    return g_lastOpenFailure;
}

std::unique_ptr<OutputUnit> OutputUnit::createFromSpec(const std::string& spec, bool manual, int& error) {
    error = 0;
    std::string why;
    std::unique_ptr<OutputUnit> unit;
    if (spec == "null") {
        unit = std::make_unique<NullOutput>(48000, 2, manual);
    } else if (spec == "alsa" || spec.rfind("alsa:", 0) == 0) {
        // "alsa:hw:0" passes on "hw:0"; plain "alsa" has nothing after the name and becomes
        // "default".
        unit = makeAlsaOutput(spec.size() > 5 ? spec.substr(5) : "default", manual, why);
    } else if (spec.rfind("wav:", 0) == 0) {
        unit = makeWavOutput(spec.substr(4), manual, why);
    } else {
        why = specProblem(spec);
    }
    if (!unit) {
        error = 3;
        std::fprintf(stderr, "[E] audio output %s: %s\n", spec.c_str(), why.c_str());
    }
    // Recorded before the announcement, so whoever is told of the route change already finds the
    // new result here.
    noteOpen(unit ? std::string() : "the sound output " + spec + " does not open: " + why);
    return announcedOutput(std::move(unit));
}

std::unique_ptr<OutputUnit> OutputUnit::create(bool /*voice*/, bool manual, int& error) {
    const char* env = std::getenv("TONARIC_AUDIO_OUTPUT");
    // An empty variable counts as unset. A set one gets no fallback: if its backend fails, the
    // caller gets null.
    if (env && *env) return createFromSpec(env, manual, error);
    error = 0;
    std::string why;
    // Falling back to the null sink does not count as a failed open, so the record is left empty
    // on both paths below.
    noteOpen({});
    if (auto alsa = makeAlsaOutput("default", manual, why)) return announcedOutput(std::move(alsa));
    std::fprintf(stderr, "[W] no sound card (%s); the default output discards its sound\n", why.c_str());
    return announcedOutput(std::make_unique<NullOutput>(48000, 2, manual));
}

}  // namespace platform::audio
