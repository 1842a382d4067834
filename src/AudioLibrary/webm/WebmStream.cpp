/*
 * Plays an audio track of a WebM/Matroska file by repacking its frames for an inner decoding
 * channel, whose output the outer channel passes on. Opening tries the audio tracks in order until
 * an inner channel can be created. Packets go from the demuxer into queue_, as Ogg pages, ADTS
 * frames or bare frames, and from there to the inner channel; pull asks that channel for decoded
 * data first and feeds it only when it gives none. mutex_ guards the demuxer, the queue and the
 * inner channel's replacement. A seek takes two calls, canSetPosition then setPosition, with the
 * outer channel locked in between.
 */
#include "AudioLibrary/webm/WebmStream.h"

#include "AudioLibrary/core/CodecLibraries.h"
#include "AudioLibrary/webm/tonal_webm.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace tonal::webm {

namespace {

constexpr uint32_t kWebmKeptFlags = 0x3F24009C;
constexpr uint32_t kWebmInnerDevice = 0x20000;
constexpr size_t kWebmDetectBytes = 512;
constexpr size_t kWebmLookBackStart = 4096;
constexpr int64_t kWebmScanWindow = 50000;
constexpr uint64_t kWebmIndexStepNs = 5000000000ull;
constexpr uint32_t kWebmDiscardPiece = 16384;
constexpr uint32_t kWebmDropPiece = 4096;
constexpr long kWebmPageFill = 4096;
// A rate's place in this table is the index written to the ADTS header (44100 is 4), so the order
// must not change.
constexpr uint32_t kWebmAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                       24000, 22050, 16000, 12000, 11025, 8000};

WebmStream* webmSelf(void* p) { return static_cast<WebmStream*>(p); }

uint32_t webmRandomSerial() {
    std::random_device rd;
    return rd();
}

}  // namespace

// Fills in the header parts that are the same for each frame of the track; webmAdtsHeader adds the
// length. For 44100 Hz stereo, index 4 and config 2 give out[2] = 0x40 | 0x10 | 0 = 0x50 and
// out[3] = 0x80.
void webmAdtsTemplate(double rate, uint64_t channels, uint8_t out[7]) {
    uint32_t index = 12;  // not in the table: "explicit", which decoders then take from elsewhere
    for (uint32_t i = 0; i < std::size(kWebmAdtsRates); ++i)
        if (rate == kWebmAdtsRates[i]) index = i;
    // Configuration 7 stands for eight channels in ADTS; without the special case, 8 & 7 would
    // give 0.
    const uint32_t config = channels == 8 ? 7 : static_cast<uint32_t>(channels & 7);
    out[0] = 0xFF;
    out[1] = 0xF9;
    out[2] = static_cast<uint8_t>(0x40 | index << 2 | config >> 2);
    out[3] = static_cast<uint8_t>((config & 3) << 6);
    out[4] = out[5] = 0;
    out[6] = 0xFC;
}

// The length field has 13 bits and counts the 7 header bytes too, so a frame over 8184 bytes is
// refused. It is spread over three bytes: for 300 bytes of data len is 307, which adds 0 to out[3]
// and gives out[4] = 38 and out[5] = 3 << 5 = 96.
bool webmAdtsHeader(const uint8_t tmpl[7], size_t length, uint8_t out[7]) {
    const size_t len = length + 7;
    if (len > 0x1FFF) return false;
    out[0] = tmpl[0];
    out[1] = tmpl[1];
    out[2] = tmpl[2];
    out[3] = static_cast<uint8_t>(tmpl[3] | (len >> 11));
    out[4] = static_cast<uint8_t>((len >> 3) & 0xFF);
    out[5] = static_cast<uint8_t>((len << 5) & 0xFF);
    out[6] = tmpl[6];
    return true;
}

// --- the demuxer's I/O -----------------------------------------------------------------------

size_t WebmFileIo::readFile(uint8_t* out, size_t length) {
    size_t done = 0;
    while (done < length) {
        // The file's read takes a 32-bit count, so a larger request is split into pieces of at
        // most 1 GiB. Zero and 0xFFFFFFFF both end the loop, and the caller tells end from delay
        // with atEnd.
        const uint32_t n = file_.read(out + done, static_cast<uint32_t>(std::min<size_t>(length - done, 1u << 30)));
        if (n == 0 || n == 0xFFFFFFFFu) break;
        done += n;
    }
    return done;
}

int WebmFileIo::read(void* buffer, size_t length) {
    if (!lookBack_) {
        // Without the look-back buffer a short read has still moved the file position, so a retry
        // depends on the demuxer seeking back to its saved state.
        if (readFile(static_cast<uint8_t*>(buffer), length) == length) return kIoDone;
        return file_.atEnd() ? kIoEnd : kIoLater;
    }
    // The buffer holds the file's bytes from base_ to base_ + fill_, and at_ is the read position
    // inside it. Only the missing part is fetched: with at_ 4000, fill_ 4050 and length 200, need
    // is 150, and a buffer of 4096 bytes grows to 8192.
    if (fill_ - at_ < length) {
        const size_t need = length - (fill_ - at_);
        if (buffer_.size() < fill_ + need) buffer_.resize(std::max(fill_ + need, buffer_.size() * 2));
        fill_ += readFile(buffer_.data() + fill_, need);
        // what came stays in the buffer: the retry finds it there
        if (fill_ - at_ < length) return file_.atEnd() ? kIoEnd : kIoLater;
    }
    std::memcpy(buffer, buffer_.data() + at_, length);
    at_ += length;
    return kIoDone;
}

int WebmFileIo::seek(int64_t offset, int whence) {
    int64_t target = offset;
    if (whence == 1) {
        target += tell();
    } else if (whence == 2) {
        const uint64_t len = file_.length();
        if (!len) return -1;
        target += static_cast<int64_t>(len);
    }
    if (target < 0) return -1;
    // A target inside the buffered range, its end included, only moves at_ and leaves the file
    // alone. This is what lets a ring-buffered download go back to the start of a packet that had
    // not fully arrived.
    if (lookBack_ && target >= base_ && target <= base_ + static_cast<int64_t>(fill_)) {
        at_ = static_cast<size_t>(target - base_);
        return 0;
    }
    if (!file_.seek(static_cast<uint64_t>(target))) return -1;
    // After a real seek the buffered bytes no longer adjoin the file position, so the buffer
    // restarts empty at the target.
    base_ = target;
    fill_ = at_ = 0;
    return 0;
}

int64_t WebmFileIo::tell() {
    if (lookBack_) return base_ + static_cast<int64_t>(at_);
    const uint64_t p = file_.position();
    return p == ~0ull ? -1 : static_cast<int64_t>(p);
}

void WebmFileIo::useLookBack() {
    // The position has to be taken before lookBack_ is set, because tell would then answer from
    // base_ and at_, which are not set up yet.
    const int64_t here = tell();
    lookBack_ = true;
    base_ = here;
    fill_ = at_ = 0;
    buffer_.assign(kWebmLookBackStart, 0);
}

// Moves the unread bytes to the front and gives up everything before them. Seeking back into the
// dropped part then needs a real file seek, so this may run only once a packet has been read
// completely and no retry needs its start.
void WebmFileIo::dropConsumed() {
    if (!lookBack_ || at_ == 0) return;
    std::memmove(buffer_.data(), buffer_.data() + at_, fill_ - at_);
    base_ += static_cast<int64_t>(at_);
    fill_ -= at_;
    at_ = 0;
}

// --- opening ---------------------------------------------------------------------------------

const TONAL_ChannelFunctions WebmStream::kFunctions = {
    0,
    &WebmStream::freeInst,
    &WebmStream::getLength,
    &WebmStream::getTags,
    &WebmStream::getFilePosition,
    &WebmStream::getInfo,
    &WebmStream::canSetPosition,
    &WebmStream::setPosition,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &WebmStream::attribute,
    nullptr,
};

WebmStream::WebmStream(const TONAL_AddonFunctions& svc, TONAL_File file) : svc_(svc), file_(svc, file), io_(file_) {}

WebmStream::~WebmStream() {
    // The inner channel goes first, since its file callbacks were given this instance as their
    // user pointer.
    freeInner();
    if (osInit_) ogg_stream_clear(&os_);
}

void WebmStream::freeInner() {
    if (inner_) TONAL_StreamFree(inner_);
    inner_ = 0;
}

// Until the outer channel exists the instance belongs to the unique_ptr, so each early return also
// frees the demuxer and any inner channel.
TONAL_Handle WebmStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    addon::AddonFile f(svc, file);
    uint8_t head[kWebmDetectBytes];
    const uint32_t n = f.readFully(head, sizeof head);
    if (!MatroskaDemuxer::detect(head, n) || !f.seek(0)) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    std::unique_ptr<WebmStream> s(new WebmStream(svc, file));
    s->demux_ = MatroskaDemuxer::open(s->io_);
    if (!s->demux_) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    s->flags_ = flags;
    MatroskaDemuxer& d = *s->demux_;
    const MatroskaDemuxer::Mark start = d.mark();
    // Stays as it is when the file has no audio track; otherwise createInner replaces it with the
    // reason the latest track failed.
    int32_t error = TONAL_ERROR_WEBM_NOAUDIO;
    bool tried = false;
    for (int t = 0;; ++t) {
        const int type = d.trackType(t);
        if (type < 0) break;
        if (type != kMkvTrackAudio) continue;
        if (tried && !d.rewind(start)) break;  // a ring-buffered download cannot go back for another track
        tried = true;
        s->track_ = t;
        s->codec_ = d.codec(t);
        s->ogg_ = s->codec_ == kMkvCodecVorbis || s->codec_ == kMkvCodecOpus;
        // Has to be on before createInner, because packets may already be read then, and a ring
        // cannot seek back when one of them is incomplete.
        if (f.isRing() && !s->io_.lookingBack()) s->io_.useLookBack();
        if (s->codec_ == kMkvCodecAac) {
            const auto a = d.audioParams(t);
            webmAdtsTemplate(a ? a->rate : 8000.0, a ? a->channels : 1, s->adts_);
        }
        if (s->createInner({}, error)) break;
        // Marks this track as failed, so that leaving the loop by either break above or by running
        // out of tracks ends in the error return below.
        s->track_ = -1;
    }
    if (s->track_ < 0) {
        svc.setError(error);
        return 0;
    }

    const uint32_t innerFlags = s->innerInfo_.flags & ~static_cast<uint32_t>(0x300000);
    // The outer flags combine the file's block flag, those of the caller's flags that the mask
    // lets through, and the inner channel's own flags without the two masked bits.
    const uint32_t outFlags = (f.flags() & TONAL_STREAM_BLOCK) | (flags & kWebmKeptFlags) | innerFlags;
    const TONAL_Handle h =
        svc.createStream(s->innerInfo_.freq, s->innerInfo_.chans, outFlags, &WebmStream::streamProc, s.get(), &kFunctions);
    if (!h) return 0;  // the instance (and its inner channel) go with s
    WebmStream* inst = s.release();  // the channel owns it from here
    inst->outer_ = h;

    const bool downloading = f.isNetwork() && f.mode(4) != 0 && f.mode(4) != ~0ull;
    const auto duration = d.duration();
    if (duration) {
        // A stored Duration counts as final, so pull will not replace it at the end of playback. A
        // length found from the clusters leaves lengthFinal_ false and is corrected there.
        inst->length_ = inst->bytesForNs(*duration);
        inst->lengthFinal_ = true;
    } else if (!downloading && !f.isRing()) {
        inst->findLengthFromClusters();
    }
    // An own index is gathered during playback only where there are no cues to seek by and the
    // file can go back to a noted cluster.
    inst->ownIndex_ = !f.isRing() && !d.hasCues();
    svc.fileSetStream(file, h);
    if (f.isNetwork()) {
        // Bytes per second for the buffering: 6,000,000 bytes with a Duration of 300 s give
        // 20,000. Without size or Duration the inner bitrate is used (128 kbps times 125 is
        // 16,000), and failing that 12,000.
        uint64_t rate = 12000;
        const uint64_t size = inst->fileSize();
        float kbps = 0;
        if (duration && *duration && size && size != ~0ull)
            rate = static_cast<uint64_t>(static_cast<long double>(size) * 1e9L / static_cast<long double>(*duration));
        else if (TONAL_ChannelGetAttribute(inst->inner_, TONAL_ATTRIB_BITRATE, &kbps) && kbps > 0)
            rate = static_cast<uint64_t>(kbps * 125);
        // Has to be read before buffering starts, since that moves the position back to the
        // beginning. The way back is made by reading and discarding, not by a seek.
        const uint64_t here = f.position();
        svc.fileStartBuffering(file, static_cast<uint32_t>(std::clamp<uint64_t>(rate, 1000, 0xFFFFFFFFu)), 0);
        // buffering starts from the file's beginning: come back to where the demuxer is
        uint8_t scrap[kWebmDropPiece];
        for (uint64_t left = here == ~0ull ? 0 : here; left > 0;) {
            const uint32_t got = f.read(scrap, static_cast<uint32_t>(std::min<uint64_t>(left, sizeof scrap)));
            if (got == 0 || got == 0xFFFFFFFFu) break;
            left -= got;
        }
    }
    svc.setError(TONAL_OK);
    return h;
}

// Builds a fresh inner channel for track_: it resets the Ogg state and the queue, then queues the
// codec headers followed by the lead packets. open passes no lead, setPosition passes the packets
// around the target. On failure inner_ is 0, or unchanged if creation was never reached, and error
// holds the reason.
bool WebmStream::createInner(const std::vector<MkvPacket>& lead, int32_t& error) {
    // Checked for AAC as well, because the Ogg stream state is set up below whatever the codec is.
    if (!codecLibraryReady(CodecLibrary::Ogg)) {
        error = TONAL_ERROR_CODEC;
        return false;
    }
    // ogg_stream_init would overwrite the pointers to the old buffers, so these are released first
    // when a seek or another track brings us here again.
    if (osInit_) ogg_stream_clear(&os_);
    ogg_stream_init(&os_, static_cast<int>(webmRandomSerial()));
    osInit_ = true;
    packetNo_ = 0;
    queue_.clear();
    queueRead_.store(0);
    endPushed_ = false;
    bool ok = false;
    const auto items = demux_->codecPrivate(track_, ok);
    // Vorbis and Opus cannot be decoded without their header packets; for other codecs an empty
    // list is fine as long as it was not reported as malformed.
    if (!ok || (ogg_ && items.empty())) {
        error = TONAL_ERROR_CODEC;
        return false;
    }
    for (size_t k = 0; k < items.size(); ++k) {
        ogg_packet op{};
        op.packet = const_cast<unsigned char*>(items[k].first);
        op.bytes = static_cast<long>(items[k].second);
        op.b_o_s = k == 0;
        op.granulepos = 0;
        op.packetno = packetNo_++;
        ogg_stream_packetin(&os_, &op);
        // Flushing after each header ends its page there. Ogg wants the first header alone on the
        // first page and the audio to begin on a new one.
        while (flushOggPage()) {
        }
    }
    if (codec_ == kMkvCodecOpus) {
        // Ogg Opus needs a comment packet second, which CodecPrivate does not hold. The array
        // names 8 of its 17 bytes; the other 9 are zero, which reads as an empty vendor string and
        // no comments.
        static const unsigned char kOpusTags[17] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
        ogg_packet op{};
        op.packet = const_cast<unsigned char*>(kOpusTags);
        op.bytes = sizeof kOpusTags;
        op.granulepos = 0;
        op.packetno = packetNo_++;
        ogg_stream_packetin(&os_, &op);
        while (flushOggPage()) {
        }
    }
    for (const MkvPacket& p : lead) queuePacket(p);
    static const TONAL_FileProcs kProcs = {&WebmStream::innerClose, &WebmStream::innerLength, &WebmStream::innerRead,
                                           nullptr};
    inner_ = TONAL_StreamCreateFileUser(2, (flags_ & TONAL_SAMPLE_FLOAT) | TONAL_STREAM_DECODE, &kProcs, this);
    if (!inner_) {
        const int32_t e = TONAL_ErrorGetCode();
        // The container was already recognised at this point, so a format the inner channel
        // refuses is reported as a codec problem.
        error = e == TONAL_ERROR_FILEFORM ? TONAL_ERROR_CODEC : e;
        queue_.clear();
        queueRead_.store(0);
        return false;
    }
    TONAL_ChannelSetDevice(inner_, kWebmInnerDevice);
    TONAL_ChannelGetInfo(inner_, &innerInfo_);
    return true;
}

// --- page production -------------------------------------------------------------------------

bool WebmStream::flushOggPage() {
    ogg_page og;
    // Forces out what os_ holds even if the page is not full, and returns false once nothing is
    // left. The page points into libogg's own memory, which the next call may reuse, so header and
    // body are copied at once.
    if (!ogg_stream_flush_fill(&os_, &og, kWebmPageFill)) return false;
    queue_.insert(queue_.end(), og.header, og.header + og.header_len);
    queue_.insert(queue_.end(), og.body, og.body + og.body_len);
    return true;
}

void WebmStream::queuePacket(const MkvPacket& p) {
    for (const MkvFrame& f : p.frames) {
        // Ogg packets go into os_ and reach queue_ only through flushOggPage, while the other
        // formats are appended to queue_ directly. libogg copies the data, so p need not outlive
        // the call.
        if (ogg_) {
            ogg_packet op{};
            op.packet = const_cast<unsigned char*>(f.data.data());
            op.bytes = static_cast<long>(f.data.size());
            // With -1 the pages carry no time of their own; seeking takes its time from the
            // packets' timestamps instead.
            op.granulepos = -1;
            op.packetno = packetNo_++;
            ogg_stream_packetin(&os_, &op);
            continue;
        }
        if (codec_ == kMkvCodecAac) {
            uint8_t h[7];
            // A frame too long for the ADTS length field is left out, and the rest of the packet
            // still goes on.
            if (!webmAdtsHeader(adts_, f.data.size(), h)) continue;
            queue_.insert(queue_.end(), h, h + 7);
        }
        queue_.insert(queue_.end(), f.data.begin(), f.data.end());
    }
}

WebmStream::Produced WebmStream::producePage() {
    // the consumed front of the queue goes first
    const size_t read = queueRead_.load();
    if (read) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(read));
        queueRead_.store(0);
    }
    // Taken after the erase, so that growth of the queue means new data. A packet whose frames
    // were all left out adds nothing, and the loop reads the next one.
    const size_t before = queue_.size();
    for (;;) {
        // Tried before reading, so packets already waiting in os_, such as the lead packets of a
        // seek, come out first.
        if (ogg_ && flushOggPage()) return Produced::Page;
        if (!ogg_ && queue_.size() > before) return Produced::Page;
        MkvPacket p;
        const int r = demux_->readPacket(p, track_);
        // Goes back to the start of the incomplete packet, so the next call reads it whole. If
        // that is impossible the stream cannot continue and is treated as ended.
        if (r == kIoLater) return demux_->restoreReadState() ? Produced::Later : Produced::End;
        if (r != kIoDone) return Produced::End;
        io_.dropConsumed();
        const int64_t cluster = demux_->latestClusterOffset();
        // Adds an entry when a packet comes from another cluster than the last and lies at least 5
        // s after the previous entry, or at 5 s or later for the first. Clusters starting at 0, 4,
        // 8, 11 and 13 s give entries at 8 and 13 s. The times therefore always rise, which
        // prepareSeek relies on.
        if (ownIndex_ && cluster != lastPacketCluster_ &&
            p.timestamp >= (index_.empty() ? kWebmIndexStepNs : index_.back().time + kWebmIndexStepNs))
            index_.push_back({p.timestamp, cluster});
        lastPacketCluster_ = cluster;
        queuePacket(p);
    }
}

uint32_t WebmStream::innerRead(void* buffer, uint32_t length, void* p) {
    WebmStream* s = webmSelf(p);
    std::lock_guard lk(s->mutex_);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const size_t at = s->queueRead_.load();
        const size_t avail = s->queue_.size() - at;
        if (avail == 0) {
            // Waiting for data and the end of the stream both end the copy, and the count returned
            // may be short or zero.
            if (s->producePage() != Produced::Page) break;
            continue;
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(avail, length - done));
        std::memcpy(out + done, s->queue_.data() + at, n);
        s->queueRead_.store(at + n);
        done += n;
    }
    return done;
}

// Hands queued bytes to the inner channel and makes a new page only when the queue is used up.
// Returns 1 when some were taken, 0 when it accepts none now, -1 at the end or on an error, -2
// when the download has to catch up.
int WebmStream::pushSome() {
    if (queueRead_.load() == queue_.size()) {
        const Produced r = producePage();
        if (r == Produced::Later) return -2;
        if (r == Produced::End) {
            // The end is announced once for each inner channel; createInner clears endPushed_ for
            // the next.
            if (!endPushed_) TONAL_StreamPutFileData(inner_, nullptr, 0);
            endPushed_ = true;
            return -1;
        }
    }
    const size_t at = queueRead_.load();
    const uint32_t n = TONAL_StreamPutFileData(inner_, queue_.data() + at, static_cast<uint32_t>(queue_.size() - at));
    if (n == 0xFFFFFFFFu) return -1;
    if (n == 0) return 0;
    // The inner channel may take only part of the data; the remainder stays queued for the next
    // call.
    queueRead_.store(at + n);
    return 1;
}

uint32_t WebmStream::pull(uint8_t* out, uint32_t length) {
    uint32_t done = 0;
    int idle = 0;
    bool ended = false;
    while (done < length) {
        const uint32_t r = TONAL_ChannelGetData(inner_, out + done, length - done);
        if (r == 0xFFFFFFFFu) {
            ended = true;
            break;
        }
        if (r > 0) {
            done += r;
            idle = 0;
            continue;
        }
        const int pushed = pushSome();
        // Nothing more can be fed at the moment, so the caller gets what there is, possibly 0
        // bytes, without the end flag.
        if (pushed == -2 || pushed == 0) return done;
        // after the end was pushed the inner channel drains what it holds, then ends
        if (pushed == -1 && ++idle > 2) {
            ended = true;
            break;
        }
    }
    if (!ended) return done;
    if (!lengthFinal_ && !io_.lookingBack()) {
        // Playing to the end shows the true length: the outer channel's decode position plus this
        // block, for example 1,000,000 + 4,096. It replaces an estimate or an unknown length.
        const uint64_t at = TONAL_ChannelGetPosition(outer_, TONAL_POS_BYTE | TONAL_POS_DECODE);
        if (at != ~0ull) {
            length_ = at + done;
            lengthFinal_ = true;
        }
    }
    // The flag is combined with the count, so the last bytes are still delivered.
    return done | TONAL_STREAMPROC_END;
}

uint32_t WebmStream::streamProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    WebmStream* s = webmSelf(p);
    std::lock_guard lk(s->mutex_);
    return s->pull(static_cast<uint8_t*>(buffer), length);
}

// --- length ------------------------------------------------------------------------------------

uint64_t WebmStream::fileSize() const {
    const uint64_t size = file_.mode(8);
    return size == 0 || size == ~0ull ? file_.length() : size;
}

uint64_t WebmStream::bytesForNs(uint64_t ns) const {
    const uint64_t b = TONAL_ChannelSeconds2Bytes(inner_, static_cast<double>(ns) * 1e-9);
    // Zero serves as "unknown" for lengths, and getLength reports it as not available.
    return b == ~0ull ? 0 : b;
}

// Without a Duration: the end of the last cluster's packets of the track, found from the end of
// the file backwards.
void WebmStream::findLengthFromClusters() {
    const uint64_t size = fileSize();
    if (size == 0 || size == ~0ull) return;
    // The search moves both the file and the demuxer, so the place is marked here and restored at
    // the end, whatever was found.
    const MatroskaDemuxer::Mark back = demux_->mark();
    const uint8_t kClusterId[4] = {0x1F, 0x43, 0xB6, 0x75};
    std::vector<uint8_t> window;
    uint64_t endTime = 0;
    // Goes back 50,000 bytes at a time: a file of 120,000 bytes is searched at 70,000 to 120,000,
    // then 20,000 to 70,003, then 0 to 20,003. endTime 0 means nothing has been found yet.
    for (int64_t end = static_cast<int64_t>(size); end > 0 && endTime == 0;) {
        const int64_t from = std::max<int64_t>(0, end - kWebmScanWindow);
        // windows overlap by three bytes so an ID across their border is found
        const int64_t to = std::min<int64_t>(static_cast<int64_t>(size), end + 3);
        window.resize(static_cast<size_t>(to - from));
        if (io_.seek(from, 0) != 0 || io_.read(window.data(), window.size()) != kIoDone) break;
        for (size_t i = 0; i + 4 <= window.size() && endTime == 0; ++i) {
            if (std::memcmp(window.data() + i, kClusterId, 4) != 0) continue;
            // The four bytes may also occur by chance inside a frame. If no packet of the track
            // can be read from there, last stays 0 and the scan goes on with the next byte.
            if (!demux_->seekTo(from + static_cast<int64_t>(i))) continue;
            MkvPacket p;
            uint64_t last = 0;
            while (demux_->readPacket(p, track_) == kIoDone) last = p.timestamp + (p.hasDuration ? p.duration : 0);
            endTime = last;
        }
        end = from;
    }
    demux_->rewind(back);
    if (endTime) length_ = bytesForNs(endTime);
}

uint64_t WebmStream::getLength(void* p, uint32_t) {
    WebmStream* s = webmSelf(p);
    std::lock_guard lk(s->mutex_);
    if (s->length_) {
        s->svc_.setError(TONAL_OK);
        return s->length_;
    }
    s->svc_.setError(TONAL_ERROR_NOTAVAIL);
    return ~0ull;
}

// --- tags, positions, information, attributes ------------------------------------------------

const char* WebmStream::getTags(void* p, uint32_t type) {
    WebmStream* s = webmSelf(p);
    // Other tag types are the inner channel's business and are passed on before any lock is taken.
    if (type != TONAL_TAG_WEBM && type != TONAL_TAG_WEBM_TRACK) return TONAL_ChannelGetTags(s->inner_, type);
    std::scoped_lock lk(s->mutex_, s->tagMutex_);
    if (!s->tagsBuilt_) {
        const uint64_t downloading = s->file_.mode(4);
        // Tags behind the first cluster can be looked for only when seeking is possible and the
        // download is over; 0 and ~0 from mode 4 both count as not downloading.
        const bool maySeek = !s->file_.isRing() && (downloading == 0 || downloading == ~0ull);
        s->fileTags_ = s->demux_->tagsText(-1, maySeek);
        s->trackTags_ = s->demux_->tagsText(s->track_, maySeek);
        // The strings are built once and then left alone, so pointers handed out earlier stay
        // valid as long as the instance.
        s->tagsBuilt_ = true;
    }
    const std::string& t = type == TONAL_TAG_WEBM ? s->fileTags_ : s->trackTags_;
    if (t.empty()) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return nullptr;
    }
    return t.c_str();
}

uint64_t WebmStream::getFilePosition(void* p, uint32_t mode) {
    if (mode != 0) return ~0ull;
    WebmStream* s = webmSelf(p);
    std::lock_guard lk(s->mutex_);
    // This is the demuxer's position, which can lie behind the file's own when the look-back
    // buffer holds unread bytes.
    return static_cast<uint64_t>(s->demux_->readOffset());
}

void WebmStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    WebmStream* s = webmSelf(p);
    info->ctype = s->innerInfo_.ctype;
    info->origres = s->innerInfo_.origres;
    info->plugin = s->innerInfo_.plugin;
}

TONAL_Bool WebmStream::attribute(void* p, uint32_t attrib, float* value, TONAL_Bool set) {
    WebmStream* s = webmSelf(p);
    if (attrib != TONAL_ATTRIB_WEBM_TRACK && attrib != TONAL_ATTRIB_WEBM_TRACKS && attrib != TONAL_ATTRIB_BITRATE) {
        s->svc_.setError(TONAL_ERROR_ILLTYPE);
        return 0;
    }
    // All three attributes are read-only, the bitrate included, so setting is refused before
    // anything is forwarded.
    if (set) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    if (attrib == TONAL_ATTRIB_BITRATE) return TONAL_ChannelGetAttribute(s->inner_, TONAL_ATTRIB_BITRATE, value);
    // The track is reported counting from 1 and the total includes tracks that are not audio: with
    // video first and audio second, both values are 2.
    std::lock_guard lk(s->mutex_);
    *value = static_cast<float>(attrib == TONAL_ATTRIB_WEBM_TRACK ? s->track_ + 1 : s->demux_->trackCount());
    return 1;
}

void WebmStream::freeInst(void* p) { delete webmSelf(p); }

// --- seeking ---------------------------------------------------------------------------------

// Sends the demuxer to the cluster to read from for a target time: the own index's entry
// before it, else the cues' (no further than `limit`, the downloaded part), else the first
// cluster. False when the target lies beyond what was downloaded.
bool WebmStream::prepareSeek(double seconds, int64_t limit) {
    const uint64_t target = seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * 1e9);
    if (ownIndex_ && !index_.empty() && target >= index_.front().time) {
        // Picks the last entry strictly before the target: with entries at 8 and 13 s, a target of
        // 13 s starts at 8 and one of 14 s at 13. Earlier targets than the first entry do not come
        // here.
        size_t k = 0;
        while (k + 1 < index_.size() && index_[k + 1].time < target) ++k;
        return demux_->seekTo(index_[k].cluster);
    }
    MkvCueEntry first;
    if (demux_->hasCues() && demux_->cueEntry(0, first, limit) && target >= first.time &&
        (limit < 0 || first.clusterOffset < limit)) {
        // Walks the cues up to the last one not after the target: with cues at 0, 10 and 20 s, a
        // target of 15 s takes 10. If a cue on the way lies at or beyond the limit, the seek is
        // refused.
        MkvCueEntry chosen = first;
        for (size_t k = 1;; ++k) {
            MkvCueEntry next;
            if (!demux_->cueEntry(k, next, limit)) break;
            if (next.time > target) break;
            if (limit >= 0 && next.clusterOffset >= limit) return false;
            chosen = next;
        }
        return demux_->seekTo(chosen.clusterOffset);
    }
    return demux_->seekTo(demux_->firstClusterOffset());
}

// First half of a seek: checks the position and moves the demuxer to a suitable cluster. Without a
// known length the upper bound is not checked here.
TONAL_Bool WebmStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    WebmStream* s = webmSelf(p);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    if (s->length_ && pos >= s->length_) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    // On success this lock is kept, so the outer channel stays locked until setPosition has
    // swapped the inner one; the failure path below releases it itself.
    TONAL_ChannelLock(s->outer_, 1);
    std::lock_guard lk(s->mutex_);
    const double seconds = TONAL_ChannelBytes2Seconds(s->inner_, pos);
    const uint64_t downloading = s->file_.mode(4);
    int64_t limit = -1;
    if (s->file_.isNetwork() && downloading != 0 && downloading != ~0ull) {
        const uint64_t got = s->file_.mode(1);
        if (got != ~0ull) limit = static_cast<int64_t>(got);
    }
    // A refused seek must not disturb playback, so the demuxer goes back to this mark.
    const MatroskaDemuxer::Mark back = s->demux_->mark();
    if (seconds < 0 || !s->prepareSeek(seconds, limit)) {
        s->demux_->rewind(back);
        TONAL_ChannelLock(s->outer_, 0);
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    s->seekPrepared_ = true;
    s->seekSeconds_ = seconds;
    return 1;
}

// Second half of a seek: reads on from the prepared cluster to the target, then starts a new inner
// channel there. The result is the position actually reached, which can differ from the one asked
// for.
uint64_t WebmStream::setPosition(void* p, uint64_t pos, uint32_t mode) {
    WebmStream* s = webmSelf(p);
    uint64_t result = ~0ull;
    {
        std::lock_guard lk(s->mutex_);
        if (!s->seekPrepared_) {
            s->svc_.setError(TONAL_ERROR_POSITION);
            return ~0ull;
        }
        s->seekPrepared_ = false;
        const uint64_t target = static_cast<uint64_t>(s->seekSeconds_ * 1e9);
        // the packet at or before the target, and the one after it
        std::vector<MkvPacket> lead;
        MkvPacket pk;
        while (s->demux_->readPacket(pk, s->track_) == kIoDone) {
            s->io_.dropConsumed();
            // Each packet up to the target replaces the one before: for packets 20 ms apart and a
            // target of 50 ms, lead ends as the packets at 40 and 60 ms. If the data runs out
            // first, lead holds just the last one read.
            if (pk.timestamp <= target) {
                lead.assign(1, std::move(pk));
                continue;
            }
            lead.push_back(std::move(pk));
            break;
        }
        if (!lead.empty()) {
            // a new inner channel starts from the headers again, then these packets
            const TONAL_Handle old = s->inner_;
            int32_t error = 0;
            // The old channel is kept aside until its replacement exists, so a failure can put it
            // back.
            s->inner_ = 0;
            if (s->createInner(lead, error)) {
                TONAL_StreamFree(old);
                result = s->bytesForNs(lead.front().timestamp);
            } else {
                s->inner_ = old;
                s->svc_.setError(error);
            }
        } else {
            s->svc_.setError(TONAL_ERROR_POSITION);
        }
    }
    // Releases the lock taken in canSetPosition, after mutex_ has been given up at the end of the
    // block above.
    TONAL_ChannelLock(s->outer_, 0);
    return result;
}

}  // namespace tonal::webm
