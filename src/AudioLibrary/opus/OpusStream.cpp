/*
 * Plays an Ogg Opus file as a 48 kHz channel, seeks in it and reports its length, tags and changes
 * of logical stream. open checks the file, parses the headers, creates the channel, measures the
 * length and seeks to frame 0; after that the work comes in through streamProc and the functions
 * in kFunctions. read feeds pages from pages_ to stream_, decodes packets into pcm_ and hands out
 * what skip_ and allowed_ leave. Channel positions leave out the pre-skip, while the granules in
 * the file include it. mutex_ is held while decoding and seeking, tagMutex_ while tags and sync
 * handles are touched.
 */
#include "AudioLibrary/opus/OpusStream.h"

#include "AudioLibrary/core/CodecLibraries.h"
#include "AudioLibrary/opus/tonal_opus.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonal::opus {

namespace {

constexpr uint32_t kOpusKeptFlags = 0x3F26019C;
constexpr uint32_t kOpusMaxFrames = 5760;      // the longest packet at 48 kHz
constexpr uint64_t kOpusPreRoll = 24000;       // frames decoded before a seek target
// This and the sizes below are byte distances in the file, unlike the pre-roll, which counts
// frames: 24000 are half a second.
constexpr uint64_t kOpusBackOff = 10000;
constexpr uint64_t kOpusPrescanJump = 0x60000;
constexpr uint64_t kOpusTailScan = 0x10000;
constexpr uint64_t kOpusPendingTail = 20000;

OpusStream* self(void* p) { return static_cast<OpusStream*>(p); }

int64_t opusGranule(ogg_page& p) { return ogg_page_granulepos(&p); }

// The samples of the packets that end on a page (a packet begun on an earlier page is not
// counted: decoding that starts at this page cannot have it either).
uint64_t opusSamplesOfPage(ogg_page& page) {
    // A scratch stream state takes the page, so stream_ stays as it is and the caller can still
    // feed it the same page. A negative result from packetout reports a gap, after which more
    // packets may follow.
    ogg_stream_state s;
    ogg_stream_init(&s, ogg_page_serialno(&page));
    ogg_stream_pagein(&s, &page);
    uint64_t samples = 0;
    ogg_packet op;
    int r;
    while ((r = ogg_stream_packetout(&s, &op)) != 0) {
        if (r < 0) continue;
        const int n = opus_packet_get_nb_samples(op.packet, static_cast<opus_int32>(op.bytes), 48000);
        if (n > 0) samples += static_cast<uint64_t>(n);
    }
    ogg_stream_clear(&s);
    return samples;
}

}  // namespace

uint32_t AddonFileReader::read(void* buffer, uint32_t length) { return file_.read(buffer, length); }
// A short read is a pause only while the download runs and the file is not at its end. Otherwise
// OggPageSource::next takes it for the end of the stream.
bool AddonFileReader::waiting() const { return file_.isNetwork() && file_.mode(4) == 1 && !file_.atEnd(); }

const TONAL_ChannelFunctions OpusStream::kFunctions = {
    0,       &OpusStream::freeInst,        &OpusStream::getLength,   &OpusStream::getTags,
    nullptr, &OpusStream::getInfo,         &OpusStream::canSetPosition, &OpusStream::setPosition,
    nullptr, &OpusStream::setSync,         &OpusStream::removeSync,  nullptr,
    nullptr, &OpusStream::attribute,       nullptr,
};

// Each member wraps the one before it, and the page source asks the reader for its position during
// construction, so file_, reader_ and pages_ have to be declared in this order.
OpusStream::OpusStream(const TONAL_AddonFunctions& svc, TONAL_File file)
    : svc_(svc), file_(svc, file), reader_(file_), pages_(reader_) {}

TONAL_Handle OpusStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    AddonFile f(svc, file);
    char magic[4];
    if (f.readFully(magic, 4) < 4 || std::memcmp(magic, "OggS", 4) != 0 || !f.seek(0)) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    if (!codecLibraryReady(CodecLibrary::Ogg) || !codecLibraryReady(CodecLibrary::Opus)) {
        svc.setError(TONAL_ERROR_CODEC);
        return 0;
    }
    // Until the release below, s owns the instance and an early return destroys it.
    std::unique_ptr<OpusStream> s(new OpusStream(svc, file));
    if (!s->parseHeaders(true)) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    s->float_ = (flags & TONAL_SAMPLE_FLOAT) != 0;
    s->prescan_ = (flags & TONAL_STREAM_PRESCAN) != 0;
    s->chans_ = s->head_.channels;
    s->frameBytes_ = s->chans_ * (s->float_ ? 4 : 2);
    // Room for the longest packet, which is also the limit decodePacket gives the decoder: 5760 *
    // 2 = 11520 floats for stereo. It never has to grow, as parseHeaders refuses a later stream
    // with another channel count.
    s->pcm_.resize(static_cast<size_t>(kOpusMaxFrames) * s->chans_);
    const uint32_t outFlags = (flags & kOpusKeptFlags & ~static_cast<uint32_t>(TONAL_SAMPLE_8BITS)) | (f.flags() & TONAL_STREAM_BLOCK);
    const TONAL_Handle h = svc.createStream(48000, s->chans_, outFlags, &OpusStream::streamProc, s.get(), &kFunctions);
    if (!h) return 0;
    OpusStream* inst = s.release();  // the channel owns it from here
    inst->handle_ = h;
    auto refuse = [&](int32_t error) {
        TONAL_StreamFree(h);  // frees the instance; the file stays the caller's
        svc.setError(error);
        return TONAL_Handle{0};
    };

    bool sawSamples = false;
    uint64_t bytesRead = 0, samplesCounted = 0;
    // A ring or a running download is not scanned to its end, so its first pages have to show
    // samples. Any other file gets its length measured, provided that a start granule was found.
    const bool granuleFound = inst->findStartGranule(sawSamples, bytesRead, samplesCounted);
    const bool downloading = f.isNetwork() && f.mode(4) == 1;
    const bool scannable = !f.isRing() && !downloading;
    if (!scannable && !sawSamples) return refuse(TONAL_ERROR_FILEFORM);
    if (scannable && granuleFound) inst->findLength(bytesRead, samplesCounted);
    svc.fileSetStream(file, h);
    if (f.isNetwork()) {
        if (!f.isRing()) inst->lengthPending_ = true;
        // the coded rate as far as the first pages tell it
        const uint64_t rate = samplesCounted ? bytesRead * 48000 / samplesCounted : 16000;
        // The rate is in bytes per second: 20000 bytes that hold 96000 samples give 10000.
        svc.fileStartBuffering(file, static_cast<uint32_t>(std::clamp<uint64_t>(rate, 1000, 1000000)), 0);
    }
    uint64_t reached = 0;
    // The scans above have moved the file position. Seeking to frame 0 goes back to the first page
    // and sets the pre-skip to be dropped.
    if (!inst->seekFrame(0, reached)) return refuse(TONAL_ERROR_FILEFORM);
    svc.setError(TONAL_OK);
    return h;
}

// Reads both header packets from the next page on and leaves stream_ just before the audio. A
// changed serial brings a new decoder and gain; with the same serial, sameStreamAgain keeps them
// and the tags. On false, serial_ and stream_ may already belong to the page just read.
bool OpusStream::parseHeaders(bool withComments, bool sameStreamAgain) {
    ogg_page page;
    if (pages_.next(page) != ogg::OggPageSource::Got::Page) return false;
    const bool newSerial = !streamInit_ || ogg::oggSerialOf(page) != serial_;
    const bool refresh = newSerial || !sameStreamAgain;
    serial_ = ogg::oggSerialOf(page);
    streamStart_ = pages_.pageOffset();
    if (streamInit_) ogg_stream_reset_serialno(&stream_, static_cast<int>(serial_));
    else ogg_stream_init(&stream_, static_cast<int>(serial_));
    streamInit_ = true;
    ogg_stream_pagein(&stream_, &page);
    lastGranule_ = -1;
    limited_ = false;  // the end trimming of the stream before does not carry over
    ogg_packet packets[2];
    for (int got = 0; got < 2;) {
        const int r = ogg_stream_packetout(&stream_, &packets[got]);
        if (r == 1) {
            // the first packet must be whole before the second is taken
            if (got == 0 && refresh) {
                // The packet points into memory of stream_ that the next packetout or pagein may
                // reuse, so it is parsed before the loop goes on.
                OpusHead head;
                if (!parseOpusHead(packets[0].packet, static_cast<size_t>(packets[0].bytes), head)) return false;
                if (decoder_ && head.channels != chans_) return false;  // a channel keeps its layout
                toWaveOrder(head);
                int err = 0;
                OpusMSDecoder* d = opus_multistream_decoder_create(48000, head.channels, head.streams, head.coupled,
                                                                   head.mapping.data(), &err);
                if (!d || err != OPUS_OK) return false;
                decoder_.reset(d);
                head_ = head;
                chans_ = head.channels;
                // Q7.8 has 256 steps to the dB and an amplitude factor takes dB / 20, hence 256 *
                // 20 = 5120. A gain of 1536 is 6 dB, a factor of about 2.
                gain_ = std::pow(10.0f, static_cast<float>(head.gain) / 5120.0f);
            } else if (got == 1 && withComments && refresh) {
                OpusTags tags;
                // A comment packet that does not parse leaves the tags empty and does not stop
                // playback.
                if (!parseOpusTags(packets[1].packet, static_cast<size_t>(packets[1].bytes), tags)) tags = {};
                setTags(tags);
            }
            ++got;
            continue;
        }
        if (r < 0) return false;
        if (pages_.next(page) != ogg::OggPageSource::Got::Page) return false;
        if (ogg::oggSerialOf(page) != serial_) continue;
        ogg_stream_pagein(&stream_, &page);
    }
    // While open parses the first stream, handle_ is not set yet, so that stream is not announced
    // as a change.
    if (handle_ && newSerial) fireStreamChange();
    return true;
}

// Joins the comments into one block, each closed by a null, with one more null at the end: A=1 and
// B=2 become A=1, null, B=2, null, null. Going through c_str cuts a comment at a null inside it,
// which would otherwise split the entry.
void OpusStream::setTags(const OpusTags& t) {
    std::string comments;
    for (const std::string& c : t.comments) {
        comments.append(c.c_str());
        comments.push_back('\0');
    }
    if (!comments.empty()) comments.push_back('\0');
    std::lock_guard lk(tagMutex_);
    comments_ = std::move(comments);
    vendor_ = t.vendor.c_str();
}

void OpusStream::fireStreamChange() {
    std::vector<TONAL_Handle> syncs;
    {
        std::lock_guard lk(tagMutex_);
        // The handles are copied so that the syncs are triggered without the lock, which setSync
        // and removeSync also take.
        syncs = syncs_;
    }
    const uint64_t count = svc_.getCount(handle_, 0);
    for (TONAL_Handle s : syncs) svc_.triggerSync(handle_, s, count, 0);
}

// A granule tells where the last packet finished on its page ends, so taking off the samples
// counted so far gives the stream's start: 48960 after 48000 samples is 960. A granule below the
// count gives 0. The bytes and samples counted also serve open and findLength as a measure of the
// coded rate.
bool OpusStream::findStartGranule(bool& sawSamples, uint64_t& bytesRead, uint64_t& samplesCounted) {
    const uint64_t from = pages_.afterPage();
    ogg_page page;
    uint64_t samples = 0;
    while (pages_.next(page) == ogg::OggPageSource::Got::Page) {
        if (ogg::oggSerialOf(page) != serial_) continue;
        samples += opusSamplesOfPage(page);
        sawSamples = sawSamples || samples > 0;
        bytesRead = pages_.afterPage() - from;
        samplesCounted = samples;
        if (opusGranule(page) != -1) {
            startGranule_ = static_cast<uint64_t>(opusGranule(page)) > samples ? static_cast<uint64_t>(opusGranule(page)) - samples : 0;
            return true;
        }
        // A ring gives up at the first page with samples rather than read on for a granule.
        if (file_.isRing() && samples > 0) return false;
    }
    return false;
}

// Reads only the tail of a file above 0x20000 bytes. The last granule of this serial gives the
// length: 480312 with start 0 and pre-skip 312 makes 480000 frames, 10 seconds. A page of another
// serial shows a chained file, which takes the table or an estimate.
void OpusStream::findLength(uint64_t bytesRead, uint64_t samplesCounted) {
    const uint64_t total = file_.length();
    const uint64_t from = total > 0x20000 ? total - kOpusTailScan : pages_.afterPage();
    if (!pages_.seek(from)) return;
    int64_t last = -1;
    ogg_page page;
    while (pages_.next(page) == ogg::OggPageSource::Got::Page) {
        if (ogg::oggSerialOf(page) != serial_) {
            if (prescan_ || TONAL_GetConfig(TONAL_CONFIG_OggPrescan) > 0) buildTable();
            if (table_.empty()) {
                chainedEstimated_ = true;
                // Scales up the first pages: 48000 samples in 20000 bytes give 2400000 frames for
                // a file of 1000000 bytes.
                length_ = bytesRead ? total * samplesCounted / bytesRead : 0;
            }
            return;
        }
        if (opusGranule(page) != -1) last = opusGranule(page);
    }
    const uint64_t end = static_cast<uint64_t>(std::max<int64_t>(last, 0));
    length_ = end > startGranule_ + head_.preSkip ? end - startGranule_ - head_.preSkip : 0;
}

// Makes one row for each logical stream, going from the start of one to the start of the next. The
// scan uses the same pages_, stream_ and decoder_ as playback, so the first stream is set up again
// at the end. A stream that parseHeaders refuses, for instance for its channel count, ends the
// table.
void OpusStream::buildTable() {
    const uint64_t total = file_.length();
    const uint32_t serial = serial_;
    const OpusHead head = head_;
    uint64_t pos = 0;
    ogg_page page;
    while (pos < total) {
        if (!pages_.seek(pos) || !parseHeaders(false)) break;
        Row row;
        row.start = pos;
        row.serial = serial_;
        // the start granule from the first page with one
        uint64_t samples = 0;
        int64_t granule = -1;
        bool other = false;
        while (pages_.next(page) == ogg::OggPageSource::Got::Page) {
            if (ogg::oggSerialOf(page) != row.serial) {
                other = true;
                break;
            }
            samples += opusSamplesOfPage(page);
            if ((granule = opusGranule(page)) != -1) break;
        }
        if (granule == -1 || other) break;
        row.startGranule = static_cast<uint64_t>(granule) > samples ? static_cast<uint64_t>(granule) - samples : 0;
        int64_t last = granule;
        uint64_t good = pages_.afterPage();
        // long jumps while the stream goes on, then page by page
        for (;;) {
            // A jump may land inside a page, and the sync layer then finds the next whole one.
            // good stays behind the last page known to be of this stream, so after a jump too far
            // the walk resumes there.
            if (good + kOpusPrescanJump >= total || !pages_.seek(good + kOpusPrescanJump) ||
                pages_.next(page) != ogg::OggPageSource::Got::Page || ogg::oggSerialOf(page) != row.serial)
                break;
            if (opusGranule(page) != -1) last = opusGranule(page);
            good = pages_.afterPage();
        }
        row.end = total;
        if (pages_.seek(good)) {
            while (pages_.next(page) == ogg::OggPageSource::Got::Page) {
                if (ogg::oggSerialOf(page) != row.serial) {
                    row.end = pages_.pageOffset();
                    break;
                }
                if (opusGranule(page) != -1) last = opusGranule(page);
            }
        }
        const uint64_t end = static_cast<uint64_t>(std::max<int64_t>(last, 0));
        row.frames = end > row.startGranule + head_.preSkip ? end - row.startGranule - head_.preSkip : 0;
        table_.push_back(row);
        // Without progress the outer loop would read the same stream forever.
        if (row.end <= pos) break;
        pos = row.end;
    }
    // back to the first stream
    table_.erase(std::remove_if(table_.begin(), table_.end(), [](const Row& r) { return r.frames == 0; }), table_.end());
    length_ = 0;
    for (const Row& r : table_) length_ += r.frames;
    if (!table_.empty()) startGranule_ = table_[0].startGranule;
    pages_.seek(0);
    // Without a decoder parseHeaders does not compare channel counts, and with the first serial
    // restored it sees no new stream to announce.
    decoder_.reset();
    streamInit_ = true;
    serial_ = serial;
    parseHeaders(false);
    head_ = head;
    current_ = 0;
}

// Tries once, after the download has ended: lengthPending_ is cleared before the tail is read, so
// a failed read is not repeated.
void OpusStream::findPendingLength() {
    std::lock_guard lk(mutex_);
    if (!lengthPending_ || file_.mode(4) != 0) return;
    lengthPending_ = false;
    const uint64_t downloaded = file_.mode(1);
    const uint64_t start = file_.startOffset();
    if (downloaded == ~0ull || downloaded <= start) return;
    const uint64_t size = downloaded - start;
    const uint64_t from = size > kOpusPendingTail ? size - kOpusPendingTail : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(size - from));
    // Playback reads through the same file_, so its position is put back even when the tail could
    // not be read.
    const uint64_t was = file_.position();
    const bool got = file_.seek(from) && file_.readFully(tail.data(), static_cast<uint32_t>(tail.size())) == tail.size();
    file_.seek(was);
    if (!got || tail.size() < 27) return;
    // 27 bytes are the fixed part of a page header, so the backward search begins at the last
    // place where one fits. Bytes 6 to 13 hold the granule and 14 to 17 the serial, low byte
    // first. An all-ones granule means that no packet ends on the page.
    for (size_t i = tail.size() - 27 + 1; i-- > 0;) {
        if (std::memcmp(tail.data() + i, "OggS", 4) != 0) continue;
        uint64_t granule = 0;
        uint32_t serial = 0;
        for (int b = 7; b >= 0; --b) granule = granule << 8 | tail[i + 6 + static_cast<size_t>(b)];
        for (int b = 3; b >= 0; --b) serial = serial << 8 | tail[i + 14 + static_cast<size_t>(b)];
        if (granule == ~0ull) continue;
        if (serial != serial_) {
            chainedEstimated_ = true;
            length_ = 0;
        } else if (granule > startGranule_ + head_.preSkip) {
            length_ = granule - startGranule_ - head_.preSkip;
        }
        return;
    }
}

bool OpusStream::switchTo(size_t row) {
    if (!pages_.seek(table_[row].start) || !parseHeaders(true)) return false;
    startGranule_ = table_[row].startGranule;
    current_ = row;
    return true;
}

// Goes to frame c of the whole file and stores in reached where play really resumes. Decoding
// begins a pre-roll ahead where the stream allows it, so that the decoder's state has settled by
// the target; skip_ tells decodePacket how much to throw away.
bool OpusStream::seekFrame(uint64_t c, uint64_t& reached) {
    std::lock_guard lk(mutex_);
    opus_multistream_decoder_ctl(decoder_.get(), OPUS_RESET_STATE);
    pcmFrames_ = pcmRead_ = 0;
    limited_ = false;
    changePending_ = false;
    uint64_t before = 0, start = 0, end = file_.length(), frames = length_;
    if (!table_.empty()) {
        size_t i = 0;
        // Turns c into a frame within one row: with rows of 1000 and 500 frames, 1200 becomes
        // frame 200 of row 1 and before is 1000. A c past the end stays in the last row.
        while (i + 1 < table_.size() && c >= table_[i].frames) {
            c -= table_[i].frames;
            before += table_[i].frames;
            ++i;
        }
        if (i != current_ && !switchTo(i)) return false;
        start = table_[i].start;
        end = table_[i].end;
        frames = table_[i].frames;
    }
    uint64_t n = 0;
    // n guesses the byte offset by proportion: in a file of 1000000 bytes with 999688 frames and a
    // pre-skip of 312, frame 524000 gives 500000. While the length is pending, the search starts
    // from the end of the downloaded data instead.
    if (c > kOpusPreRoll) {
        if (!table_.empty()) n = frames ? (end - start) * (c - kOpusPreRoll) / (frames + head_.preSkip) : 0;
        else if (lengthPending_) n = file_.mode(1) != ~0ull ? file_.mode(1) - file_.startOffset() : 0;
        else n = length_ ? end * (c - kOpusPreRoll) / (length_ + head_.preSkip) : 0;
    }
    uint64_t pageStart = 0;
    ogg_page page;
    if (n > 0) {
        const uint64_t target = startGranule_ + c - kOpusPreRoll;
        uint64_t pos = start + n;
        // back until a page ends at or before the target
        for (;;) {
            // Steps back before the first try too, as the guess may lie past the target. At the
            // stream's start the search ends whatever the granule says.
            pos = pos >= start + kOpusBackOff ? pos - kOpusBackOff : start;
            if (!pages_.seek(pos)) return false;
            int64_t g = -1;
            while (pages_.next(page) == ogg::OggPageSource::Got::Page) {
                if (ogg::oggSerialOf(page) == serial_ && (g = opusGranule(page)) != -1) break;
            }
            if ((g != -1 && static_cast<uint64_t>(g) <= target) || pos == start) break;
        }
        // then forward to the page that reaches it
        for (;;) {
            if (pages_.next(page) != ogg::OggPageSource::Got::Page || ogg::oggSerialOf(page) != serial_) {
                svc_.setError(TONAL_ERROR_POSITION);
                return false;
            }
            if (opusGranule(page) != -1 && static_cast<uint64_t>(opusGranule(page)) >= target) break;
        }
        const uint64_t g = static_cast<uint64_t>(opusGranule(page));
        const uint64_t made = opusSamplesOfPage(page);
        // The granule at which the first packet that begins on this page starts, since made leaves
        // out a packet carried over from the page before.
        pageStart = g > startGranule_ + made ? g - startGranule_ - made : 0;
        // Raises c when this page begins later than the frame asked for, which also keeps the
        // unsigned subtraction for skip_ from wrapping.
        c = std::max(c, pageStart > head_.preSkip ? pageStart - head_.preSkip : 0);
        ogg_stream_reset_serialno(&stream_, static_cast<int>(serial_));
        ogg_stream_pagein(&stream_, &page);
        lastGranule_ = static_cast<int64_t>(g);
    } else {
        // from the stream's first page: past its headers to its audio
        if (!pages_.seek(start) || !parseHeaders(false, true)) return false;
        lastGranule_ = -1;
    }
    // Counted in samples over all channels: stereo with c 100000, pre-skip 312 and pageStart 48000
    // skips 52312 frames, so 104624 samples.
    skip_ = uint64_t{chans_} * (c + head_.preSkip - pageStart);
    reached = before + c;
    return true;
}

int OpusStream::packetSamples(const ogg_packet& op) const {
    return opus_packet_get_nb_samples(op.packet, static_cast<opus_int32>(op.bytes), 48000);
}

bool OpusStream::decodePacket(ogg_packet& op) {
    const int count = packetSamples(op);
    if (count <= 0) return false;
    // far from the target: dropped without decoding
    if (skip_ > (uint64_t{head_.preSkip} + static_cast<uint64_t>(count) + kOpusPreRoll) * chans_) {
        // With a pre-skip of 312 and packets of 960, packets are dropped while more than 25272
        // frames remain to be skipped, so at least the 24000 of the pre-roll are still decoded.
        skip_ -= static_cast<uint64_t>(count) * chans_;
        return false;
    }
    int frames = opus_multistream_decode_float(decoder_.get(), op.packet, static_cast<opus_int32>(op.bytes), pcm_.data(),
                                               static_cast<int>(kOpusMaxFrames), 0);
    if (frames <= 0) return false;
    if (limited_) {
        frames = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(frames), allowed_));
        allowed_ -= static_cast<uint64_t>(frames);
    }
    // A packet that is skipped whole leaves pcmRead_ equal to pcmFrames_, and read goes on to the
    // next one.
    const uint64_t drop = std::min<uint64_t>(static_cast<uint64_t>(frames), skip_ / chans_);
    skip_ -= drop * chans_;
    pcmRead_ = static_cast<uint32_t>(drop);
    pcmFrames_ = static_cast<uint32_t>(frames);
    if (gain_ != 1.0f)
        for (size_t i = size_t{pcmRead_} * chans_; i < size_t{pcmFrames_} * chans_; ++i) pcm_[i] *= gain_;
    return pcmFrames_ > pcmRead_;
}

// Relies on pcmRead_ never passing pcmFrames_, as their difference is unsigned.
uint32_t OpusStream::deliver(uint8_t* out, uint32_t frames) {
    const uint32_t n = std::min(frames, pcmFrames_ - pcmRead_);
    const float* src = pcm_.data() + size_t{pcmRead_} * chans_;
    if (float_) std::memcpy(out, src, size_t{n} * chans_ * 4);
    else svc_.floatToInt(src, out, n * chans_, 2);
    pcmRead_ += n;
    return n;
}

uint32_t OpusStream::read(uint8_t* out, uint32_t length) {
    std::lock_guard lk(mutex_);
    // The page given back in the call before opens the new stream. Its headers wait until now so
    // that the old stream's last frames are already counted when fireStreamChange asks for the
    // count.
    if (changePending_) {
        changePending_ = false;
        if (!parseHeaders(true)) return TONAL_STREAMPROC_END;
        skip_ = uint64_t{head_.preSkip} * chans_;
        if (!table_.empty() && current_ + 1 < table_.size()) ++current_;
    }
    const uint32_t frames = length / frameBytes_;
    uint32_t done = 0;
    while (done < frames) {
        if (pcmRead_ < pcmFrames_) {
            done += deliver(out + size_t{done} * frameBytes_, frames - done);
            continue;
        }
        ogg_packet op;
        const int r = ogg_stream_packetout(&stream_, &op);
        if (r == 1) {
            decodePacket(op);
            continue;
        }
        if (r < 0) continue;
        ogg_page page;
        const auto got = pages_.next(page);
        if (got == ogg::OggPageSource::Got::Waiting) return done * frameBytes_;
        if (got == ogg::OggPageSource::Got::End) {
            if (file_.isNetwork() && file_.mode(4) == 1) return done * frameBytes_;  // the download goes on
            const uint64_t at = svc_.getPosition(handle_, svc_.getCount(handle_, 0), 0);
            // The real end replaces any estimate: position 400000 in bytes plus 100 frames of 4
            // bytes gives 100100 frames.
            if (at != ~0ull) length_ = (at + uint64_t{done} * frameBytes_) / frameBytes_;
            lengthPending_ = false;
            return (done * frameBytes_) | TONAL_STREAMPROC_END;
        }
        if (ogg::oggSerialOf(page) != serial_) {
            // A page of another serial that does not begin a stream is passed over.
            if (!ogg_page_bos(&page)) continue;
            // a new logical stream: what came so far is counted before it is announced
            pages_.giveBack(page);
            changePending_ = true;
            return (done * frameBytes_) | TONAL_STREAMPROC_MORE;
        }
        const int64_t g = opusGranule(page);
        if (ogg_page_eos(&page) && lastGranule_ != -1 && g != -1) {
            // The last page's granule may cut its final packets short. After 96000, a final
            // granule of 96500 allows 500 frames: the first packet of 960 gives 500 and the next
            // none.
            limited_ = true;
            allowed_ = g > lastGranule_ ? static_cast<uint64_t>(g - lastGranule_) : 0;
        }
        if (g != -1) lastGranule_ = g;
        ogg_stream_pagein(&stream_, &page);
    }
    return done * frameBytes_;
}

// ---- the channel's functions ----

uint32_t OpusStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    return self(p)->read(static_cast<uint8_t*>(buffer), length);
}

void OpusStream::freeInst(void* p) { delete self(p); }

OpusStream::~OpusStream() {
    // libogg allocates buffers inside stream_, which is set up only once parseHeaders has a page,
    // so an instance refused before that has nothing to clear.
    if (streamInit_) ogg_stream_clear(&stream_);
}

uint64_t OpusStream::getLength(void* p, uint32_t mode) {
    OpusStream* s = self(p);
    // Comes first because a finished download may only now yield the length.
    s->findPendingLength();
    std::lock_guard lk(s->mutex_);
    if ((mode & 0xFF) == 0 && s->length_ && !s->lengthPending_) {
        s->svc_.setError(TONAL_OK);
        return s->length_ * s->frameBytes_;
    }
    if ((mode & 0xFF) == TONAL_POS_OGG && !s->chainedWithoutTable() && !s->file_.isRing()) {
        s->svc_.setError(TONAL_OK);
        return std::max<uint64_t>(1, s->table_.size());
    }
    s->svc_.setError(TONAL_ERROR_NOTAVAIL);
    return ~0ull;
}

// The pointer leads into the stored string, so it holds only until setTags replaces that string.
const char* OpusStream::getTags(void* p, uint32_t type) {
    OpusStream* s = self(p);
    std::lock_guard lk(s->tagMutex_);
    if (type == 2 && !s->comments_.empty()) return s->comments_.c_str();
    if (type == 9 && !s->vendor_.empty()) return s->vendor_.c_str();
    return nullptr;
}

void OpusStream::getInfo(void*, TONAL_ChannelInfo* info) { info->ctype = TONAL_CTYPE_STREAM_OPUS; }

// For TONAL_POS_OGG, pos is the index of a logical stream, and an empty table counts as one
// stream. Byte 0 is accepted even while the length is unknown.
TONAL_Bool OpusStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    OpusStream* s = self(p);
    const uint32_t m = mode & 0xFF;
    if (m == TONAL_POS_OGG) {
        if (s->chainedWithoutTable()) {
            s->svc_.setError(TONAL_ERROR_NOTAVAIL);
            return 0;
        }
        if (pos >= std::max<uint64_t>(1, s->table_.size())) {
            s->svc_.setError(TONAL_ERROR_POSITION);
            return 0;
        }
        return 1;
    }
    if (m != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    if (pos == 0) return 1;
    s->findPendingLength();
    std::lock_guard lk(s->mutex_);
    if (s->chainedWithoutTable() || s->lengthPending_ || pos >= s->length_ * s->frameBytes_) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

// A stream index becomes a frame by adding up the rows before it: with 1000 and 500 frames, index
// 1 is frame 1000. seekFrame locks mutex_ again, so it has to be a mutex that one thread can take
// twice. The result can lie later than asked for.
uint64_t OpusStream::setPosition(void* p, uint64_t pos, uint32_t mode) {
    OpusStream* s = self(p);
    std::lock_guard lk(s->mutex_);
    uint64_t frame = 0;
    if ((mode & 0xFF) == TONAL_POS_OGG) {
        for (size_t i = 0; i < pos && i < s->table_.size(); ++i) frame += s->table_[i].frames;
    } else {
        frame = pos / s->frameBytes_;
    }
    uint64_t reached = 0;
    if (!s->seekFrame(frame, reached)) return ~0ull;
    return reached * s->frameBytes_;
}

TONAL_Handle OpusStream::setSync(void* p, uint32_t type, uint64_t, TONAL_SyncProc proc, void* user) {
    OpusStream* s = self(p);
    if ((type & 0xFFFFFFu) != TONAL_SYNC_OGG_CHANGE) return 0xFFFFFFFFu;  // the core's
    const TONAL_Handle h = s->svc_.newSync(s->handle_, type, proc, user);
    if (!h) {
        s->svc_.setError(TONAL_ERROR_ILLPARAM);
        return 0;
    }
    std::lock_guard lk(s->tagMutex_);
    // fireStreamChange triggers the handles in this list, and removeSync takes them out again.
    s->syncs_.push_back(h);
    s->svc_.setError(TONAL_OK);
    return h;
}

void OpusStream::removeSync(void* p, TONAL_Handle sync) {
    OpusStream* s = self(p);
    std::lock_guard lk(s->tagMutex_);
    s->syncs_.erase(std::remove(s->syncs_.begin(), s->syncs_.end(), sync), s->syncs_.end());
}

// The gain is given in dB but kept as a factor, so 6 dB is stored as about 2. A gain set here
// lasts until parseHeaders sets up a decoder again and takes the one in the header.
TONAL_Bool OpusStream::attribute(void* p, uint32_t attrib, float* value, TONAL_Bool set) {
    OpusStream* s = self(p);
    std::lock_guard lk(s->mutex_);
    if (attrib == TONAL_ATTRIB_OPUS_GAIN) {
        if (set) s->gain_ = std::pow(10.0f, *value * 0.05f);
        else *value = 20.0f * std::log10(s->gain_);
        return 1;
    }
    if (attrib == TONAL_ATTRIB_OPUS_ORIGFREQ) {
        if (set) {
            s->svc_.setError(TONAL_ERROR_NOTAVAIL);
            return 0;
        }
        *value = static_cast<float>(s->head_.inputRate);
        return 1;
    }
    s->svc_.setError(TONAL_ERROR_ILLTYPE);
    return 0;
}

}  // namespace tonal::opus
