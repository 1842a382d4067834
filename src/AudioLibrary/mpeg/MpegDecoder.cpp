/*
 * Decodes MPEG audio frames to interleaved 16-bit or float output. Opening finds the first frame,
 * locks the reader to its header, settles length, delay and padding, and ends in restart(). From
 * then on read() drains pcm_ between pcmHead_ and pcmTail_ and calls decodeNextFrame() when
 * nothing may be handed out. Start delay is removed through discardSamples_, end padding by
 * keeping holdBackSamples_ back until the end is known. Scans use a FrameReader of their own but
 * move the shared source, so reader_ must be reset before it decodes again.
 */
#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/core/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tonal::mpeg {
namespace {

constexpr uint32_t kLayer3DecoderDelay = 529;
constexpr size_t kTableGrowth = 256;

// Round to nearest (ties to even, as the FPU does) and saturate, without a library call:
// adding 1.5 * 2^23 leaves the rounded integer in the low mantissa bits.
inline int16_t toInt16(float v) {
    // The clamp keeps the biased sum between 2^23 and 2^24, where neighbouring floats are exactly
    // 1 apart; outside that range the subtraction below would not give the integer. 2.5 becomes
    // 12582914 (tie to even), bits 0x4B400002, result 2; 3.5 gives 4.
    v = std::clamp(v, -32768.0f, 32767.0f);
    float biased = v + 12582912.0f;
    int32_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    return static_cast<int16_t>(bits - 0x4B400000);
}

}  // namespace

MpegDecoder::MpegDecoder(MpegSource& source, const MpegOpenOptions& options)
    : source_(source), options_(options), reader_(source) {}

// The decoder keeps a reference to `source`, which must outlive it. When init() fails the
// half-built object is destroyed here.
std::unique_ptr<MpegDecoder> MpegDecoder::open(MpegSource& source, uint64_t start, const MpegOpenOptions& options) {
    std::unique_ptr<MpegDecoder> d(new MpegDecoder(source, options));
    if (!d->init(start)) return nullptr;
    return d;
}

bool MpegDecoder::init(uint64_t start) {
    reader_.setCountJunk(!(options_.mpegFlags & 2));
    if (source_.isNetwork() && source_.isRing()) reader_.setJunkLimit(FrameReader::kRingJunkLimit);
    layer3_.setKeepPartialGranule(options_.mpegFlags & 1);
    if (!reader_.reset(start)) return false;
    FrameHeader h;
    uint64_t framePos = 0;
    const uint8_t* frame = reader_.next(h, framePos);
    if (frame == nullptr) return false;
    // From here on a header must agree in version, layer and sampling rate, so samplesPerFrame
    // holds for the whole stream; the frame arithmetic in seek() depends on that.
    reader_.lock(h.raw);

    info_.version = h.version;
    info_.layer = h.layer;
    info_.sampleRate = h.sampleRate;
    info_.channels = h.channels;
    info_.outputChannels = (options_.flags & kCreateMono) ? 1 : h.channels;
    info_.bytesPerSample = (options_.flags & kCreateFloat) ? 4 : 2;
    info_.samplesPerFrame = h.samplesPerFrame;
    info_.firstBitrateKbps = h.bitrateKbps;
    info_.dataStart = framePos;

    uint64_t length = source_.length();
    bool ignoreDelay = options_.flags & kCreateIgnoreDelay;
    if (length > 0) {
        // The tag comment goes first so that non-zero figures in the information frame replace it.
        // dataLength has to wait for readInfoFrame(), which may move dataStart past that frame.
        if (!ignoreDelay) readGaplessComment();
        bool countGiven = readInfoFrame(h, frame, framePos);
        info_.dataLength = length > info_.dataStart ? length - info_.dataStart : 0;
        if ((options_.flags & kCreatePrescan) && !source_.isNetwork()) {
            fullScan(0, 0);
        } else if (!countGiven) {
            estimateFrames();
        }
    }
    finishLength();

    size_t frameSamples = static_cast<size_t>(h.samplesPerFrame) * static_cast<size_t>(info_.outputChannels);
    holdBackSamples_ = static_cast<size_t>(info_.paddingSamples) * static_cast<size_t>(info_.outputChannels);
    // decodeNextFrame() runs when at most holdBackSamples_ are still held, so after compaction the
    // held samples and one new frame fit. MPEG-1 stereo with 1000 padding samples: 2304 * 2 + 2000
    // + 64 = 6672 floats.
    pcm_.assign(frameSamples * 2 + holdBackSamples_ + 64, 0.0f);
    restart();
    return true;
}

// Searches the raw tag bytes for the key and reads three hex numbers after it: a zero, the delay
// and the padding. "00000000 00000840 000001C0" gives 2112 and 448. The first key found ends the
// search, even if its text does not parse.
void MpegDecoder::readGaplessComment() {
    const uint8_t* tag = options_.id3v2;
    size_t size = options_.id3v2Size;
    if (tag == nullptr || size < 111) return;
    static const char kKey[] = "iTunSMPB";
    for (size_t i = 10; i + 100 <= size; ++i) {
        if (std::memcmp(tag + i, kKey, 9) != 0) continue;  // NUL included
        char text[128];
        size_t n = std::min(sizeof text - 1, size - (i + 9));
        std::memcpy(text, tag + i + 9, n);
        text[n] = 0;
        unsigned zero = 0, delay = 0, padding = 0;
        if (std::sscanf(text, "%x %x %x", &zero, &delay, &padding) == 3 && zero == 0) {
            info_.delaySamples = delay;
            info_.paddingSamples = padding;
        }
        return;
    }
}

// Returns true when the frame gave the frame count the length is to be computed from.
bool MpegDecoder::readInfoFrame(const FrameHeader& h, const uint8_t* frame, uint64_t framePos) {
    // The tag lies where a Layer III frame's main data would begin: byte 36 for MPEG-1 stereo, 21
    // for MPEG-1 mono.
    const int tagAt = 4 + h.sideInfoBytes();
    if (tagAt + 8 > h.frameBytes) return false;
    const uint8_t* p = frame + tagAt;
    const uint8_t* frameEnd = frame + h.frameBytes;
    // False when init() will run a full scan afterwards. The stored frame count is then ignored,
    // while data start, table of contents and delay are still taken.
    const bool estimate = !((options_.flags & kCreatePrescan) && !source_.isNetwork());
    const bool ignoreDelay = options_.flags & kCreateIgnoreDelay;
    const uint64_t length = source_.length();

    if (std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Info", 4) == 0) {
        const bool xing = p[0] == 'X';
        uint32_t flags = be32(p + 4);
        const uint8_t* q = p + 8;
        uint64_t frames = 0, bytes = 0;
        const uint8_t* toc = nullptr;
        if (flags & 1) {
            if (q + 4 > frameEnd) return false;
            frames = be32(q);
            q += 4;
        }
        if (flags & 2) {
            if (q + 4 > frameEnd) return false;
            bytes = be32(q);
            q += 4;
        }
        if (flags & 4) {
            if (q + 100 > frameEnd) return false;
            toc = q;
            q += 100;
        }
        if (flags & 8) q += 4;
        uint64_t dataStart = framePos + static_cast<uint64_t>(h.frameBytes);
        uint64_t dataLength = length > dataStart ? length - dataStart : 0;
        // With 1000000 bytes after this frame, a stored count of 991000 is refused and 995000
        // accepted. This test precedes every change to info_, so a refused frame leaves nothing
        // behind.
        if (bytes != 0 && (bytes + 8192 < dataLength || bytes > dataLength + dataStart + 8192)) {
            // The byte count does not fit this file (edited or cut): the frame is decoded
            // as audio and its figures are not used.
            return false;
        }
        info_.dataStart = dataStart;
        // Falling entries would make the interpolation in seek() run backwards, so such a table is
        // dropped. The copy is needed because `toc` points into the reader's window.
        if (xing && toc) {
            bool increasing = true;
            for (int i = 1; i < 100; ++i)
                if (toc[i] < toc[i - 1]) increasing = false;
            if (increasing) {
                std::memcpy(toc_, toc, 100);
                hasToc_ = true;
            }
        }
        // Delay and padding are 12 bits each, packed in three bytes: 24 05 9A gives 0x240 = 576
        // and 0x59A = 1434. When both are zero, the values from the tag comment stay.
        if (!ignoreDelay && q + 24 <= frameEnd) {
            uint32_t delay = (uint32_t{q[21]} << 4) | (q[22] >> 4);
            uint32_t padding = ((uint32_t{q[22]} & 15) << 8) | q[23];
            if (delay != 0 || padding != 0) {
                info_.delaySamples = delay;
                info_.paddingSamples = padding;
            }
        }
        if ((flags & 1) && estimate) {
            infoFrames_ = frames;
            info_.frames = frames;
            if (xing) info_.variableBitrate = true;
            return true;
        }
        return false;
    }
    if (std::memcmp(p, "VBRI", 4) == 0) {
        if (p + 18 > frameEnd) return false;
        if (!ignoreDelay) {
            uint32_t delay = (uint32_t{p[6]} << 8) | p[7];
            if (delay > 4000 && !h.isMpeg1()) delay /= 2;
            // finishLength() adds the 529 back, so a stored 1105 becomes 576 here and 1105 again
            // there.
            info_.delaySamples = delay > kLayer3DecoderDelay ? delay - kLayer3DecoderDelay : 0;
        }
        if (estimate) {
            infoFrames_ = be32(p + 14);
            info_.frames = infoFrames_;
            info_.variableBitrate = true;
            return true;
        }
    }
    return false;
}

// `fromFrame` is the number of the frame at `fromOffset`, counted from dataStart. The scan runs to
// the end of the data, which is what makes the frame count exact.
void MpegDecoder::fullScan(uint64_t fromFrame, uint64_t fromOffset) {
    FrameReader scan(source_);
    scan.lock(reader_.locked());
    scan.setCountJunk(!(options_.mpegFlags & 2));
    if (!scan.reset(info_.dataStart + fromOffset)) return;
    FrameHeader h;
    uint64_t pos = 0;
    uint64_t frames = fromFrame;
    int bitrate = info_.firstBitrateKbps;
    while (scan.next(h, pos) != nullptr) {
        // Entry k - 1 holds the offset of frame 32 * k. The size test stops a continued scan from
        // storing its starting frame twice: resuming at frame 64 with two entries, 64 / 32 is not
        // above 2.
        if (frames > 0 && frames % 32 == 0 && frames / 32 > seekTable_.size()) {
            if (seekTable_.size() == seekTable_.capacity()) seekTable_.reserve(seekTable_.size() + kTableGrowth);
            seekTable_.push_back(pos - info_.dataStart);
        }
        if (h.bitrateKbps != bitrate) info_.variableBitrate = true;
        ++frames;
    }
    info_.frames = frames;
    info_.exactLength = true;
}

void MpegDecoder::estimateFrames() {
    FrameReader scan(source_);
    scan.lock(reader_.locked());
    if (!scan.reset(info_.dataStart)) return;
    double limitMs = 3000.0;
    if (source_.isNetwork() && options_.netBufferMs > 0) limitMs = std::min(limitMs, double(options_.netBufferMs));
    FrameHeader h;
    uint64_t pos = 0, counted = 0, bytes = 0;
    double ms = 0;
    while (ms < limitMs && scan.next(h, pos) != nullptr) {
        ++counted;
        bytes += static_cast<uint64_t>(h.frameBytes);
        ms += 1000.0 * h.samplesPerFrame / h.sampleRate;
        if (h.bitrateKbps != info_.firstBitrateKbps) info_.variableBitrate = true;
    }
    if (bytes == 0) return;
    // Scales the sampled frames to the whole data, rounded to nearest. At 48000 Hz and 1152
    // samples a frame lasts 24 ms, so 125 frames are read; at 384 bytes each they make 48000
    // bytes, and 3840000 bytes of data give 10000 frames.
    info_.frames = (info_.dataLength * counted + bytes / 2) / bytes;
}

void MpegDecoder::finishLength() {
    // The Layer III decoder puts out its signal 529 samples late, so that much more goes at the
    // start and less at the end. Delay 576 and padding 1434 become 1105 and 905. For 1000 MPEG-1
    // stereo 16-bit frames that leaves 4608000 - 2010 * 4 = 4599960 bytes.
    if (info_.layer == 3) {
        info_.delaySamples += kLayer3DecoderDelay;
        info_.paddingSamples = info_.paddingSamples > kLayer3DecoderDelay ? info_.paddingSamples - kLayer3DecoderDelay : 0;
    }
    if (options_.flags & kCreateIgnoreDelay) info_.paddingSamples = 0;
    if (info_.frames == 0) {
        info_.lengthBytes = 0;
        return;
    }
    const uint64_t perSample = static_cast<uint64_t>(info_.outputChannels) * static_cast<uint64_t>(info_.bytesPerSample);
    uint64_t total = info_.frames * static_cast<uint64_t>(info_.samplesPerFrame) * perSample;
    uint64_t cut = (uint64_t{info_.delaySamples} + info_.paddingSamples) * perSample;
    info_.lengthBytes = total > cut ? total - cut : 0;
}

// Layer III and the synthesis filters carry state from frame to frame, so they are cleared along
// with the reader and the sample queue.
void MpegDecoder::restart() {
    reader_.reset(info_.dataStart);
    layer3_.reset();
    synthesis_[0].reset();
    synthesis_[1].reset();
    pcmHead_ = pcmTail_ = 0;
    ended_ = false;
    discardSamples_ = uint64_t{info_.delaySamples} * static_cast<uint64_t>(info_.outputChannels);
    outPosition_ = 0;
}

size_t MpegDecoder::available() const {
    // Before the end is reached the newest holdBackSamples_ may turn out to be padding and are not
    // offered.
    size_t held = pcmTail_ - pcmHead_;
    if (ended_) return held;
    return held > holdBackSamples_ ? held - holdBackSamples_ : 0;
}

bool MpegDecoder::decodeNextFrame() {
    FrameHeader h;
    uint64_t pos = 0;
    const uint8_t* frame = reader_.next(h, pos);
    if (frame == nullptr) {
        // Nothing has changed yet, so a later call can try again. The caller tells this case from
        // the end by ended_ still being false.
        if (reader_.stalled()) return false;  // the rest has not been downloaded yet
        ended_ = true;
        // the padding held back is dropped
        pcmTail_ -= std::min(holdBackSamples_, pcmTail_ - pcmHead_);
        return false;
    }
    const int outCh = info_.outputChannels;
    int slots;
    if (h.layer == 3) {
        layer3_.decode(h, frame, outCh, subbands_);
        // A slot is 32 samples per channel: 36 slots make 1152 samples, 18 make 576 and 12 make
        // 384.
        slots = h.isMpeg1() ? 36 : 18;
    } else {
        layer12_.decode(h, frame, outCh, subbands_);
        slots = h.layer == 1 ? 12 : 36;
    }
    // make room
    size_t need = static_cast<size_t>(slots) * 32 * static_cast<size_t>(outCh);
    if (pcmTail_ + need > pcm_.size()) {
        std::memmove(pcm_.data(), pcm_.data() + pcmHead_, (pcmTail_ - pcmHead_) * sizeof(float));
        pcmTail_ -= pcmHead_;
        pcmHead_ = 0;
    }
    float* out = pcm_.data() + pcmTail_;
    for (int ch = 0; ch < outCh; ++ch)
        synthesis_[ch].runSlots(subbands_[ch], slots, out + ch, outCh);
    pcmTail_ += need;
    // The amount may exceed one frame; the rest carries over to the next. With 1105 delay samples
    // in stereo, 2210 of the first 2304 values go and 94 remain.
    if (discardSamples_ > 0) {
        size_t drop = static_cast<size_t>(std::min<uint64_t>(discardSamples_, pcmTail_ - pcmHead_));
        pcmHead_ += drop;
        discardSamples_ -= drop;
    }
    return true;
}

uint32_t MpegDecoder::read(void* buffer, uint32_t bytes) {
    const size_t bps = static_cast<size_t>(info_.bytesPerSample);
    size_t wanted = bytes / bps;
    size_t done = 0;
    while (done < wanted) {
        size_t avail = available();
        if (avail == 0) {
            if (ended_) break;
            // A decoded frame can still yield nothing, being discarded as delay or held back as
            // padding, so the loop asks available() again.
            if (!decodeNextFrame() && !ended_) break;  // waiting for data
            continue;
        }
        size_t n = std::min(avail, wanted - done);
        const float* src = pcm_.data() + pcmHead_;
        if (bps == 4) {
            float* dst = static_cast<float*>(buffer) + done;
            // pcm_ is in 16-bit scale. Float output is scaled but not clamped, so peaks can pass
            // 1.0.
            for (size_t i = 0; i < n; ++i) dst[i] = src[i] * (1.0f / 32768.0f);
        } else {
            int16_t* dst = static_cast<int16_t*>(buffer) + done;
            for (size_t i = 0; i < n; ++i) dst[i] = toInt16(src[i]);
        }
        pcmHead_ += n;
        done += n;
    }
    uint32_t result = static_cast<uint32_t>(done * bps);
    outPosition_ += result;
    // The flag shares the word with the byte count, so it is set after outPosition_ has been
    // advanced.
    if (ended_ && reader_.junk() >= kJunkEndBytes) result |= kMpegEndFlag;
    return result;
}

bool MpegDecoder::seek(uint64_t position, uint32_t mode) {
    const uint64_t perSample = static_cast<uint64_t>(info_.outputChannels) * static_cast<uint64_t>(info_.bytesPerSample);
    position -= position % perSample;
    // With an unknown length, only a return to the start is possible.
    if (info_.lengthBytes == 0 ? position != 0 : position > info_.lengthBytes) return false;
    const uint64_t frameBytes = static_cast<uint64_t>(info_.samplesPerFrame) * perSample;
    const uint64_t target = position / frameBytes;
    if (position == 0) {
        restart();
        return true;
    }
    // An entry for frame 32 * (size + 1) would still help here. Because the scan goes to the end
    // of the data, later seeks take the exact path.
    if ((mode & kSeekScan) && !info_.exactLength && (seekTable_.size() + 1) * 32 <= target && !source_.isNetwork()) {
        // continue the full scan until the table reaches the target
        uint32_t delay = info_.delaySamples, padding = info_.paddingSamples;
        fullScan(seekTable_.size() * 32, seekTable_.empty() ? 0 : seekTable_.back());
        info_.delaySamples = delay;
        info_.paddingSamples = padding;
        // finishLength() cannot be reused, since it would add the 529 samples of decoder delay a
        // second time.
        uint64_t total = info_.frames * static_cast<uint64_t>(info_.samplesPerFrame) * perSample;
        uint64_t cut = (uint64_t{delay} + padding) * perSample;
        info_.lengthBytes = total > cut ? total - cut : 0;
    }
    if (info_.exactLength || seekTable_.size() * 32 >= target) {
        // Four frames ahead of the target let the cleared Layer III and filter state settle. In
        // MPEG-1 stereo 16-bit, position 500000 lies in frame 108, so decoding starts at 104: the
        // table gives frame 96, and eight frames are stepped over undecoded. With a delay of 1105,
        // 4420 + 20768 = 25188 bytes, or 12594 values, are then discarded.
        uint64_t first = (mode & kSeekNoPreroll) ? target : (target >= 4 ? target - 4 : 0);
        uint64_t entry = first / 32;
        entry = std::min<uint64_t>(entry, seekTable_.size());
        uint64_t offset = entry ? seekTable_[entry - 1] : 0;
        if (!reader_.reset(info_.dataStart + offset)) return false;
        FrameHeader h;
        uint64_t pos = 0;
        uint64_t frame = entry * 32;
        uint64_t framePos = info_.dataStart + offset;
        while (frame < first) {
            if (reader_.next(h, pos) == nullptr) return false;
            ++frame;
            framePos = reader_.position();
        }
        reader_.reset(framePos);
        layer3_.reset();
        synthesis_[0].reset();
        synthesis_[1].reset();
        pcmHead_ = pcmTail_ = 0;
        ended_ = false;
        uint64_t skipBytes = uint64_t{info_.delaySamples} * perSample + (position - first * frameBytes);
        discardSamples_ = skipBytes / static_cast<uint64_t>(info_.bytesPerSample);
        outPosition_ = position;
        return true;
    }
    // Estimated position: through the table of contents, or in proportion.
    const uint64_t dataLength = info_.dataLength;
    uint64_t byte;
    if (hasToc_) {
        // Entries are 256ths of the data, one per percent of playing time. At 45.5 percent, with
        // entries 110 and 114 around it, the result is 112 / 256 of dataLength. Capping i at 99
        // keeps a seek to the very end inside the table.
        double p = 100.0 * double(position) / double(info_.lengthBytes);
        int i = std::min(99, static_cast<int>(p));
        double a = toc_[i];
        double b = i < 99 ? toc_[i + 1] : 256.0;
        byte = static_cast<uint64_t>(double(dataLength) / 256.0 * (a + (p - i) * (b - a)));
    } else {
        byte = static_cast<uint64_t>(double(dataLength) * double(position) / double(info_.lengthBytes));
    }
    if (!source_.canReach(info_.dataStart + byte)) return false;
    if (!reader_.reset(info_.dataStart + byte)) return false;
    // This must follow reset(), which clears the request. An estimated offset usually falls inside
    // a frame, where audio bytes can look like a header.
    reader_.requireConfirmation();
    layer3_.reset();
    synthesis_[0].reset();
    synthesis_[1].reset();
    pcmHead_ = pcmTail_ = 0;
    ended_ = false;
    // The frame actually reached has no known number, so there is no exact amount to drop and
    // outPosition_ simply takes the requested position.
    discardSamples_ = 0;
    outPosition_ = position;
    return true;
}

}  // namespace tonal::mpeg
