/*
 * Finds where a run of back-to-back MPEG frames begins by walking headers through one FrameReader.
 * A run at the start offset is accepted once confirmed; a later one becomes a candidate and must
 * grow longer to win outright. When a run breaks, the search resumes past its first header.
 */
#include "AudioLibrary/mpeg/MpegScan.h"

#include <cstring>

#include "AudioLibrary/mpeg/MpegFrameReader.h"

namespace tonal::mpeg {
namespace {

constexpr uint64_t kAcceptLaterRun = 40;  // frames a run not at the start needs

uint64_t confirmFrames(int layer) { return layer == 1 ? 14 : 6; }  // more than this confirms

}  // namespace

std::optional<uint64_t> scanForMpegStream(MpegSource& source, uint64_t start, uint32_t window) {
    // Containers that carry MPEG audio inside them are left to their own readers.
    uint8_t head[12] = {};
    if (!source.seek(start)) return std::nullopt;
    size_t got = source.read(head, sizeof head);
    if (got >= 12 && std::memcmp(head + 8, "AVI ", 4) == 0) return std::nullopt;
    if (got >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3) return std::nullopt;

    FrameReader reader(source);
    reader.setProbeMode(true);
    std::optional<uint64_t> candidate;
    uint64_t resume = start;
    while (resume - start < window) {
        reader.unlock();
        // The loop condition keeps resume - start below window, so this remainder stays above
        // zero.
        reader.setJunkLimit(window - static_cast<uint32_t>(resume - start));
        if (!reader.reset(resume)) break;
        FrameHeader h;
        uint64_t first = 0;
        if (reader.next(h, first) == nullptr || first - start >= window) break;
        reader.lock(h.raw);
        reader.setJunkLimit(FrameReader::kProbeJunkLimit);
        const uint64_t threshold = confirmFrames(h.layer);
        uint64_t frames = 1;
        uint64_t expected = first + static_cast<uint64_t>(h.frameBytes);
        uint64_t lastCounted = first;
        bool isCandidate = false;
        for (;;) {
            // For layer 3 the threshold is 6, so the seventh consecutive frame confirms the run.
            if (frames > threshold) {
                if (first == start) return first;
                if (!isCandidate) {
                    // Replaces any earlier candidate, so the latest confirmed run is returned if
                    // none reaches 40 frames.
                    candidate = first;
                    isCandidate = true;
                }
                if (frames >= kAcceptLaterRun) return first;
            }
            uint64_t pos = 0;
            if (reader.next(h, pos) == nullptr) {
                if (!reader.junkLimitReached()) return candidate;  // end of the data
                break;
            }
            if (pos != expected) break;
            lastCounted = pos;
            expected = pos + static_cast<uint64_t>(h.frameBytes);
            ++frames;
        }
        // An unconfirmed run is retried one byte on, as a real frame may begin inside a false one;
        // a candidate's counted frames are skipped.
        resume = isCandidate ? lastCounted + 1 : first + 1;
    }
    return candidate;
}

}  // namespace tonal::mpeg
