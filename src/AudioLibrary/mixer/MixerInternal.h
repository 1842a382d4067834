#pragma once
// The mixer add-on's records. A Mixer is the instance of one mixer channel; a Source is one
// decoding channel in a mixer. The mixer channel's own lock (the core's main lock of that
// channel, held by the core while the mixing procedure runs) guards a mixer's source list and
// everything the mixing procedure touches; a source's own mutex guards its gains, envelopes and
// resampler state. Lock order: mixer channel lock, source mutex, registry lock.

#include "AudioLibrary/core/Runtime.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/tonal_addon.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tonal::mix {

const TONAL_AddonFunctions& svc();
inline void setErr(int32_t code) { svc().setError(code); }

// Source state bits.
enum : uint32_t {
    kStalled = 0x01,
    kPrime = 0x02,
    kMixing = 0x04,
    kRemoved = 0x08,
    kUsedUp = 0x10,
    kIsMixer = 0x20,
    kEnded = 0x40,
    kReadAttributes = 0x80,
};

constexpr uint32_t kAddFlagMask = 0x3FC76000u;
constexpr uint32_t kSpeakerMask = 0x3F000000u;

// A shared windowed-sinc filter (Kaiser window), reference counted. Its rows hold the L taps
// for read positions that fall at row / phases of a frame past a whole input frame; row
// `phases` is row 0 one frame on, so neighbouring rows can be interpolated. An exact table has
// one row per phase of a rational step (den == phases) and is read without interpolation.
struct FilterTable {
    uint32_t taps = 0;
    float cutoff = 0;  // relative to the source's Nyquist frequency
    uint32_t phases = 0;
    bool exact = false;
    std::atomic<int> refs{0};
    std::vector<float> data;   // (phases + 1) rows of taps coefficients
    std::vector<float> pairs;  // the same rows with every coefficient twice, for stereo frames
    const float* row(uint64_t r) const { return data.data() + static_cast<size_t>(r) * taps; }
    const float* pairRow(uint64_t r) const { return pairs.data() + static_cast<size_t>(r) * taps * 2; }
};

// Phases of the interpolated table used for steps whose denominator is larger than this.
constexpr uint32_t kMaxExactPhases = 1024;
constexpr uint32_t kInterpolatedPhases = 512;

FilterTable* acquireFilter(uint32_t taps, float cutoff, uint32_t phases, bool exact);
void releaseFilter(FilterTable* t);
uint32_t filterTableCount();

struct EnvNode {
    uint64_t pos = 0;  // frames
    float value = 0;
};

struct Envelope {
    std::vector<EnvNode> nodes;
    size_t cur = 0;  // index of the current node; nodes.size() once passed the last
    uint32_t type = 0;
    uint64_t clock = 0;
    float base = 0;

    bool active() const { return cur < nodes.size(); }
    float valueAhead(uint64_t n) const;
    // frames from the clock to the current node (0 when none)
    uint64_t toNode() const { return active() && nodes[cur].pos > clock ? nodes[cur].pos - clock : 0; }
    // Passes the nodes reached; returns true when the envelope ended now.
    bool advance(uint64_t frames);
    bool changing() const;  // between two different values
};

struct PositionRecord {
    uint64_t mixerPos = 0;  // bytes of mixer output (the core's count of the mixer)
    uint64_t sourcePos = 0;  // bytes of source data
};

struct Mixer;

struct MatrixTap {
    uint32_t in = 0;
    float coef = 0;
};

struct Source {
    Mixer* mixer = nullptr;
    uint32_t handle = 0;
    // cached attributes
    float freqAttr = 0, vol = 1, pan = 0;
    bool attrsValid = false;
    // source format
    uint32_t sflags = 0, schans = 0, sbps = 0, sfreq = 0;
    uint32_t addFlags = 0;
    uint32_t outOffset = 0;
    bool monoDup = false;
    bool matrix = false;
    uint64_t delay = 0, length = 0;
    std::atomic<uint32_t> state{0};

    // resampler: the read position is `pos` whole frames into the history plus frac / den of
    // a frame, and every output frame moves it on by stepWhole + stepFrac / den, exactly.
    FilterTable* table = nullptr;
    uint32_t taps = 8;
    uint64_t pos = 0, frac = 0, den = 1;
    uint64_t stepWhole = 1, stepFrac = 0;
    bool direct = false;
    std::vector<float> hist;  // interleaved source frames
    uint32_t histFrames = 0;
    int64_t histStart = 0;  // input frame index of hist[0] (negative while primed padding leads)
    bool needPrePad = true;
    bool draining = false;
    uint32_t realEnd = 0;  // frames of real data in hist while draining

    // gains
    std::vector<float> gCur, gDelta, gTarget;  // non-matrix: one per output channel used
    float mCur = 0, mDelta = 0, mTarget = 0;   // matrix: overall gain
    std::vector<std::vector<MatrixTap>> rows;  // matrix: per mixer channel
    uint32_t usedMask = 0;
    uint32_t ramp = 0;
    bool starting = true;  // gains start from 0 (or at once without ramp-in)

    Envelope env[3];  // frequency, volume, pan

    std::deque<PositionRecord> records;  // newest first
    uint32_t syncs[3] = {0, 0, 0};
    uint32_t produced = 0;
    std::atomic<int> busy{0};
    std::recursive_mutex m;
};

struct Mixer {
    uint32_t handle = 0;
    std::atomic<uint32_t> flags{0};
    uint32_t initFlags = 0;
    uint32_t chans = 0, bps = 0, freq = 0;
    uint64_t window = 0;  // bytes of position records kept
    uint32_t bufferMs = 0;
    std::atomic<uint64_t> latency{0};
    uint64_t total = 0;
    std::vector<Source*> sources;  // mixing order; changed under the mixer lock and the registry lock
    std::atomic<bool> mixing{false};
    RecursiveLock* lock = nullptr;
    std::vector<float> mixBuf, scratch, readBuf;
    uint32_t mostProduced = 0;

    uint32_t frameBytes() const { return chans * bps; }
    bool decoding() const { return (flags.load() & TONAL_STREAM_DECODE) != 0; }
};

std::recursive_mutex& registryLock();
std::vector<Mixer*>& registry();

// Option copies and values.
struct Options {
    std::atomic<uint32_t> logVolume{0}, logPan{0};
    std::atomic<uint32_t> bufferLen{2}, posExMs{2000}, splitBuffer{2000};
};
Options& options();

// resampling (MixerResample.cpp)
uint32_t chooseTaps(uint32_t handle);
bool chooseFilter(Source& s);
void computeStep(Source& s);
// Output frames (at most want) the history can feed now.
uint32_t framesAvailable(const Source& s, uint32_t want);
// Input frames the history must hold to make want output frames.
uint64_t inputNeeded(const Source& s, uint32_t want);
// The most output frames one read of about 65536 input frames can feed.
uint32_t framesPerRead(const Source& s);
// k output frames of the used source channels (k x schans), resampled into the mixer's
// scratch buffer or, for the direct kernel, straight from the history.
const float* resample(Mixer& m, Source& s, uint32_t k);
// Moves the read position on by k output frames.
void advanceResampler(Source& s, uint32_t k);

// gains, envelopes, matrices (MixerGain.cpp)
void resetGains(Source& s);
void computeGains(Source& s, uint32_t b);
uint32_t rampLength(const Source& s, bool starting);
int buildRouting(Source& s, uint32_t deviceInitFlags);  // 0 or an error code
void setEnvelope(Source& s, uint32_t type, const TONAL_MixerNode* nodes, uint32_t count);

// mixing (MixerMix.cpp)
uint32_t mixingProc(TONAL_Handle handle, void* buffer, uint32_t length, void* user);
void addRecord(Source& s, uint64_t mixerPos);
uint64_t audiblePosition(Mixer& m);

// removal (Mixer.cpp)
void unlinkAndDispose(Source* s, bool deferFree);
void freeSource(Source* s);
void queueFree(Source* s);
void primeHistory(Source& s);

}  // namespace tonal::mix
