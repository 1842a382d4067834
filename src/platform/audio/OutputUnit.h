#pragma once
// A pull-model output unit, the shape of the phone's RemoteIO unit: the owner installs a render
// callback that the unit calls on its own high-priority thread with (frames, host time at which
// the first frame is heard, interleaved float buffer, silence flag). The client format is
// negotiated against the hardware format and may be refused.
//
// Threads: create/start/stop/setClientFormat from any one controlling thread at a time; the
// render callback and the format listener run on the unit's render thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::audio {

struct Format {
    double rate = 0;
    uint32_t channels = 0;
};

using RenderCallback = void (*)(void* ctx, uint32_t frames, double hostTime, float* out, bool* silence);

class OutputUnit {
public:
    virtual ~OutputUnit() = default;

    // The backend named by TONARIC_AUDIO_OUTPUT ("alsa", "alsa:DEVICE", "wav:PATH", "null"); unset:
    // ALSA's default device, or the null sink (with a log line saying why) when ALSA cannot open.
    // A backend chosen explicitly that fails gives nullptr. With manual set, the unit runs no
    // thread of its own: the owner drives it with pump().
    static std::unique_ptr<OutputUnit> create(bool voice, bool manual, int& error);
    static std::unique_ptr<OutputUnit> createFromSpec(const std::string& spec, bool manual, int& error);
    // Why createFromSpec would never open this spec (a backend it does not know, a device or
    // path left out), naming the ones it knows; empty for a spec it takes.
    static std::string specProblem(const std::string& spec);
    // Why the last output asked for did not open ("the sound output wav:/x.wav does not open:
    // cannot create /x.wav"); empty once one opened. Any thread.
    static std::string lastOpenFailure();

    virtual std::string backendName() const = 0;
    // The output port this unit plays to, as the audio session lists it: a sound card by its
    // name ("USBAudio" for a USB card, else "Speaker"), the WAV sink and "No sound" by theirs.
    virtual std::string portType() const { return "Speaker"; }
    virtual std::string portName() const { return backendName(); }
    virtual Format hardwareFormat() const = 0;
    virtual bool setClientFormat(const Format& f) = 0;
    virtual Format clientFormat() const = 0;
    virtual void setRenderCallback(RenderCallback cb, void* ctx) = 0;
    virtual void setFormatListener(std::function<void()> listener) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    virtual double latencySeconds() const = 0;
    // Manual units: renders frames now, stamped hostTime (seconds on the owner's clock).
    virtual void pump(uint32_t frames, double hostTime) = 0;
    // Test support: pretends the hardware switched to another rate (a route change).
    virtual void simulateRouteChange(double newRate) = 0;
    // Frames rendered so far.
    virtual uint64_t framesRendered() const = 0;
};

}  // namespace platform::audio
