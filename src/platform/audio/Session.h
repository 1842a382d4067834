#pragma once
// The audio-session stand-in: records what the library asks of the platform's session
// (category, options, activation, preferred rate and I/O buffer duration), reports latency and
// rate, and lets tests inject interruptions and route changes. Any thread.

#include <functional>
#include <mutex>

namespace platform::audio {

class Session {
public:
    enum class Category { None, Ambient, SoloAmbient, Playback, PlayAndRecord };
    struct State {
        Category category = Category::None;
        bool mixWithOthers = false;
        bool duckOthers = false;
        bool defaultToSpeaker = false;
        bool active = false;
        double preferredRate = 0;
        double preferredIoBuffer = 0;
        int categorySets = 0;
        int activations = 0;
    };

    static Session& shared();

    void setCategory(Category c, bool mixWithOthers, bool duckOthers, bool defaultToSpeaker);
    bool setActive(bool active);
    void setPreferredSampleRate(double rate);
    void setPreferredIoBufferDuration(double seconds);
    void setInterruptionListener(std::function<void(bool began)> l);
    bool listenerInstalled() const;
    State state() const;
    double outputLatency() const { return 0.005; }

    // test support
    void injectInterruption(bool began);
    void failActivations(int count);
    void resetForTesting();

private:
    mutable std::mutex m_;
    State s_;
    int failActivations_ = 0;
    std::function<void(bool)> listener_;
};

}  // namespace platform::audio
