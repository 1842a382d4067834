#pragma once
// The audio-session stand-in: records what the library asks of the platform's session
// (category, options, activation, preferred rate and I/O buffer duration), reports latency and
// rate, holds the current output route, and lets tests inject interruptions and route changes.
//
// Interruptions and route changes are posted on the default notification centre, on the thread
// that caused them, with the session as the sender; the audio library's own interruption
// listener is called as well.
//
// Threads: any thread.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::audio {

class Session {
public:
    enum class Category { None, Ambient, SoloAmbient, Playback, PlayAndRecord };

    static constexpr const char* kInterruptionNotification = "AVAudioSessionInterruptionNotification";
    // Integer: 1 began, 0 ended.
    static constexpr const char* kInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
    static constexpr const char* kRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
    // Integer: a RouteChangeReason.
    static constexpr const char* kRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";

    enum class RouteChangeReason {
        Unknown = 0,
        NewDeviceAvailable = 1,
        OldDeviceUnavailable = 2,  // e.g. headphones unplugged, a USB card gone
        CategoryChange = 3,
        Override = 4,
        WakeFromSleep = 6,
        NoSuitableRouteForCategory = 7,
        RouteConfigurationChange = 8,
    };

    // One output port of the current route.
    struct Port {
        std::string type;  // "Speaker", "Headphones", "BluetoothA2DPOutput", "USBAudio", "CarAudio", ...
        std::string name;
    };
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
    // The outputs of the current route; the built-in speaker until a route change says otherwise.
    std::vector<Port> currentOutputs() const;
    // The output route changed: the new outputs are stored, then the change is posted.
    void changeRoute(RouteChangeReason reason, std::vector<Port> outputs);
    // An output unit opened on this port: a route change when it is not the current output.
    void setOutputPort(Port port);

    // test support
    void injectInterruption(bool began);
    void failActivations(int count);
    void resetForTesting();

private:
    mutable std::mutex m_;
    State s_;
    int failActivations_ = 0;
    std::function<void(bool)> listener_;
    std::vector<Port> outputs_ = {{"Speaker", "Speaker"}};
};

}  // namespace platform::audio
