// The volume envelope: a piecewise-linear level over time, either counted in frames from the
// moment it was set or following the channel's position (so seeks move along the envelope).
#include "AudioLibrary/fx/EffectTypes.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <cstring>

namespace tonalfx {

namespace {

struct Node {
    double time;
    float volume;
};

class VolumeEnvelope final : public Effect {
public:
    explicit VolumeEnvelope(const TONAL_ChannelInfo& info) : Effect(info), step_(1.0 / info.freq) {}

    bool applyDefaults() override { return true; }  // no nodes: the signal passes unchanged

    bool setParameters(const void* params) override {
        TONAL_FXVolumeEnvParams p;
        std::memcpy(&p, params, sizeof(p));
        if (p.lNodeCount <= 0 || !p.pNodes) return fail(TONAL_ERROR_ILLPARAM, false);
        std::vector<Node> nodes(static_cast<size_t>(p.lNodeCount));
        const auto* raw = reinterpret_cast<const uint8_t*>(p.pNodes);
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::memcpy(&nodes[i].time, raw + 12 * i, 8);
            std::memcpy(&nodes[i].volume, raw + 12 * i + 8, 4);
            // NaN times fail too: every comparison with them is false
            if (i == 0 ? !(nodes[i].time == 0) : !(nodes[i].time >= nodes[i - 1].time))
                return fail(TONAL_ERROR_ILLPARAM, false);
        }
        nodes_ = std::move(nodes);
        exported_.resize(nodes_.size());
        for (size_t i = 0; i < nodes_.size(); ++i) exported_[i] = {nodes_[i].time, nodes_[i].volume};
        mask_ = p.lChannel;
        follow_ = p.bFollow != 0;
        segment_ = -1;
        time_ = 0;
        return ok(true);
    }

    bool getParameters(void* params) override {
        TONAL_FXVolumeEnvParams p{mask_, static_cast<int32_t>(nodes_.size()), exported_.data(), follow_ ? 1 : 0};
        std::memcpy(params, &p, sizeof(p));
        return ok(true);
    }

    void process(float* s, uint32_t frames, TONAL_Handle channel) override {
        if (nodes_.empty()) return;
        if (follow_) followPosition(channel);
        const uint32_t n = chans();
        for (uint32_t f = 0; f < frames; ++f, s += n) {
            const float v = volumeAt(time_);
            for (uint32_t c = 0; c < n; ++c)
                if (selects(mask_, c)) s[c] *= v;
            time_ += step_;
        }
    }

private:
    // The block starts at the channel's current decoding position: the core counts a block as
    // decoded once its DSPs have run.
    void followPosition(TONAL_Handle channel) {
        const TONAL_AddonFunctions* svc = services();
        const uint64_t count = svc->getCount(channel, 0);
        const uint64_t bytes = svc->getPosition(channel, count, TONAL_POS_BYTE);
        if (bytes == ~0ull) return;
        time_ = TONAL_ChannelBytes2Seconds(channel, bytes);
        if (segment_ >= 0 && time_ < nodes_[static_cast<size_t>(segment_)].time) segment_ = -1;
    }

    float volumeAt(double t) {
        const auto count = static_cast<int64_t>(nodes_.size());
        while (segment_ + 1 < count && t >= nodes_[static_cast<size_t>(segment_ + 1)].time) ++segment_;
        if (segment_ < 0) return nodes_[0].volume;  // not reached: the first node is at 0
        const Node& a = nodes_[static_cast<size_t>(segment_)];
        if (segment_ + 1 >= count) return a.volume;  // the last volume holds
        const Node& b = nodes_[static_cast<size_t>(segment_ + 1)];
        const double slope = (b.volume - a.volume) / (b.time - a.time);
        return static_cast<float>(a.volume + slope * (t - a.time));
    }

    std::vector<Node> nodes_;
    std::vector<TONAL_FXVolumeNode> exported_;
    int32_t mask_ = -1;
    bool follow_ = false;
    int64_t segment_ = -1;
    double time_ = 0;
    const double step_;
};

}  // namespace

std::unique_ptr<Effect> makeVolumeEnvelope(const TONAL_ChannelInfo& info) {
    return std::make_unique<VolumeEnvelope>(info);
}

}  // namespace tonalfx
