/*
 * Paces rendering without a sound card by sleeping on the monotonic clock between blocks. A block
 * starts in threadMain or pump and goes through renderBlock, which runs the installed callback
 * into buf_ and hands the result to consume. m_ guards the formats, callback and flags, and is
 * released while the callback, consume or the format listener runs, so those may call back into
 * the unit.
 */
#include "platform/audio/ClockedUnit.h"

#include "platform/audio/HostTime.h"

#include <cmath>

namespace platform::audio {

namespace {
constexpr uint32_t kBlockMs = 10;
}

ClockedUnit::ClockedUnit(double rate, uint32_t channels, bool manual)
    : hw_{rate, channels}, client_{rate, channels}, manual_(manual) {}

ClockedUnit::~ClockedUnit() { shutdown(); }

// A second call finds the thread already joined, which ~ClockedUnit relies on. The subclass must
// call it first because the thread uses the subclass's consume.
void ClockedUnit::shutdown() {
    {
        std::lock_guard lk(m_);
        quit_ = true;
        running_ = false;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

Format ClockedUnit::hardwareFormat() const {
    std::lock_guard lk(m_);
    return hw_;
}

bool ClockedUnit::setClientFormat(const Format& f) {
    std::lock_guard lk(m_);
    // The sink takes any channel count up to 8 at the hardware rate, as the phone's unit does.
    if (f.channels == 0 || f.channels > 8 || f.rate != hw_.rate) return false;
    client_ = f;
    return true;
}

Format ClockedUnit::clientFormat() const {
    std::lock_guard lk(m_);
    return client_;
}

void ClockedUnit::setRenderCallback(RenderCallback cb, void* ctx) {
    std::lock_guard lk(m_);
    cb_ = cb;
    ctx_ = ctx;
}

void ClockedUnit::setFormatListener(std::function<void()> listener) {
    std::lock_guard lk(m_);
    formatListener_ = std::move(listener);
}

bool ClockedUnit::start() {
    std::lock_guard lk(m_);
    running_ = true;
    if (!manual_ && !thread_.joinable()) thread_ = std::thread([this] { threadMain(); });
    cv_.notify_all();
    return true;
}

void ClockedUnit::stop() {
    std::lock_guard lk(m_);
    running_ = false;
}

void ClockedUnit::simulateRouteChange(double newRate) {
    std::function<void()> listener;
    {
        std::lock_guard lk(m_);
        // client_ keeps its old rate, so blocks go on at that pace until the owner sets a new
        // format.
        hw_.rate = newRate;
        listener = formatListener_;
    }
    // The phone tells the owner on the render side; the owner renegotiates from there.
    if (listener) listener();
}

void ClockedUnit::renderBlock(uint32_t frames, double hostTime) {
    RenderCallback cb;
    void* ctx;
    uint32_t chans;
    {
        std::lock_guard lk(m_);
        cb = cb_;
        ctx = ctx_;
        chans = client_.channels;
    }
    if (buf_.size() < static_cast<size_t>(frames) * chans) buf_.resize(static_cast<size_t>(frames) * chans);
    // Starts true so that a unit with no callback hands on silence, not old buffer contents.
    bool silence = true;
    if (cb) cb(ctx, frames, hostTime, buf_.data(), &silence);
    consume(buf_.data(), frames, chans, silence);
    rendered_.fetch_add(frames);
}

void ClockedUnit::pump(uint32_t frames, double hostTime) {
    if (!running_.load()) return;
    renderBlock(frames, hostTime);
}

void ClockedUnit::threadMain() {
    double next = hostTimeNow();
    std::unique_lock lk(m_);
    while (!quit_) {
        if (!running_) {
            cv_.wait(lk, [this] { return quit_ || running_.load(); });
            next = hostTimeNow();
            continue;
        }
        double rate = client_.rate;
        uint32_t frames = static_cast<uint32_t>(rate * kBlockMs / 1000);
        lk.unlock();
        double t = hostTimeNow();
        // After a stall of more than 100 ms the schedule restarts from now; a shorter lag is made
        // up by rendering without waiting.
        if (t - next > 0.1) next = t;
        renderBlock(frames, next);
        // Advances by the frames actually rendered, so truncation causes no drift: at 22050 Hz a
        // block is 220 frames, about 9.977 ms, not 10.
        next += frames / rate;
        lk.lock();
        double wait = next - hostTimeNow();
        if (wait > 0) cv_.wait_for(lk, std::chrono::microseconds(static_cast<int64_t>(std::ceil(wait * 1e6))));
    }
}

}  // namespace platform::audio
