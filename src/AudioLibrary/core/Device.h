#pragma once
// Output devices: the list (0 "No sound", 1 "Default", 2 "Voice"), their render pass, and the
// "No sound" clock thread. The render pass runs on the output's real-time thread (or the
// clock thread) and holds the device's render mutex for the whole pass.

#include "AudioLibrary/core/Runtime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::audio {
class OutputUnit;
}

namespace tonal {

struct Channel;

enum class DeviceKind { None, Default, Voice };

struct Device {
    int index = 0;
    std::string name;
    DeviceKind kind = DeviceKind::None;
    std::atomic<int> initState{0};  // 0 free, -1 being set up or freed, 1 initialised
    std::atomic<double> rate{0};
    std::atomic<uint32_t> chans{0};
    std::atomic<uint32_t> initFlags{0};
    std::atomic<uint32_t> requestedRate{0};
    std::recursive_mutex renderMutex;
    std::atomic<uint32_t> renderCounter{0};
    std::atomic<uint32_t> lastFrames{0};
    std::atomic<uint32_t> outputState{0};  // 0 stopped, 1 running, 2 stopped for idleness
    std::atomic<uint32_t> emptyRenders{0};
    std::atomic<uint32_t> pendingReconf{0};
    std::atomic<uint32_t> deviceStream{0};
    // Stream creations under way on this device: freeing the device waits for these only.
    std::atomic<int> creating{0};
    std::atomic<bool> hasOutput{false};  // a unit that produces sound (not "No sound")

    // "No sound" clock thread
    std::thread clockThread;
    std::unique_ptr<Event> clockEvent;
    uint32_t blockFrames = 0;
    bool manualRender = false;  // tests drive the render with TONALX_Render

    std::mutex unitMutex;  // guards unit against TONAL_Free while other threads start/stop it
    std::unique_ptr<platform::audio::OutputUnit> unit;
    std::vector<float> scratch;  // render buffer of manual renders
};

Device* deviceAt(int index);  // nullptr when no such device exists (yet)
std::mutex& deviceListMutex();
// The calling thread's current device if initialised, else the first initialised device (which
// becomes current); nullptr when none (the caller reports error 8).
Device* currentDevice();
bool deviceClosingForThread();

// One render pass into out (channels x frames floats). Returns frames of data produced.
uint32_t mixPass(Device& d, float* out, uint32_t frames, double stamp);
// Marks a channel's buffer playing; restarts an idle output, wakes the "No sound" clock.
void startBuffer(Channel& ch);
void stopBuffer(Channel& ch);
void wakeOutput(Device& d);
void stopIdleOutputs();  // sync thread: stop units after 10 empty renders
bool deviceRunning(const Device& d);

// Test support: devices initialised while manual rendering is on run no render thread of their
// own; their passes come from renderManual.
void setManualRender(bool on);
uint32_t renderManual(uint32_t frames, float* out);

}  // namespace tonal
