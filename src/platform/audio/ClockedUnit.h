#pragma once
// Base of the units that render on a clock of their own (null sink, WAV sink): one render
// thread that pulls a block every block period, or nothing at all in manual mode. Subclasses
// say what happens to each rendered block (consume).

#include "platform/audio/OutputUnit.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::audio {

class ClockedUnit : public OutputUnit {
public:
    ClockedUnit(double rate, uint32_t channels, bool manual);
    ~ClockedUnit() override;

    Format hardwareFormat() const override;
    bool setClientFormat(const Format& f) override;
    Format clientFormat() const override;
    void setRenderCallback(RenderCallback cb, void* ctx) override;
    void setFormatListener(std::function<void()> listener) override;
    bool start() override;
    void stop() override;
    bool running() const override { return running_.load(); }
    double latencySeconds() const override { return 0; }
    void pump(uint32_t frames, double hostTime) override;
    void simulateRouteChange(double newRate) override;
    uint64_t framesRendered() const override { return rendered_.load(); }

protected:
    // Called on the render thread with each block; silence means the callback produced nothing.
    virtual void consume(const float* data, uint32_t frames, uint32_t channels, bool silence) = 0;
    void shutdown();  // subclasses call this first in their destructor

private:
    void threadMain();
    void renderBlock(uint32_t frames, double hostTime);

    mutable std::mutex m_;
    std::condition_variable cv_;
    Format hw_;
    Format client_;
    RenderCallback cb_ = nullptr;
    void* ctx_ = nullptr;
    std::function<void()> formatListener_;
    bool manual_;
    std::atomic<bool> running_{false};
    bool quit_ = false;
    std::thread thread_;
    std::vector<float> buf_;
    std::atomic<uint64_t> rendered_{0};
    double pendingRate_ = 0;
};

}  // namespace platform::audio
