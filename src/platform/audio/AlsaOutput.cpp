// The ALSA backend: a playback PCM in interleaved float, written by a render thread that pulls
// one period at a time from the render callback. ALSA's blocking write paces the thread.
#include "platform/audio/AlsaLoader.h"
#include "platform/audio/HostTime.h"
#include "platform/audio/OutputUnit.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::audio {

namespace {

// Owns an open PCM and closes it on destruction. closePcm() sets the pointer to null after
// closing, which keeps this destructor from closing it a second time.
struct PcmHandle {
    snd_pcm_t* pcm = nullptr;
    ~PcmHandle() {
        if (pcm) snd_pcm_close(pcm);
    }
};

// Plays through one ALSA device. The order of use is open(), setClientFormat(),
// setRenderCallback(), start(). m_ guards starting, stopping and changing the format; the render
// thread takes no lock and relies on the format staying fixed while running_ is true.
class AlsaOutput : public OutputUnit {
public:
    AlsaOutput(std::string device, bool manual) : device_(std::move(device)), manual_(manual) {}
    ~AlsaOutput() override {
        // The thread must be joined before the PCM is closed, or it could write to a closed
        // handle.
        stop();
        closePcm();
    }

    bool open(std::string& why) {
        // Comes before the first snd_ call, because those functions forward to a library loaded at
        // run time.
        if (!alsaload::alsaLibraryLoaded(why)) return false;
        snd_pcm_t* p = nullptr;
        int rc = snd_pcm_open(&p, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (rc < 0) {
            why = std::string("cannot open ALSA device ") + device_ + ": " + snd_strerror(rc);
            return false;
        }
        pcm_.pcm = p;
        // What the device offers natively: its rate when it has one preferred, else 48000.
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_hw_params_any(p, hw);
        unsigned rate = 48000;
        int dir = 0;
        // Picks the rate nearest to 48000, so a device fixed at 44100 reports 44100. The
        // parameters are only queried here; setClientFormat() installs the real ones.
        snd_pcm_hw_params_set_rate_near(p, hw, &rate, &dir);
        unsigned chans = 2;
        snd_pcm_hw_params_set_channels_near(p, hw, &chans);
        hw_ = Format{static_cast<double>(rate), chans < 2 ? 2u : chans};
        describeCard(p);
        return true;
    }

    std::string backendName() const override { return "alsa"; }
    std::string portType() const override { return usb_ ? "USBAudio" : "Speaker"; }
    std::string portName() const override { return portName_; }
    Format hardwareFormat() const override { return hw_; }

    bool setClientFormat(const Format& f) override {
        std::lock_guard lk(m_);
        // Refused while running, because the render thread reads client_, period_ and
        // bufferFrames_ without the lock.
        if (!pcm_.pcm || running_) return false;
        snd_pcm_t* p = pcm_.pcm;
        snd_pcm_hw_params_t* hw;
        snd_pcm_hw_params_alloca(&hw);
        if (snd_pcm_hw_params_any(p, hw) < 0) return false;
        if (snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
        if (snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_FLOAT_LE) < 0) return false;
        if (snd_pcm_hw_params_set_channels(p, hw, f.channels) < 0) return false;
        unsigned rate = static_cast<unsigned>(f.rate);
        // Unlike the query in open(), rate and channels must match exactly here; a device that
        // cannot take them makes the call fail, and client_ keeps its earlier value.
        if (snd_pcm_hw_params_set_rate(p, hw, rate, 0) < 0) return false;
        // A period is 10 ms and the buffer four periods: at 48000 that asks for 480 and 1920
        // frames. The device may settle on nearby sizes, so the values it returns are the ones
        // stored.
        snd_pcm_uframes_t period = rate / 100;
        int dir = 0;
        snd_pcm_hw_params_set_period_size_near(p, hw, &period, &dir);
        snd_pcm_uframes_t bufsize = period * 4;
        snd_pcm_hw_params_set_buffer_size_near(p, hw, &bufsize);
        if (snd_pcm_hw_params(p, hw) < 0) return false;
        period_ = static_cast<uint32_t>(period);
        bufferFrames_ = static_cast<uint32_t>(bufsize);
        client_ = f;
        return true;
    }

    Format clientFormat() const override { return client_; }
    // cb_ and ctx_ are plain fields that the render thread reads, so set them before start().
    void setRenderCallback(RenderCallback cb, void* ctx) override {
        cb_ = cb;
        ctx_ = ctx;
    }
    void setFormatListener(std::function<void()> l) override { listener_ = std::move(l); }

    bool start() override {
        std::lock_guard lk(m_);
        if (running_) return true;
        if (!pcm_.pcm || client_.channels == 0) return false;
        snd_pcm_prepare(pcm_.pcm);
        running_ = true;
        // In manual mode no thread is made, and frames move when the owner calls pump().
        if (!manual_) thread_ = std::thread([this] { loop(); });
        return true;
    }

    void stop() override {
        std::thread t;
        {
            std::lock_guard lk(m_);
            if (!running_) return;
            running_ = false;
            // The thread is moved out under the lock and joined after its release, so m_ is not
            // held during the wait. It must not be called from the render callback, since a thread
            // cannot join itself.
            t = std::move(thread_);
        }
        if (t.joinable()) t.join();
        // Dropped after the join, so no write can follow; frames still queued are discarded rather
        // than played out.
        if (pcm_.pcm) snd_pcm_drop(pcm_.pcm);
    }

    bool running() const override { return running_.load(); }
    // The length of a full buffer: 1920 frames at 48000 give 0.04 s.
    double latencySeconds() const override { return client_.rate > 0 ? bufferFrames_ / client_.rate : 0; }
    // Renders on the caller's thread. buf_ has no lock, so this must not run beside loop().
    void pump(uint32_t frames, double hostTime) override {
        if (running_) renderAndWrite(frames, hostTime);
    }
    void simulateRouteChange(double) override {}
    uint64_t framesRendered() const override { return rendered_.load(); }

private:
    void closePcm() {
        if (pcm_.pcm) {
            snd_pcm_close(pcm_.pcm);
            pcm_.pcm = nullptr;
        }
    }

    void renderAndWrite(uint32_t frames, double hostTime) {
        buf_.resize(static_cast<size_t>(frames) * client_.channels);
        // Starts as true, so a missing callback, or one that leaves the flag alone, yields zeros.
        // Without the fill, resize() would keep old samples and the previous block would sound
        // again.
        bool silence = true;
        if (cb_) cb_(ctx_, frames, hostTime, buf_.data(), &silence);
        if (silence) std::fill(buf_.begin(), buf_.end(), 0.0f);
        const float* p = buf_.data();
        uint32_t left = frames;
        while (left > 0 && running_) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_.pcm, p, left);
            if (n < 0) {
                // After an underrun or a suspend, recover prepares the PCM again and the same
                // remaining samples are retried. An error it cannot handle gives up the block,
                // which then does not count in rendered_.
                if (snd_pcm_recover(pcm_.pcm, static_cast<int>(n), 1) < 0) {
                    std::fprintf(stderr, "[E] ALSA write failed: %s\n", snd_strerror(static_cast<int>(n)));
                    return;
                }
                continue;
            }
            // A write may take fewer frames than offered. The pointer advances by samples: 100
            // frames in stereo are 200 floats.
            left -= static_cast<uint32_t>(n);
            p += static_cast<size_t>(n) * client_.channels;
        }
        rendered_.fetch_add(frames);
    }

    // Blocking writes pace a real card. Some devices (ALSA's "null") take data as fast as it
    // comes, so the thread also keeps to the wall clock: it stays at most one buffer ahead of it,
    // and each block is stamped with when its first frame is due to be heard.
    void loop() {
        const double rate = client_.rate;
        const double ahead = bufferFrames_ / rate;
        double start = hostTimeNow();
        uint64_t written = 0;
        while (running_) {
            double due = start + written / rate;
            double t = hostTimeNow();
            if (due < t) {  // fell behind (an underrun): restart the timeline now
                // Moves start so that the frames already written end at t. With start 10, one
                // second written and t = 11.5, due was 11; start becomes 10.5 and due 11.5.
                start = t - written / rate;
                due = t;
            }
            renderAndWrite(period_, due + ahead);
            written += period_;
            double lead = start + written / rate - hostTimeNow();
            // At 48000 with 480-frame periods and a 1920-frame buffer, ahead is 0.04 s. If a
            // device takes five periods instantly, lead is about 0.05 s and the thread sleeps
            // about 0.01 s.
            if (lead > ahead) std::this_thread::sleep_for(std::chrono::duration<double>(lead - ahead));
        }
    }

    std::string device_;
    bool manual_;
    PcmHandle pcm_;
    Format hw_{};
    Format client_{};
    uint32_t period_ = 480;
    uint32_t bufferFrames_ = 0;
    RenderCallback cb_ = nullptr;
    void* ctx_ = nullptr;
    // The card behind the device: its name, and whether its driver is USB audio. A device that
    // is no card of its own (a sound server's plug-in) goes by the device name.
    void describeCard(snd_pcm_t* p) {
        // Set first as the fallback, so the early returns below leave a usable name.
        portName_ = device_;
        snd_pcm_info_t* info;
        snd_pcm_info_alloca(&info);
        if (snd_pcm_info(p, info) < 0) return;
        const int card = snd_pcm_info_get_card(info);
        if (card < 0) return;
        char* name = nullptr;
        if (snd_card_get_name(card, &name) == 0 && name) {
            portName_ = name;
            // ALSA allocates the name with malloc and leaves freeing it to the caller.
            std::free(name);
        }
        snd_ctl_t* ctl = nullptr;
        // The driver name is read through the card's control device, "hw:1" for card 1. If that
        // cannot be opened, usb_ stays false and portType() answers "Speaker".
        const std::string hw = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) return;
        snd_ctl_card_info_t* cardInfo;
        snd_ctl_card_info_alloca(&cardInfo);
        if (snd_ctl_card_info(ctl, cardInfo) == 0) usb_ = std::string(snd_ctl_card_info_get_driver(cardInfo)) == "USB-Audio";
        snd_ctl_close(ctl);
    }

    std::string portName_;
    bool usb_ = false;
    std::function<void()> listener_;
    std::mutex m_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::vector<float> buf_;
    std::atomic<uint64_t> rendered_{0};
};

}  // namespace

// Returns null with the reason in why when the device cannot be opened; the half-made unit is
// destroyed on the way out.
std::unique_ptr<OutputUnit> makeAlsaOutput(const std::string& device, bool manual, std::string& why) {
    auto unit = std::make_unique<AlsaOutput>(device, manual);
    if (!unit->open(why)) return nullptr;
    return unit;
}

}  // namespace platform::audio
