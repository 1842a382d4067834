/*
 * Builds low-pass interpolation filters and shares them between callers through shared_ptr. A
 * request turns quality and rates into a tap count and a cutoff, then looks through a list of weak
 * pointers for a live table near enough. On a miss it builds a new table and lists it. One mutex
 * covers search and build, so two threads with the same request cannot both build it.
 */
#include "AudioLibrary/core/ResampleTable.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tonal {

namespace {
// Allocated once and not freed, so it stays usable while the process exits.
std::mutex& tableMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::vector<std::weak_ptr<ResampleTable>>& tables() {
    static auto* t = new std::vector<std::weak_ptr<ResampleTable>>();
    return *t;
}

void build(ResampleTable& t) {
    const uint32_t T = t.taps;
    const double c = t.cutoff;
    t.data.assign(static_cast<size_t>(ResampleTable::kPhases) * T * 2, 0.0f);
    std::vector<double> coef(static_cast<size_t>(ResampleTable::kPhases) * T);
    for (int j = 0; j <= 64; ++j) {
        double sum = 0;
        for (uint32_t k = 0; k < T; ++k) {
            // Distance from the filter centre, in taps times pi. With T = 8 and j = 0 it is zero
            // at k = 3, where the sinc takes its limit c.
            double m = M_PI * (static_cast<double>(k) + 1 - T / 2.0 - j / 128.0);
            double s = m == 0 ? c : std::sin(m * c) / m;
            double a = m / (T / 2.0) + M_PI;
            double w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
            coef[static_cast<size_t>(j) * T + k] = s * w;
            sum += s * w;
        }
        // Scales the phase to a sum of 1, so a constant signal keeps its level.
        for (uint32_t k = 0; k < T; ++k) coef[static_cast<size_t>(j) * T + k] /= sum;
    }
    for (int j = 65; j < ResampleTable::kPhases; ++j) {
        int src = 128 - j;  // 63 down to 1
        // Phase 128 - j is phase j with its taps reversed: 65 comes from 63.
        for (uint32_t k = 0; k < T; ++k) coef[static_cast<size_t>(j) * T + k] = coef[static_cast<size_t>(src) * T + (T - 1 - k)];
    }
    for (int j = 0; j < ResampleTable::kPhases; ++j) {
        for (uint32_t k = 0; k < T; ++k) {
            double here = coef[static_cast<size_t>(j) * T + k];
            // the phase after the last is phase 0 one tap further on
            double next = j + 1 < ResampleTable::kPhases ? coef[static_cast<size_t>(j + 1) * T + k]
                                                          : (k >= 1 ? coef[k - 1] : 0.0);
            t.data[(static_cast<size_t>(j) * T + k) * 2] = static_cast<float>(here);
            t.data[(static_cast<size_t>(j) * T + k) * 2 + 1] = static_cast<float>(next - here);
        }
    }
}
}  // namespace

std::shared_ptr<ResampleTable> ResampleTable::acquire(int quality, double inRate, double outRate) {
    if (quality <= 0 || inRate <= 0 || outRate <= 0) return nullptr;
    const uint32_t T = tapsFor(quality);
    double c = std::min(outRate / inRate, 1.0);
    double d = 4;
    if (inRate > 37000 && outRate > 40000) {
        double e = std::min((inRate - 37000) / 3000, 1.0);
        d = 4 - std::min(e * e * (4 - 0.01 * T), outRate * 0.00005);
    }
    // For 48000 to 44100 at 16 taps, c = 0.91875 and d = 1.795, giving about 0.807.
    c = std::max(0.85 * c, c - d / T);
    std::lock_guard lk(tableMutex());
    auto& list = tables();
    std::shared_ptr<ResampleTable> best;
    // Largest cutoff difference accepted: 0.0625 at 8 taps, 0.015625 from 32 up.
    double bestDist = 0.5 / std::min<uint32_t>(T, 32);
    for (auto& w : list) {
        auto t = w.lock();
        if (!t || t->taps != T) continue;
        double dist = std::fabs(t->cutoff - c);
        if (dist <= bestDist) {
            bestDist = dist;
            best = t;
        }
    }
    if (best) return best;
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::weak_ptr<ResampleTable>& w) { return w.expired(); }),
               list.end());
    auto t = std::make_shared<ResampleTable>();
    t->taps = T;
    t->cutoff = static_cast<float>(c);
    build(*t);
    list.push_back(t);
    return t;
}

size_t ResampleTable::liveTables() {
    std::lock_guard lk(tableMutex());
    size_t n = 0;
    for (auto& w : tables())
        if (!w.expired()) ++n;
    return n;
}

}  // namespace tonal
