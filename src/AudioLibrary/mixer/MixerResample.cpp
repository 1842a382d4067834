// The mixer's source resampling: Kaiser-windowed sinc filters shared between sources, the exact
// rational step from the source's rate to the mixer's, and the kernels that filter the history.
//
// The read position is a whole frame plus an exact fraction frac / den, so the phase never
// drifts: for a rate ratio that reduces to a small fraction (44100 to 48000 is 147 / 160) the
// filter has one precomputed row per phase and is read as it is; for any other ratio a table of
// kInterpolatedPhases rows is interpolated linearly between the two rows around the position.
//
// Threads: chooseFilter runs with the source's mutex held (at add time and from the source's
// attribute sync); the rest runs in the mixing procedure, under the same mutex.
#include "AudioLibrary/mixer/MixerInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace tonal::mix {

namespace {

using Wide = unsigned __int128;

// Each quality: taps, stop-band attenuation (dB) and where the stop band starts, as a fraction
// of the lower of the two Nyquist frequencies. The pass band ends one Kaiser transition width
// below it. Figures for 44100 Hz into 48000 Hz (Nyquist 22050 Hz):
//   0:   4 taps,  40 dB, pass band to 0.40 (8.8 kHz),  stop band from 1.51 (images above 33 kHz)
//   1:   8 taps,  70 dB, pass band to 0.27 (6.0 kHz),  stop band from 1.35 (images above 30 kHz)
//   2:  16 taps,  80 dB, pass band to 0.45 (9.9 kHz),  stop band from 1.08 (images above 24 kHz)
//   3:  32 taps, 100 dB, pass band to 0.60 (13.2 kHz), stop band from 1.00 (22.05 kHz)
//   4:  64 taps, 130 dB, pass band to 0.73 (16.2 kHz), stop band from 1.00 (22.05 kHz)
//   5: 128 taps, 140 dB, pass band to 0.86 (18.9 kHz), stop band from 1.00 (22.05 kHz)
// The low qualities let images of the top octave through in exchange for a usable pass band.
struct FilterDesign {
    uint32_t taps;
    double stopDb;
    double stopEdge;
};
constexpr FilterDesign kFilterDesigns[6] = {{4, 40, 1.51},  {8, 70, 1.35},   {16, 80, 1.08},
                                            {32, 100, 1.0}, {64, 130, 1.0}, {128, 140, 1.0}};

// The Kaiser transition width for a length and attenuation, as a fraction of Nyquist.
double kaiserTransition(const FilterDesign& d) { return 2 * (d.stopDb - 7.95) / (14.36 * d.taps); }

double kaiserBeta(double stopDb) {
    if (stopDb > 50) return 0.1102 * (stopDb - 8.7);
    if (stopDb > 21) return 0.5842 * std::pow(stopDb - 21, 0.4) + 0.07886 * (stopDb - 21);
    return 0;
}

double besselI0(double x) {
    double sum = 1, term = 1;
    const double q = x * x / 4;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

std::mutex& filterTableLock() {
    static auto* m = new std::mutex;
    return *m;
}

std::vector<FilterTable*>& filterTables() {
    static auto* v = new std::vector<FilterTable*>;
    return *v;
}

int qualityOfTaps(uint32_t taps) {
    for (int q = 0; q < 6; ++q)
        if (kFilterDesigns[q].taps == taps) return q;
    return 1;
}

// Row n of phases holds the taps for a read position n / phases of a frame past the whole
// frame: tap j lies at x = j + 1 - L/2 - n / phases frames from the position. Each row sums to 1.
void buildFilterTable(FilterTable& t, uint32_t taps, float cutoff, uint32_t phases, bool exact) {
    t.taps = taps;
    t.cutoff = cutoff;
    t.phases = phases;
    t.exact = exact;
    const FilterDesign& design = kFilterDesigns[qualityOfTaps(taps)];
    const double beta = kaiserBeta(design.stopDb);
    const double norm = besselI0(beta);
    const double half = taps / 2.0;
    const size_t rows = static_cast<size_t>(phases) + 1;
    t.data.assign(rows * taps, 0.0f);
    t.pairs.assign(rows * taps * 2, 0.0f);
    std::vector<double> row(taps);
    for (size_t n = 0; n < rows; ++n) {
        double sum = 0;
        for (uint32_t j = 0; j < taps; ++j) {
            const double x = j + 1.0 - half - static_cast<double>(n) / phases;
            const double u = M_PI * x;
            const double s = u == 0 ? static_cast<double>(cutoff) : std::sin(u * static_cast<double>(cutoff)) / u;
            const double r = std::clamp(x / half, -1.0, 1.0);
            row[j] = s * besselI0(beta * std::sqrt(1 - r * r)) / norm;
            sum += row[j];
        }
        for (uint32_t j = 0; j < taps; ++j) {
            const auto c = static_cast<float>(row[j] / sum);
            t.data[n * taps + j] = c;
            t.pairs[(n * taps + j) * 2] = c;
            t.pairs[(n * taps + j) * 2 + 1] = c;
        }
    }
}

// The cutoff (relative to the source's Nyquist) of a quality when the mixer's rate over the
// source's is d.
float cutoffFor(int quality, double d) {
    const FilterDesign& design = kFilterDesigns[quality];
    const double stop = design.stopEdge * d;
    const double pass = std::max(stop - kaiserTransition(design), 0.5 * stop);
    return static_cast<float>((pass + stop) / 2);
}

// hz / mixerFreq as num / den in lowest terms: exact for any float rate times a float
// envelope value (scaled by a power of two until whole), rounded only past 2^52.
void exactRatio(double hz, uint32_t mixerFreq, uint64_t& num, uint64_t& den) {
    int k = 0;
    while (k < 40 && std::ldexp(hz, k) != std::floor(std::ldexp(hz, k)) && std::ldexp(hz, k + 1) < 0x1p62 &&
           (static_cast<uint64_t>(mixerFreq) << (k + 1)) < (1ull << 52))
        ++k;
    num = static_cast<uint64_t>(std::llround(std::ldexp(hz, k)));
    den = static_cast<uint64_t>(mixerFreq) << k;
    if (num == 0) {
        // the slowest step there is: never standing still
        num = 1;
        den = 1ull << 17;
        return;
    }
    const uint64_t g = std::gcd(num, den);
    num /= g;
    den /= g;
}

uint32_t phasesFor(uint64_t den, bool& exact) {
    exact = den <= kMaxExactPhases;
    return exact ? static_cast<uint32_t>(den) : kInterpolatedPhases;
}

// Swaps the table for one whose rows suit the current step, keeping length and cutoff.
void matchTableToStep(Source& s) {
    bool exact = false;
    const uint32_t phases = phasesFor(s.den, exact);
    if (!s.table || (s.table->exact == exact && s.table->phases == phases)) return;
    if (FilterTable* t = acquireFilter(s.taps, s.table->cutoff, phases, exact)) {
        releaseFilter(s.table);
        s.table = t;
    }
    // else: the kernels interpolate whatever table the source has
}

// Four floats as one SSE (or NEON) register; GCC and clang both know the type.
typedef float FilterLanes __attribute__((vector_size(16)));

inline FilterLanes loadFilterLanes(const float* p) {
    FilterLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The sum of a[i] * b[i] over n floats (a multiple of 4), kept in four lanes: lane i % 4.
inline FilterLanes dotLanes(const float* a, const float* b, uint32_t n) {
    FilterLanes s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 += loadFilterLanes(a + i) * loadFilterLanes(b + i);
        s1 += loadFilterLanes(a + i + 4) * loadFilterLanes(b + i + 4);
        s2 += loadFilterLanes(a + i + 8) * loadFilterLanes(b + i + 8);
        s3 += loadFilterLanes(a + i + 12) * loadFilterLanes(b + i + 12);
    }
    for (; i < n; i += 4) s0 += loadFilterLanes(a + i) * loadFilterLanes(b + i);
    return (s0 + s1) + (s2 + s3);
}

// One output frame from the history at h (the first of the L frames under the filter) with the
// coefficient row c (L taps) or, for stereo, its paired row.
inline void filterFrame(const float* h, const float* c, const float* pairs, uint32_t L, uint32_t sc, uint32_t mask,
                        float* out) {
    if (sc == 1) {
        const FilterLanes v = dotLanes(h, c, L);
        out[0] = (v[0] + v[1]) + (v[2] + v[3]);
        return;
    }
    if (sc == 2) {
        // interleaved frames against paired coefficients: even lanes left, odd lanes right
        const FilterLanes v = dotLanes(h, pairs, 2 * L);
        out[0] = (mask & 1) ? v[0] + v[2] : 0.0f;
        out[1] = (mask & 2) ? v[1] + v[3] : 0.0f;
        return;
    }
    for (uint32_t ch = 0; ch < sc; ++ch) {
        if (ch < 32 && !(mask & (1u << ch))) {
            out[ch] = 0;
            continue;
        }
        float acc = 0;
        for (uint32_t j = 0; j < L; ++j) acc += h[j * sc + ch] * c[j];
        out[ch] = acc;
    }
}

// One output frame on: the fraction stays below den, so it carries at most one frame.
inline void stepOn(uint64_t& pos, uint64_t& frac, uint64_t whole, uint64_t part, uint64_t den) {
    pos += whole;
    frac += part;
    if (frac >= den) {
        frac -= den;
        ++pos;
    }
}

// Output frames k >= 0 (at most want) whose first history frame is at most limit.
uint32_t outputsUpTo(const Source& s, int64_t limit, uint32_t want) {
    if (limit < 0 || static_cast<int64_t>(s.pos) > limit) return 0;
    const uint64_t frames = static_cast<uint64_t>(limit) - s.pos + 1;
    if (s.direct) return static_cast<uint32_t>(std::min<uint64_t>(frames, want));
    const Wide room = static_cast<Wide>(frames) * s.den - 1 - s.frac;
    const Wide full = static_cast<Wide>(s.stepWhole) * s.den + s.stepFrac;
    const Wide k = room / full + 1;
    return static_cast<uint32_t>(std::min<Wide>(k, want));
}

}  // namespace

FilterTable* acquireFilter(uint32_t taps, float cutoff, uint32_t phases, bool exact) {
    std::lock_guard lk(filterTableLock());
    const double limit = 1.0 - 0.4 / std::min<uint32_t>(taps, 32);
    for (FilterTable* t : filterTables()) {
        if (t->taps != taps || t->phases != phases || t->exact != exact || t->refs.load() == 0) continue;
        double ratio = std::min(t->cutoff, cutoff) / std::max(t->cutoff, cutoff);
        if (ratio > limit) {
            t->refs.fetch_add(1);
            return t;
        }
    }
    try {
        for (FilterTable* t : filterTables()) {
            if (t->taps == taps && t->refs.load() == 0) {
                buildFilterTable(*t, taps, cutoff, phases, exact);
                t->refs.store(1);
                return t;
            }
        }
        auto t = std::make_unique<FilterTable>();
        buildFilterTable(*t, taps, cutoff, phases, exact);
        filterTables().push_back(t.get());
        t->refs.store(1);
        return t.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void releaseFilter(FilterTable* t) {
    if (!t) return;
    std::lock_guard lk(filterTableLock());
    t->refs.fetch_sub(1);
}

uint32_t filterTableCount() {
    std::lock_guard lk(filterTableLock());
    uint32_t n = 0;
    for (FilterTable* t : filterTables())
        if (t->refs.load() > 0) ++n;
    return n;
}

uint32_t chooseTaps(uint32_t handle) {
    float q = 0;
    if (!TONAL_ChannelGetAttribute(handle, TONAL_ATTRIB_SRC, &q) || !(q == q)) return 8;
    return kFilterDesigns[std::clamp(static_cast<int>(q), 0, 5)].taps;
}

// Chooses (or swaps) the source's filter table; the history keeps its alignment with the new
// filter centre. Source mutex held.
bool chooseFilter(Source& s) {
    const uint32_t L = chooseTaps(s.handle);
    float f = 0;
    if (!TONAL_ChannelGetAttribute(s.handle, TONAL_ATTRIB_FREQ, &f) || f <= 0) f = static_cast<float>(s.sfreq);
    const double d = std::min(static_cast<double>(s.mixer->freq) / f, 1.0);
    uint64_t num = 0, den = 1;
    exactRatio(f, s.mixer->freq, num, den);
    bool exact = false;
    const uint32_t phases = phasesFor(den, exact);
    FilterTable* t = acquireFilter(L, cutoffFor(qualityOfTaps(L), d), phases, exact);
    if (!t) return false;
    FilterTable* old = s.table;
    uint32_t oldL = s.taps;
    s.table = t;
    s.taps = L;
    releaseFilter(old);
    if (old && oldL != L && s.histFrames) {
        // keep the frame under the centre where it was: the centre sits L/2 - 1 frames in
        const int64_t shift = static_cast<int64_t>(L / 2) - static_cast<int64_t>(oldL / 2);
        const uint32_t ch = s.schans;
        if (shift > 0) {
            // more frames before the centre: repeat the first one
            std::vector<float> pad(static_cast<size_t>(shift) * ch);
            for (int64_t i = 0; i < shift; ++i) std::copy(s.hist.begin(), s.hist.begin() + ch, pad.begin() + i * ch);
            s.hist.insert(s.hist.begin(), pad.begin(), pad.end());
            s.histFrames += static_cast<uint32_t>(shift);
            if (s.draining) s.realEnd += static_cast<uint32_t>(shift);
            s.histStart -= shift;
        } else if (shift < 0) {
            uint32_t drop = static_cast<uint32_t>(std::min<int64_t>(-shift, s.histFrames));
            s.hist.erase(s.hist.begin(), s.hist.begin() + static_cast<size_t>(drop) * ch);
            s.histFrames -= drop;
            if (s.draining) s.realEnd = s.realEnd > drop ? s.realEnd - drop : 0;
            s.histStart += drop;
        }
    }
    return true;
}

void computeStep(Source& s) {
    const double limit = 16384.0 * s.mixer->freq;
    double hz = static_cast<double>(s.freqAttr) * static_cast<double>(s.env[0].valueAhead(0));
    if (!(hz > 0)) hz = 0;
    hz = std::min(hz, limit);
    uint64_t num = 0, den = 1;
    exactRatio(hz, s.mixer->freq, num, den);
    if (den != s.den) {
        // the same point of the frame in the new denominator
        uint64_t f = static_cast<uint64_t>((static_cast<Wide>(s.frac) * den + s.den / 2) / s.den);
        s.frac = std::min(f, den - 1);
        s.den = den;
    }
    s.stepWhole = num / den;
    s.stepFrac = num % den;
    s.direct = s.stepWhole == 1 && s.stepFrac == 0;
    if (s.direct) s.frac = 0;
    else matchTableToStep(s);
}

uint32_t framesAvailable(const Source& s, uint32_t want) {
    const int64_t L = s.taps;
    int64_t limit = static_cast<int64_t>(s.histFrames) - (s.direct ? L / 2 : L);
    if (s.draining) limit = std::min<int64_t>(limit, static_cast<int64_t>(s.realEnd) - L / 2);
    return outputsUpTo(s, limit, want);
}

uint64_t inputNeeded(const Source& s, uint32_t want) {
    if (s.direct) return s.pos + (want - 1) + s.taps / 2;
    const Wide f = static_cast<Wide>(s.frac) + static_cast<Wide>(want - 1) * s.stepFrac;
    return s.pos + static_cast<uint64_t>(want - 1) * s.stepWhole + static_cast<uint64_t>(f / s.den) + s.taps;
}

uint32_t framesPerRead(const Source& s) {
    if (s.direct) return 65536;
    const Wide full = static_cast<Wide>(s.stepWhole) * s.den + s.stepFrac;
    const Wide k = (static_cast<Wide>(65536) * s.den) / full;
    return static_cast<uint32_t>(std::clamp<Wide>(k, 1, 65536));
}

void advanceResampler(Source& s, uint32_t k) {
    if (s.direct) {
        s.pos += k;
        return;
    }
    const Wide f = static_cast<Wide>(s.frac) + static_cast<Wide>(k) * s.stepFrac;
    s.pos += static_cast<uint64_t>(k) * s.stepWhole + static_cast<uint64_t>(f / s.den);
    s.frac = static_cast<uint64_t>(f % s.den);
}

const float* resample(Mixer& m, Source& s, uint32_t k) {
    const uint32_t sc = s.schans;
    const uint32_t L = s.taps;
    if (s.direct) return s.hist.data() + (s.pos + L / 2 - 1) * sc;
    if (m.scratch.size() < static_cast<size_t>(k) * sc) m.scratch.resize(static_cast<size_t>(k) * sc);
    float* out = m.scratch.data();
    const FilterTable& t = *s.table;
    const uint32_t mask = s.matrix ? s.usedMask : 0xFFFFFFFFu;
    const float* hist = s.hist.data();
    uint64_t pos = s.pos, frac = s.frac;
    const uint64_t den = s.den, sw = s.stepWhole, sf = s.stepFrac;
    if (t.exact && t.phases == den) {
        for (uint32_t i = 0; i < k; ++i, out += sc) {
            filterFrame(hist + pos * sc, t.row(frac), t.pairRow(frac), L, sc, mask, out);
            stepOn(pos, frac, sw, sf, den);
        }
        return m.scratch.data();
    }
    // between two rows: the coefficients interpolated for this frame's position
    float coef[128], pairs[256];
    const double perPhase = static_cast<double>(t.phases) / static_cast<double>(den);
    for (uint32_t i = 0; i < k; ++i, out += sc) {
        const double at = static_cast<double>(frac) * perPhase;
        const auto r = std::min(static_cast<uint32_t>(at), t.phases - 1);
        const auto w = static_cast<float>(at - r);
        const float* a = t.row(r);
        const float* b = t.row(r + 1);
        for (uint32_t j = 0; j < L; ++j) coef[j] = a[j] + w * (b[j] - a[j]);
        if (sc == 2)
            for (uint32_t j = 0; j < L; ++j) pairs[2 * j] = pairs[2 * j + 1] = coef[j];
        filterFrame(hist + pos * sc, coef, pairs, L, sc, mask, out);
        stepOn(pos, frac, sw, sf, den);
    }
    return m.scratch.data();
}

}  // namespace tonal::mix
