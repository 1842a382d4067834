// The pitch shifter: a short-time Fourier phase vocoder per channel. Each hop of N / O samples
// the last N inputs are windowed and transformed; every bin's true frequency is estimated from
// its phase advance, moved to the bin of the scaled frequency, resynthesised with a running
// phase, and overlap-added into the output.
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"
#include "platform/audio/Fft.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace tonalfx {

namespace {

// Samples are queued per channel, and each time a hop of new input is complete one frame is
// transformed, shifted in frequency and added into an output buffer that is played back a hop at a
// time. All channels share one queue position, so their frames fall due together. setParameters
// must succeed before process, since it fetches the transform and sizes the buffers. A new size
// empties the queues, while a change of pitch alone lets them run on.
constexpr double kTwoPi = 2 * std::numbers::pi;

class PitchShift final : public Effect {
public:
    using Effect::Effect;

    bool applyDefaults() override {
        TONAL_FXPitchShiftParams p{1.0f, 0, 2048, 8, -1};
        return setParameters(&p);
    }

    bool setParameters(const void* params) override {
        auto p = readParams<TONAL_FXPitchShiftParams>(params);
        const int64_t n = p.lFFTsize;
        // A hop of at least one sample needs O <= N.
        if (n <= 0 || n > 8192 || (n & (n - 1)) != 0 || p.lOsamp <= 3 || p.lOsamp > n || !(p.fPitchShift >= 0) ||
            !std::isfinite(p.fPitchShift) || !std::isfinite(p.fSemitones) || p.lChannel < -1)
            return fail(TONAL_ERROR_ILLPARAM, false);
        const auto size = static_cast<uint32_t>(n);
        const bool sizeChanged = size != size_;
        if (sizeChanged) {
            const platform::audio::Fft* fft = platform::audio::Fft::forSize(size);
            if (!fft) return fail(TONAL_ERROR_MEM, false);
            // Everything that can throw is built in locals and swapped in at the end, so a failed
            // allocation keeps the old size working.
            try {
                std::vector<float> window(size);
                for (uint32_t k = 0; k < size; ++k) window[k] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * k / size));
                std::vector<Channel> channels(chans());
                for (Channel& c : channels) c.allocate(size);
                // Only bins 0 to size / 2 are kept, two floats each: 2050 floats for a size of
                // 2048.
                std::vector<float> analysis(2 * (size / 2 + 1)), synthesis(2 * (size / 2 + 1));
                window_.swap(window);
                channels_.swap(channels);
                analysis_.swap(analysis);
                synthesis_.swap(synthesis);
            } catch (const std::bad_alloc&) {
                return fail(TONAL_ERROR_MEM, false);
            }
            fft_ = fft;
            size_ = size;
        }
        params_ = p;
        // fPitchShift is a direct ratio; 0 hands over to fSemitones, where 12 gives 2.0 and -12
        // gives 0.5.
        pitch_ = p.fPitchShift != 0 ? p.fPitchShift : std::exp2(p.fSemitones / 12.0);
        // Size 2048 with overlap 8 gives a hop of 256, a latency_ of 1792 and an expected phase
        // advance of pi / 4 per bin number.
        hop_ = size_ / static_cast<uint32_t>(p.lOsamp);
        latency_ = size_ - hop_;
        expected_ = kTwoPi * hop_ / size_;
        // The channel's current frequency is preferred to the rate given at creation. It is read
        // only here, so a later frequency change is not seen until the next setParameters.
        float freq = static_cast<float>(rate());
        if (channel_ && TONAL_ChannelGetAttribute(channel_, TONAL_ATTRIB_FREQ, &freq) && freq > 0) binHz_ = freq / size_;
        else binHz_ = static_cast<double>(rate()) / size_;
        if (pitch_ == 1) {
            for (Channel& c : channels_) {
                std::fill(c.sumPhase.begin(), c.sumPhase.end(), 0.0f);
                std::fill(c.accumulator.begin(), c.accumulator.end(), 0.0f);
            }
        }
        // This has to follow the assignment of latency_, because clearChannels starts rover_
        // there.
        if (sizeChanged) clearChannels();
        return ok(true);
    }

    bool getParameters(void* params) override { return writeParams(params, params_); }

    void reset() override { clearChannels(); }

    void process(float* s, uint32_t frames, TONAL_Handle) override {
        const uint32_t n = chans();
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            for (uint32_t c = 0; c < n; ++c) {
                Channel& ch = channels_[c];
                // After clearChannels, with size 2048 and overlap 8, rover_ runs from 1792 to
                // 2047, so the outputs come from slots 0 to 255, which the previous frame filled.
                ch.input[rover_] = s[c];
                s[c] = ch.output[rover_ - latency_];
            }
            if (++rover_ < size_) continue;
            rover_ = latency_;
            for (uint32_t c = 0; c < n; ++c) {
                Channel& ch = channels_[c];
                // Channels outside the mask get their oldest hop copied through, which delays them
                // as much as the shifted ones and keeps the channels aligned.
                if (selects(params_.lChannel, c)) shiftFrame(ch);
                else std::copy_n(ch.input.begin(), hop_, ch.output.begin());
                // The queue moves down by one hop, leaving latency_ older samples in front of the
                // slots the next hop will fill.
                std::copy(ch.input.begin() + hop_, ch.input.end(), ch.input.begin());
            }
        }
    }

    void attach(TONAL_Handle channel) override { channel_ = channel; }

private:
    struct Channel {
        std::vector<float> input, output, lastPhase, sumPhase, accumulator, work;
        void allocate(uint32_t n) {
            input.assign(n, 0.0f);
            output.assign(n, 0.0f);
            lastPhase.assign(n / 2 + 1, 0.0f);
            sumPhase.assign(n / 2 + 1, 0.0f);
            accumulator.assign(2 * static_cast<size_t>(n), 0.0f);
            work.assign(2 * static_cast<size_t>(n), 0.0f);
        }
    };

    // Empties every channel's state; the input queues start filled to the latency.
    void clearChannels() {
        for (Channel& c : channels_) c.allocate(size_);
        rover_ = latency_;
    }

    void shiftFrame(Channel& ch) {
        const uint32_t n = size_, half = n / 2;
        const auto osamp = static_cast<double>(params_.lOsamp);
        float* work = ch.work.data();
        for (uint32_t k = 0; k < n; ++k) {
            work[2 * k] = ch.input[k] * window_[k];
            work[2 * k + 1] = 0;
        }
        fft_->complex(work, false);

        // analysis: magnitude and true frequency of each bin
        float* ana = analysis_.data();  // {magnitude, frequency} per bin
        for (uint32_t k = 0; k <= half; ++k) {
            const double re = work[2 * k], im = work[2 * k + 1];
            const double phase = std::atan2(im, re);
            // A tone exactly on bin k advances by k * expected_ per hop, so what remains measures
            // how far the tone lies from the bin's centre.
            double delta = phase - ch.lastPhase[k] - k * expected_;
            ch.lastPhase[k] = static_cast<float>(phase);
            delta -= kTwoPi * std::nearbyint(delta / kTwoPi);  // into -pi..pi
            ana[2 * k] = static_cast<float>(2 * std::sqrt(re * re + im * im));
            // For bin 10 with overlap 8, a remainder of pi / 8 adds 8 / 16 = 0.5 bin, so the tone
            // is taken to be at 10.5 bins.
            ana[2 * k + 1] = static_cast<float>(k * binHz_ + binHz_ * osamp * delta / kTwoPi);
        }

        // the bins move to their scaled frequencies
        float* syn = synthesis_.data();
        std::fill(synthesis_.begin(), synthesis_.end(), 0.0f);
        for (uint32_t k = 0; k <= half; ++k) {
            // The target bin is rounded down. At ratio 0.5, bins 4 and 5 both land in bin 2: their
            // magnitudes add up and the later frequency wins. At ratio 1.5, bins 5 and 6 go to 7
            // and 9, leaving 8 empty. Targets above half the size are dropped.
            const auto j = static_cast<uint64_t>(k * pitch_);
            if (j > half) continue;
            syn[2 * j] += ana[2 * k];
            syn[2 * j + 1] = static_cast<float>(ana[2 * k + 1] * pitch_);
        }

        // synthesis with each bin's running phase
        for (uint32_t k = 0; k <= half; ++k) {
            // This reverses the analysis, turning the distance from the bin's centre back into a
            // phase advance per hop.
            const double advance = (syn[2 * k + 1] - k * binHz_) / binHz_ * kTwoPi / osamp + k * expected_;
            // Wrapping into -pi..pi keeps the running phase small, so a float does not lose
            // precision over a long playback.
            ch.sumPhase[k] = static_cast<float>(std::remainder(ch.sumPhase[k] + advance, kTwoPi));
            work[2 * k] = static_cast<float>(syn[2 * k] * std::cos(ch.sumPhase[k]));
            work[2 * k + 1] = static_cast<float>(syn[2 * k] * std::sin(ch.sumPhase[k]));
        }
        // The mirrored upper half is cleared and only the real part of the result is used below,
        // so the mirror bins need not be rebuilt.
        std::fill(work + 2 * (half + 1), work + 2 * static_cast<size_t>(n), 0.0f);
        fft_->complex(work, true);

        const bool unity = pitch_ == 1;
        // Dividing by the overlap makes up for the number of frames that add into each sample. At
        // ratio 1 the second windowing is left out and the factor is halved.
        const double scale = (unity ? 1.0 : 2.0) / (half * osamp);
        for (uint32_t k = 0; k < n; ++k)
            ch.accumulator[k] += static_cast<float>(work[2 * k] * (unity ? 1.0f : window_[k]) * scale);
        // No later frame adds to the first hop of the accumulator, so it is ready to play; the
        // rest moves down to meet the next frame.
        std::copy_n(ch.accumulator.begin(), hop_, ch.output.begin());
        std::copy(ch.accumulator.begin() + hop_, ch.accumulator.end(), ch.accumulator.begin());
        std::fill(ch.accumulator.end() - hop_, ch.accumulator.end(), 0.0f);
    }

    TONAL_FXPitchShiftParams params_{};
    TONAL_Handle channel_ = 0;
    const platform::audio::Fft* fft_ = nullptr;
    uint32_t size_ = 0, hop_ = 1, latency_ = 0, rover_ = 0;
    double pitch_ = 1, expected_ = 0, binHz_ = 1;
    std::vector<float> window_, analysis_, synthesis_;
    std::vector<Channel> channels_;
};

}  // namespace

std::unique_ptr<Effect> makePitchShift(const TONAL_ChannelInfo& info) { return std::make_unique<PitchShift>(info); }

}  // namespace tonalfx
