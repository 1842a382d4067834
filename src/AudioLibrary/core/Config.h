#pragma once
// The configuration store (TONAL_SetConfig and friends). Values are plain atomics so that any
// thread may read them without a lock; the hooks list has its own mutex.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "AudioLibrary/tonal.h"

namespace tonal {

struct Config {
    std::atomic<uint32_t> bufferMs{500};
    std::atomic<uint32_t> updatePeriodMs{100};
    std::atomic<float> sampleVolume{1.0f}, streamVolume{1.0f}, musicVolume{1.0f};
    std::atomic<uint32_t> logVolume{0}, logPan{0}, floatDsp{0}, stereo3d{0};
    std::atomic<uint32_t> netTimeoutMs{5000}, netBufferMs{5000}, pauseStopsOutput{1};
    std::atomic<uint32_t> netPrebuffer{75}, ftpPassive{1}, opt19{2000}, netPlaylist{0}, opt22{64};
    std::atomic<uint32_t> probeWindow{16000}, updateThreads{1}, sessionFlags{1}, mpegFlags{0};
    std::atomic<uint32_t> netReadTimeoutMs{0}, resampleQuality{1}, opt44{0}, asyncBuffer{65536};
    std::atomic<uint32_t> oggPrescan{1}, keepOutput{0}, netProbeWindow{0};
    std::atomic<int32_t> ioBufferMs{10};
    std::atomic<uint32_t> mp4MoovLimit{1048576}, riffUnlimited{0}, playlistDepth{1}, netWaitPrebuffer{0};
    std::atomic<void*> sessionNotify{nullptr};
    std::atomic<const void*> opt55{nullptr};

    std::mutex stringMutex;
    std::string agent = "TONAL/2.4";
    std::string proxy;
    bool proxySet = true;
    bool agentSet = true;

    std::mutex hookMutex;
    std::vector<TONAL_ConfigHook> hooks;
    using EffectHook = uint32_t (*)(uint32_t channel, uint32_t type, int32_t priority);
    std::vector<EffectHook> effectHooks;
};

Config& config();
std::string netAgent();
std::string netProxy();

// Side-effect callbacks that the device and thread code installs.
void applyUpdateThreadOptions();  // options 1 and 24 changed
void applyStreamVolume();          // option 5 changed
void applyAudioSession();          // options 34, 39, 53 changed

}  // namespace tonal
