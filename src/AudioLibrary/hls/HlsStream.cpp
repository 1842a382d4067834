/*
 * Plays a playlist's segments, or one bare transport stream, through two library channels. An
 * inner decoding channel takes the segments' bytes as if they were one continuous file, and the
 * outer channel given to the caller pulls its samples from the inner one in outerProc. A thread
 * per instance runs feed, which reads, decrypts and demuxes segments, opens the next one and
 * refetches a live playlist when it runs out. setPosition only posts a seek, and the thread
 * carries it out. Atomics such as pendingSeek_, prebufferMissing_ and stop_ pass these requests
 * and states between the threads.
 */
#include "AudioLibrary/hls/HlsStream.h"

#include "AudioLibrary/core/Runtime.h"
#include "AudioLibrary/hls/tonal_hls.h"
#include "platform/net/ServerTrust.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tonal::hls {

namespace {

constexpr uint32_t kHlsKeptFlags = 0x3F24009C;
constexpr uint32_t kHlsFeedBytes = 16384;
// Tells a caller of readSegments that no more bytes will come; a segment whose download is merely
// late is waited for inside that function instead.
constexpr uint32_t kHlsEnd = 0xFFFFFFFFu;
// Bounds the probe: input in which no pid has turned up after this many packets is treated as not
// being a transport stream.
constexpr uint32_t kHlsProbePackets = 100;

// Process-wide settings, written through hlsConfigHook and read while a stream is opened, so a
// change does not reach streams that already exist.
std::atomic<uint32_t> g_hlsDownloadTags{0};
std::atomic<uint32_t> g_hlsBandwidth{0};
std::atomic<uint32_t> g_hlsDelay{30};

HlsStream* hlsSelf(void* p) { return static_cast<HlsStream*>(p); }

// The segment file as the cipher's source of ciphertext.
struct HlsFileSource final : CipherSource {
    const TONAL_AddonFunctions& svc;
    TONAL_File file;
    bool local;
    bool lastEmpty = false;
    HlsFileSource(const TONAL_AddonFunctions& s, TONAL_File f, bool isLocal) : svc(s), file(f), local(isLocal) {}
    uint32_t read(void* buffer, uint32_t length) override {
        uint32_t n = svc.fileRead(file, buffer, length);
        // A failed read is turned into an empty one, so the cipher has just one form of "nothing
        // came" to deal with.
        if (n == 0xFFFFFFFFu) n = 0;
        lastEmpty = n == 0;
        return n;
    }
    bool ended() override { return svc.fileAtEnd(file) != 0 || (local && lastEmpty); }
};

// The size of an ID3v2 tag from its header (0 when it is none).
uint64_t hlsId3Size(const char* tag) {
    if (!tag || std::memcmp(tag, "ID3", 3) != 0) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(tag);
    // The size field holds seven bits per byte and leaves out the 10-byte header: size bytes 0, 0,
    // 2, 1 mean 2 * 128 + 1 = 257, so 267 in all. The flag tested next stands for a footer of
    // another 10 bytes.
    uint64_t size = 10 + ((uint64_t{p[6]} & 0x7F) << 21 | (uint64_t{p[7]} & 0x7F) << 14 | (uint64_t{p[8]} & 0x7F) << 7 |
                          (uint64_t{p[9]} & 0x7F));
    if (p[5] & 0x10) size += 10;
    return size;
}

}  // namespace

TONAL_Bool hlsConfigHook(uint32_t option, uint32_t mode, void* value) {
    std::atomic<uint32_t>* target = option == TONAL_CONFIG_HLS_DOWNLOADTAGS ? &g_hlsDownloadTags
                                    : option == TONAL_CONFIG_HLS_BANDWIDTH  ? &g_hlsBandwidth
                                    : option == TONAL_CONFIG_HLS_DELAY      ? &g_hlsDelay
                                                                            : nullptr;
    // Bit 0 of mode selects writing over reading. An unknown option, bit 1 or a null value gets 0
    // and changes nothing.
    if (!target || (mode & 2) || !value) return 0;
    if (mode & 1) target->store(*static_cast<uint32_t*>(value));
    else *static_cast<uint32_t*>(value) = target->load();
    return 1;
}

// The table is filled by position, so the null entries must stay: they hold the places of
// callbacks this stream does not supply.
const TONAL_ChannelFunctions HlsStream::kFunctions = {
    TONAL_ADDON_TAKES_FILE | TONAL_ADDON_INEXACT_SEEKS,
    &HlsStream::freeInst,
    &HlsStream::getLength,
    &HlsStream::getTags,
    &HlsStream::getFilePosition,
    &HlsStream::getInfo,
    &HlsStream::canSetPosition,
    &HlsStream::setPosition,
    nullptr,
    &HlsStream::setSync,
    &HlsStream::removeSync,
    &HlsStream::canResume,
    nullptr,
    &HlsStream::attribute,
    nullptr,
};

HlsStream::HlsStream(const TONAL_AddonFunctions& svc) : svc_(svc) {}

HlsStream::~HlsStream() {
    // The order matters. freeing_ makes stopped() true for good, the signal wakes a waiting
    // thread, and the join guarantees that nothing pushes into the inner channel or reads the
    // segment when those two are released afterwards.
    freeing_.store(true);
    pendingSeek_.store(0);
    signal();
    if (thread_.joinable()) thread_.join();
    if (TONAL_Handle h = inner_.exchange(0)) TONAL_StreamFree(h);
    closeSegment();
}

// ---------------------------------------------------------------------------------------------
// set-up

TONAL_Handle HlsStream::open(const TONAL_AddonFunctions& svc, TONAL_File file, uint32_t flags) {
    char head[7] = {};
    const uint32_t n = svc.fileRead(file, head, sizeof head);
    const bool playlist = n == sizeof head && std::memcmp(head, "#EXTM3U", 7) == 0;
    const bool ts = n >= 1 && n != 0xFFFFFFFFu && static_cast<uint8_t>(head[0]) == 0x47;
    // Both openers read from the beginning, so the bytes used for detection are given back first.
    svc.fileSeek(file, 0);
    if (!playlist && !ts) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    std::unique_ptr<HlsStream> s(new HlsStream(svc));
    s->callerFlags_ = flags;
    s->downloadTags_ = g_hlsDownloadTags.load() != 0;
    if (!(playlist ? s->openPlaylist(file) : s->openBareTs(file))) {
        svc.setError(TONAL_ERROR_FILEFORM);
        return 0;
    }
    if (!s->createChannels(file, flags)) return 0;
    const TONAL_Handle h = s->outer_.load();
    HlsStream* inst = s.release();  // the outer channel owns it from here
    if (!inst->bareTs_ && TONAL_GetConfig(TONAL_CONFIG_NetWaitPrebuffer) != 0) {
        const CountedWait counted(WaitKind::Prebuffer);
        // This cannot hang on a stream shorter than its prebuffer target, because threadBody sets
        // the missing count to 0 when it ends.
        while (inst->prebufferMissing_.load() > 0 && !inst->stopped() && TONAL_GetConfig(TONAL_CONFIG_DeviceClosing) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    svc.setError(TONAL_OK);
    return h;
}

// Sets the instance up as if its playlist were already used up: with ended_ set and no cursor,
// readSegments finds neither a next segment nor a reason to reload after this file. The file
// itself stays the caller's if opening fails.
bool HlsStream::openBareTs(TONAL_File file) {
    bareTs_ = true;
    segment_ = file;
    ended_.store(true);
    cursorExhausted_.store(true);
    cursor_ = kNoLine;
    return probeTransportStream();
}

bool HlsStream::openPlaylist(TONAL_File file) {
    const char* name = svc_.fileGetName(file, nullptr);
    playlistUrl_ = firstUrl_ = name ? name : "";
    firstOrigin_ = isNetworkAddress(firstUrl_) ? platform::net::urlOrigin(firstUrl_) : std::string();
    if (const char* extra = svc_.fileGetTags(file, 15)) extraHeaders_ = extra;
    // openResource appends further header lines directly to this text, so it has to end in a line
    // break.
    if (!extraHeaders_.empty() && extraHeaders_.size() >= 2 && extraHeaders_.compare(extraHeaders_.size() - 2, 2, "\r\n") != 0)
        extraHeaders_ += "\r\n";
    headersTag_ = extraHeaders_;
    std::string body;
    if (!readBody(file, body)) return false;
    lines_ = splitPlaylist(body);
    cookie_ = cookieHeader(svc_.fileGetTags(file, 3));

    if (findTag(lines_, "#EXT-X-STREAM-INF:") != kNoLine) {
        for (size_t variant : variantOrder(lines_, g_hlsBandwidth.load())) {
            // Empty lines were dropped in splitting, so the address is the very next line; a tag
            // on the last line has none.
            if (variant + 1 >= lines_.size()) continue;
            auto url = resolveReference(playlistUrl_, lines_[variant + 1]);
            Lines text;
            if (!url || !fetchPlaylist(*url, text)) continue;
            // Must come before lines_ is replaced, since the variant index belongs to the master
            // playlist's text.
            setTag(streamInf_, lines_[variant].substr(std::strlen("#EXT-X-STREAM-INF:")));
            // From here on references resolve against the chosen variant, and reload fetches this
            // address, not the first one.
            playlistUrl_ = *url;
            lines_ = std::move(text);
            break;
        }
    }
    if (!isMediaPlaylist(lines_)) return false;
    if (const char* cb = svc_.fileGetTags(file, 0x80000001u)) {
        struct Callback {
            TONAL_DownloadProc proc;
            void* user;
        };
        Callback c{};
        // Copied bytewise because the tag pointer promises no alignment for a struct of pointers.
        std::memcpy(&c, cb, sizeof c);
        downloadProc_ = c.proc;
        downloadUser_ = c.user;
    }
    firstSeq_ = tagNumber(lines_, "#EXT-X-MEDIA-SEQUENCE:");
    seq_.store(firstSeq_);
    ended_.store(hasEndList(lines_));
    if (ended_.load()) {
        const double total = totalSeconds(lines_);
        duration_ = total > 0 ? total : 0;
    }
    size_t date = findTag(lines_, "#EXT-X-PROGRAM-DATE-TIME:");
    if (date != kNoLine) {
        std::string v = lines_[date].substr(std::strlen("#EXT-X-PROGRAM-DATE-TIME:"));
        size_t end = 0;
        while (end < v.size() && static_cast<unsigned char>(v[end]) >= '!') ++end;
        setTag(dateTime_, v.substr(0, end));
    }
    cursor_ = 0;
    const uint32_t delay = g_hlsDelay.load();
    if (!ended_.load() && delay > 0) {
        LiveStart start = liveStart(lines_, delay);
        cursor_ = start.cursor;
        // The number moves with the cursor: a first number of 100 with two segments dropped gives
        // 102. Implicit IVs and the matching in reload both rely on it.
        seq_.store(firstSeq_ + start.dropped);
    }
    if (!openSegment(false)) return false;
    // The result is ignored on purpose of the flow: without a demuxer readSegments passes the
    // segment's bytes on unchanged, which suits segments that are no transport stream.
    probeTransportStream();
    return true;
}

bool HlsStream::createInner() {
    static const TONAL_FileProcs procs = {&HlsStream::innerClose, &HlsStream::innerLength, &HlsStream::innerRead, nullptr};
    const TONAL_Handle h = TONAL_StreamCreateFileUser(2, (callerFlags_ & TONAL_SAMPLE_FLOAT) | TONAL_STREAM_DECODE, &procs, this);
    if (!h) return false;
    TONAL_ChannelSetDevice(h, 0x20000);
    TONAL_ChannelGetInfo(h, &innerInfo_);
    // Published only once creation has succeeded. A read made through innerRead before that sees 0
    // here, which keeps reload from running during set-up.
    inner_.store(h);
    const uint64_t size = TONAL_StreamGetFilePosition(h, 2);
    // An unknown size becomes 0, which makes feed fall back to blocks of kHlsFeedBytes.
    innerSize_ = size == ~0ull ? 0 : size;
    // Bytes left over from a previous inner channel must not lead the data of this one.
    carry_.clear();
    return true;
}

bool HlsStream::createChannels(TONAL_File file, uint32_t flags) {
    if (segment_ && (svc_.fileGetFlags(segment_) & 1))
        svc_.fileSetFlags(segment_, svc_.fileGetFlags(segment_) | (bareTs_ ? 0x10u : 0x30u));
    if (!createInner()) return false;
    // Decoding mode is the inner channel's own need; left in, it would turn the caller's channel
    // into a decoding one as well.
    uint32_t innerFlags = innerInfo_.flags & ~static_cast<uint32_t>(TONAL_STREAM_DECODE);
    // an on-demand playlist seeks by its segments, even while its length is still unknown
    if (ended_.load() && !bareTs_) innerFlags &= ~static_cast<uint32_t>(TONAL_STREAM_BLOCK);
    const TONAL_Handle outer = svc_.createStream(innerInfo_.freq, innerInfo_.chans, (flags & kHlsKeptFlags) | innerFlags,
                                                 &HlsStream::outerProc, this, &kFunctions);
    if (!outer) return false;
    // Once this is set, openSegment fires segment syncs and deliver calls the download callback
    // directly instead of keeping the bytes.
    outer_.store(outer);
    if (duration_ > 0) length_.store(TONAL_ChannelSeconds2Bytes(outer, duration_));
    if (!bareTs_) {
        // The lines are already in memory, so the playlist file can go. A bare file, in contrast,
        // is the audio itself and stays open.
        svc_.fileClose(file);
        const uint64_t pct = std::min<uint32_t>(TONAL_GetConfig(TONAL_CONFIG_NetPrebufferPercent), 100);
        // With 50 percent and an inner size of 20000 the target is 10000; if 4000 are already
        // there, 6000 stay missing. A failed query counts as nothing missing, so playback is not
        // held back.
        prebufferTarget_ = pct * innerSize_ / 100;
        const uint64_t have = TONAL_StreamGetFilePosition(inner_.load(), 5);
        prebufferMissing_.store(have == ~0ull || have >= prebufferTarget_ ? 0 : prebufferTarget_ - have);
    } else {
        svc_.fileSetStream(file, outer);
        if (svc_.fileGetFlags(file) & 1) {
            float kbps = 0;
            TONAL_ChannelGetAttribute(inner_.load(), TONAL_ATTRIB_BITRATE, &kbps);
            svc_.fileStartBuffering(file, static_cast<uint32_t>(kbps * 128.125f),
                                    static_cast<uint32_t>(svc_.fileGetPosition(file, 0)));
        }
    }
    // Started last, because the thread uses both channels and counts prebufferMissing_ down;
    // storing that count later would overwrite its progress.
    startThread();
    return true;
}

// Needs thread_ to be joined or never started: assigning to a joinable std::thread terminates the
// program. setPosition joins before it restarts.
void HlsStream::startThread() {
    stop_.store(false);
    {
        std::lock_guard lk(threadEndMutex_);
        threadEnded_ = false;
    }
    thread_ = std::thread([this] { threadBody(); });
}

// ---------------------------------------------------------------------------------------------
// requests

TONAL_File HlsStream::openResource(const std::string& name, bool segment, bool ranged, uint64_t offset, uint64_t length) {
    if (!isNetworkAddress(name)) {
        return svc_.fileOpen(0, name.c_str(), ranged ? offset : 0, ranged ? length : 0, 0, segment ? 1 : 0);
    }
    std::string extra;
    // what came with the first address goes only back to where it came from
    if (!firstOrigin_.empty() && platform::net::urlOrigin(name) == firstOrigin_) {
        extra = extraHeaders_;
        if (!cookie_.empty()) extra += cookie_ + "\r\n";
    }
    // HTTP ranges include their last byte: offset 500 with length 1000 asks for 500-1499. A zero
    // length would put the end before the start, so no header is sent then.
    if (ranged && length > 0) {
        char range[80];
        std::snprintf(range, sizeof range, "Range: bytes=%llu-%llu\r\n", static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(offset + length - 1));
        extra += range;
    }
    // Extra header lines travel in the same string as the address, after a line break.
    const std::string url = extra.empty() ? name : name + "\r\n" + extra;
    return svc_.fileOpenUrl(url.c_str(), 0, 0, nullptr, nullptr, segment ? 17 : 16);
}

bool HlsStream::readBody(TONAL_File file, std::string& out) {
    out.clear();
    char block[4096];
    for (;;) {
        const uint32_t n = svc_.fileRead(file, block, sizeof block);
        // A failed read ends the body just as the end of the file does, keeping what came before.
        // False is reserved for a body over the size limit.
        if (n == 0 || n == 0xFFFFFFFFu) return true;
        if (out.size() + n > kMaxPlaylistBytes) return false;
        out.append(block, n);
    }
}

bool HlsStream::fetchPlaylist(const std::string& url, Lines& out) {
    TONAL_File f = openResource(url, false, false, 0, 0);
    if (!f) return false;
    std::string body;
    const bool whole = readBody(f, body);
    svc_.fileClose(f);
    if (!whole) return false;
    out = splitPlaylist(body);
    return true;
}

// ---------------------------------------------------------------------------------------------
// segments

bool HlsStream::applyKey(const std::string& line) {
    // In a finished playlist a repeated key line costs no request, as the cipher it set up is
    // still in place. A live playlist fetches the key each time.
    if (ended_.load() && line == lastKeyLine_) return true;
    auto key = parseKeyLine(line);
    if (!key) return false;
    if (key->method == KeyLine::Method::None) {
        cipher_.reset();
        explicitIv_.reset();
    } else {
        auto url = resolveReference(playlistUrl_, key->uri);
        if (!url) return false;
        TONAL_File f = openResource(*url, false, false, 0, 0);
        if (!f) return false;
        uint8_t bytes[16];
        uint32_t got = 0;
        // A read may return fewer bytes than asked for, so it is repeated until all 16 are there;
        // a shorter key is refused below.
        while (got < sizeof bytes) {
            const uint32_t n = svc_.fileRead(f, bytes + got, sizeof bytes - got);
            if (n == 0 || n == 0xFFFFFFFFu) break;
            got += n;
        }
        svc_.fileClose(f);
        if (got < sizeof bytes) return false;
        auto cipher = std::make_unique<SegmentCipher>();
        if (!cipher->setKey(bytes)) return false;
        // Replaced only after the whole key has been read and accepted, so a failure leaves the
        // former cipher and IV as they were.
        cipher_ = std::move(cipher);
        explicitIv_ = key->iv;
    }
    if (ended_.load()) lastKeyLine_ = line;
    return true;
}

void HlsStream::restartCipher() {
    if (!cipher_) return;
    std::array<uint8_t, 16> iv{};
    if (explicitIv_) {
        iv = *explicitIv_;
    } else {
        // Without an explicit IV the sequence number fills the last eight bytes, high byte first:
        // 258 gives iv[14] = 1 and iv[15] = 2. seq_ must therefore be right before a segment is
        // opened.
        const uint64_t n = static_cast<uint64_t>(seq_.load());
        for (int i = 0; i < 8; ++i) iv[15 - i] = static_cast<uint8_t>(n >> (8 * i));
    }
    cipher_->restart(iv.data());
}

// Moves on to the segment at the cursor. With skip set only the cursor advances, which reload uses
// to pass over segments already played; otherwise the key, the file, the cipher and the tag data
// are set up in that order.
bool HlsStream::openSegment(bool skip) {
    auto s = nextSegment(lines_, cursor_);
    if (!s) {
        cursor_ = kNoLine;
        // outerProc reads this together with ended_ to know that the decoded position is the final
        // length.
        cursorExhausted_.store(true);
        return false;
    }
    if (skip) {
        cursor_ = s->uri + 1;
        return true;
    }
    setTag(extinf_, lines_[s->extinf].substr(std::strlen("#EXTINF:")));
    if (s->key != kNoLine && !applyKey(lines_[s->key])) return false;
    cursor_ = s->uri + 1;
    const std::string& ref = lines_[s->uri];
    auto url = resolveReference(playlistUrl_, ref);
    if (!url) return false;
    const uint64_t offset = s->ranged ? (s->rangeOffset ? *s->rangeOffset : impliedRangeOffset(lines_, *s)) : 0;
    TONAL_File f = openResource(*url, true, s->ranged, offset, s->rangeLength);
    if (!f) return false;
    segmentLocal_ = !isNetworkAddress(*url);
    plainReadEmpty_ = false;
    segment_ = f;
    // Each segment is encrypted on its own, so decryption starts afresh from the segment's IV. The
    // packet state of the previous segment is dropped for the same reason.
    restartCipher();
    if (demux_) demux_->emptyPacket();
    if (outer_.load()) {
        if (svc_.fileGetFlags(f) & 1) svc_.fileSetFlags(f, svc_.fileGetFlags(f) | 0x30u);
        fireSegmentSyncs();
    }
    if (downloadTags_ && downloadProc_) {
        const uint64_t skipped = svc_.fileGetPosition(f, 3);
        if (skipped != ~0ull && skipped > 0) {
            const char* past = svc_.fileGetTags(f, 0xFFFFFFFFu);
            const char* tag = svc_.fileGetTags(f, 1);
            // One tag pointer marks the byte just past the skipped data, so stepping back by its
            // size finds the start. The other points at the tag itself, and then the tag's own
            // header limits how much is handed on.
            const uint8_t* from = past ? reinterpret_cast<const uint8_t*>(past) - skipped : reinterpret_cast<const uint8_t*>(tag);
            const uint64_t count = past ? skipped : std::min(skipped, hlsId3Size(tag));
            if (from && count) {
                if (outer_.load()) downloadProc_(from, static_cast<uint32_t>(count), downloadUser_);
                else kept_.insert(kept_.end(), from, from + count);
            }
        }
    }
    return true;
}

void HlsStream::closeSegment() {
    // The exchange lets only one caller obtain the handle, so a file is closed once. A bare file
    // is merely forgotten here, not closed.
    TONAL_File f = segment_.exchange(nullptr);
    if (!f || bareTs_) return;
    std::lock_guard lk(tagMutex_);  // not while its tag is being looked up
    svc_.fileClose(f);
}

// Reads packets into a throwaway demuxer until it settles on a pid, a packet is invalid or short,
// or the limit is reached. Only the pid is carried over, so the real demuxer starts with an empty
// packet.
bool HlsStream::probeTransportStream() {
    TsDemux probe;
    for (uint32_t i = 0; i < kHlsProbePackets; ++i) {
        uint32_t got = 0;
        while (got < kTsPacketBytes) {
            const uint32_t n = readPlain(probe.packet + got, kTsPacketBytes - got);
            if (n == 0) break;
            got += n;
        }
        if (got < kTsPacketBytes || probe.parse() < 0 || probe.pid != 0) break;
    }
    // The probe consumed data and moved the cipher's state along, so both go back to the start of
    // the segment.
    svc_.fileSeek(segment_, 0);
    restartCipher();
    if (probe.pid == 0) return false;
    demux_ = std::make_unique<TsDemux>();
    demux_->pid = probe.pid;
    return true;
}

// Returns decrypted bytes, or 0 when nothing came. That 0 alone does not mean the end;
// segmentEnded tells an ended segment from a late download.
uint32_t HlsStream::readPlain(uint8_t* buf, uint32_t length) {
    if (cipher_) {
        HlsFileSource src(svc_, segment_, segmentLocal_);
        return cipher_->read(buf, length, src);
    }
    uint32_t n = svc_.fileRead(segment_, buf, length);
    if (n == 0xFFFFFFFFu) n = 0;
    plainReadEmpty_ = n == 0;
    return n;
}

// A local file whose length is not known (an empty one) is never at its end for the core: its
// end is where a read comes back empty, as nothing more can arrive.
bool HlsStream::segmentEnded() {
    return cipher_ ? cipher_->finished() : svc_.fileAtEnd(segment_) != 0 || (segmentLocal_ && plainReadEmpty_);
}

uint32_t HlsStream::readDemuxed(uint8_t* buf, uint32_t length, bool& broken) {
    TsDemux& d = *demux_;
    uint32_t done = 0;
    while (done < length) {
        // Payload left in the packet from an earlier call goes out first; the packet buffer is
        // refilled only when that is used up.
        if (d.available()) {
            const uint32_t n = std::min(length - done, d.available());
            std::memcpy(buf + done, d.packet + d.payloadStart, n);
            d.payloadStart += n;
            done += n;
            continue;
        }
        // Filling resumes at d.have, so a packet cut in two by a slow download is completed by a
        // later call.
        while (d.have < kTsPacketBytes) {
            const uint32_t n = readPlain(d.packet + d.have, kTsPacketBytes - d.have);
            if (n == 0) break;
            d.have += n;
        }
        if (d.have < kTsPacketBytes) break;  // what came stays in the packet
        d.have = 0;
        if (d.parse() < 0) {
            broken = true;
            break;
        }
    }
    return done;
}

uint32_t HlsStream::deliver(const uint8_t* buf, uint32_t n) {
    if (downloadProc_) {
        if (outer_.load()) {
            // Bytes read before the outer channel existed are handed over first, so the callback
            // hears the data in stream order.
            if (!kept_.empty()) {
                downloadProc_(kept_.data(), static_cast<uint32_t>(kept_.size()), downloadUser_);
                kept_.clear();
                kept_.shrink_to_fit();
            }
            downloadProc_(buf, n, downloadUser_);
        } else {
            kept_.insert(kept_.end(), buf, buf + n);
        }
    }
    return n;
}

uint32_t HlsStream::readSegments(uint8_t* buf, uint32_t length) {
    for (;;) {
        if (stopped() || !segment_) return kHlsEnd;
        bool broken = false;
        const uint32_t got = demux_ ? readDemuxed(buf, length, broken) : readPlain(buf, length);
        if (broken) {
            closeSegment();
            if (got) return deliver(buf, got);
            if (!inner_.load()) return kHlsEnd;
        } else if (got) {
            return deliver(buf, got);
        } else if (!segmentEnded()) {
            sleepLibrary(0.05);  // the download is catching up
            continue;
        } else {
            closeSegment();
        }
        // Raised before the next segment opens, because restartCipher may derive the IV from it.
        seq_.fetch_add(1);
        if (!openSegment(false)) {
            // Only a live playlist that has run out is fetched again. A segment that fails to open
            // for another reason ends the reading instead.
            if (cursor_ == kNoLine && !ended_.load()) reload();
            if (!segment_) return kHlsEnd;
        }
    }
}

void HlsStream::reload() {
    if (playlistUrl_.empty() || !inner_.load()) return;
    for (uint32_t retries = 0;;) {
        if (stopped()) return;
        Lines text;
        if (!fetchPlaylist(playlistUrl_, text) || !isMediaPlaylist(text)) return;
        // j is the number of the new text's first segment. If 105 is wanted and the list starts at
        // 103, two segments are skipped; if it already starts at 108, the loop does nothing and
        // playback goes on from there.
        int64_t j = tagNumber(text, "#EXT-X-MEDIA-SEQUENCE:");
        lines_ = std::move(text);
        cursor_ = 0;
        cursorExhausted_.store(false);
        ended_.store(hasEndList(lines_));
        firstSeq_ = j;
        const int64_t wanted = seq_.load();
        while (j < wanted && openSegment(true)) ++j;
        if (cursor_ != kNoLine) {
            seq_.store(j);
            if (openSegment(false)) return;
        }
        // The list reaches exactly up to the wanted segment but does not hold it: the server has
        // not added it so far, so waiting is worthwhile.
        if (cursor_ == kNoLine && j == wanted && findTag(lines_, "#EXT-X-TARGETDURATION:") != kNoLine) {
            const int64_t target = tagNumber(lines_, "#EXT-X-TARGETDURATION:");
            uint32_t k = 0;
            // Two tries per listed segment, each after half the target duration: 3 segments with a
            // target of 10 seconds allow 6 waits of 5 seconds, about the length of the list.
            for (size_t i = findTag(lines_, "#EXT-X-TARGETDURATION:"); i < lines_.size(); ++i)
                if (lineHasTag(lines_[i], "#EXTINF:")) k += 2;
            if (retries < k) {
                if (target > 0) sleepLibrary(static_cast<double>(target) / 2);
                ++retries;
                continue;
            }
        }
        seq_.store(j);
        return;
    }
}

// One step of the thread's work: 1 means data was pushed, 0 that the inner channel has no room and
// the thread should wait for outerProc's signal, -1 that the input is over or the channel failed.
int HlsStream::feed() {
    const TONAL_Handle inner = inner_.load();
    if (!inner) return -1;
    // The rest of a partly accepted block goes before anything new, otherwise bytes would arrive
    // out of order.
    if (!carry_.empty()) {
        const uint32_t taken = TONAL_StreamPutFileData(inner, carry_.data(), static_cast<uint32_t>(carry_.size()));
        if (taken == 0xFFFFFFFFu) return -1;
        carry_.erase(carry_.begin(), carry_.begin() + taken);
        return carry_.empty() ? 1 : 0;
    }
    const uint64_t buffered = TONAL_StreamGetFilePosition(inner, 5);
    if (buffered == ~0ull) return -1;
    if (innerSize_ && buffered >= innerSize_) return 0;
    // Asks for no more than fits: with a size of 20000 and 15000 buffered it reads 5000, with an
    // empty buffer 16384.
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(innerSize_ ? innerSize_ - buffered : kHlsFeedBytes, kHlsFeedBytes));
    std::vector<uint8_t> buf(want);
    const uint32_t n = readSegments(buf.data(), want);
    if (n == kHlsEnd || n == 0) {
        // An empty push marks the end of the file, so the decoder can play out what it still
        // holds.
        if (!stopped()) TONAL_StreamPutFileData(inner, nullptr, 0);
        return -1;
    }
    const uint64_t missing = prebufferMissing_.load();
    // The count is unsigned, so it is held at 0 when a block brings more than was missing.
    prebufferMissing_.store(missing > n ? missing - n : 0);
    const uint32_t taken = TONAL_StreamPutFileData(inner, buf.data(), n);
    if (taken == 0xFFFFFFFFu) return -1;
    if (taken < n) carry_.assign(buf.begin() + taken, buf.begin() + n);
    return 1;
}

bool HlsStream::resetInner() {
    const TONAL_Handle old = inner_.load();
    if (old && TONAL_ChannelSetPosition(old, 0, TONAL_POS_RESET)) {
        carry_.clear();
        return true;
    }
    // a push stream cannot go back: a new one over the same procedures takes its place
    inner_.store(0);
    if (old) TONAL_StreamFree(old);
    stop_.store(false);  // set by the old stream's close procedure
    return createInner();
}

// Finds the segment holding the target by adding up durations, either keeps the current data or
// reopens at that segment, then decodes and throws away audio until the exact target. Runs on the
// segment thread only.
void HlsStream::handleSeek(uint64_t target, uint32_t mode) {
    const TONAL_Handle outer = outer_.load();
    const double seconds = TONAL_ChannelBytes2Seconds(outer, target);
    std::optional<SegmentEntry> found;
    double start = 0;
    int64_t number = firstSeq_;
    size_t c = 0;
    while (auto s = nextSegment(lines_, c)) {
        const double d = extinfSeconds(lines_[s->extinf]);
        // With three segments of 10 seconds, 25 seconds stops at the third: start is 20 and number
        // is firstSeq_ + 2.
        if (seconds < start + d) {
            found = s;
            break;
        }
        start += d;
        c = s->uri + 1;
        ++number;
    }
    if (!found) {
        closeSegment();
        if (!resetInner()) stop_.store(false);
        return;
    }
    uint64_t reached;
    bool reopened = false;
    // A target ahead of the decoded position, in a segment already reached by the download, needs
    // no reopening: decoding on from here gets there.
    if (segment_ && target >= decodePos_.load() && seq_.load() >= number) {
        reached = decodePos_.load();
    } else {
        closeSegment();
        downloadProc_ = nullptr;  // a seek ends what the download callback hears
        kept_.clear();
        size_t key = kNoLine;
        // The key in force is the last one at or before the segment. openSegment searches only
        // from the cursor, so earlier key lines have to be applied here.
        for (size_t i = 0; i <= found->extinf; ++i)
            if (lineHasTag(lines_[i], "#EXT-X-KEY:")) key = i;
        if (key != kNoLine) {
            if (!applyKey(lines_[key])) return;
        } else {
            cipher_.reset();
            explicitIv_.reset();
        }
        cursor_ = found->extinf;
        cursorExhausted_.store(false);
        seq_.store(number);
        if (!openSegment(false)) return;
        // The segment is opened first because a replaced inner channel may read from it while
        // being created.
        if (!resetInner()) return;
        reached = TONAL_ChannelSeconds2Bytes(outer, start);
        reopened = true;
    }
    const uint64_t serial = seekSerial_.load();
    // An inexact seek that reopened a segment is content with that segment's start and skips the
    // decoding.
    if (reached < target && !((mode & TONAL_POS_INEXACT) && reopened)) {
        feed();
        std::vector<uint8_t> scratch(kHlsFeedBytes);
        // Not `stopped()`: pushing the end of the last segment closes the inner file, which sets
        // stop_, while the audio up to the target is still to be read from it.
        while (reached < target && seekSerial_.load() == serial && !freeing_.load()) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(target - reached, kHlsFeedBytes));
            const uint32_t n = TONAL_ChannelGetData(inner_.load(), scratch.data(), want);
            if (n == 0xFFFFFFFFu) break;
            if (n > 0) {
                reached += n;
                continue;
            }
            const int r = feed();
            if (r == 0) sleepLibrary(0.001);
            // After the input has ended the inner channel may still hold undecoded data, so the
            // loop goes on until it has really stopped.
            if (r < 0 && TONAL_ChannelIsActive(inner_.load()) == TONAL_ACTIVE_STOPPED) break;
        }
    }
    // Stores the position truly reached, which may lie short of the target when the data ran out
    // or a newer seek came in.
    decodePos_.store(reached);
}

// ---------------------------------------------------------------------------------------------
// the segment thread

bool HlsStream::stopped() const { return stop_.load(std::memory_order_seq_cst) || freeing_.load(std::memory_order_seq_cst); }

void HlsStream::signal() {
    std::lock_guard lk(eventMutex_);
    signalled_ = true;
    eventCv_.notify_all();
}

void HlsStream::waitSignal() {
    std::unique_lock lk(eventMutex_);
    eventCv_.wait(lk, [&] { return signalled_ || stopped() || pendingSeek_.load() != 0; });
    // The flag remembers a signal sent before the wait began, and clearing it here uses that
    // signal up.
    signalled_ = false;
}

void HlsStream::sleepLibrary(double seconds) {
    const CountedWait counted(WaitKind::LibraryTime);
    const double until = now() + seconds;
    while (!stopped() && now() < until) {
        // A manual clock is polled every millisecond, since it does not follow real time.
        // Otherwise the extra microsecond rounds up, so a tiny remainder does not become a sleep
        // of zero.
        const double left = until - now();
        std::this_thread::sleep_for(manualClock() ? std::chrono::milliseconds(1)
                                                  : std::chrono::microseconds(static_cast<int64_t>(left * 1e6) + 1));
    }
}

void HlsStream::threadBody() {
    for (;;) {
        if (stopped()) {
            // The inner file ends (its close procedure sets stop_) on a thread of its own, so a
            // seek can come after the end while this thread still runs: it is taken up here,
            // as a restart would, and the thread ends only with no seek waiting.
            std::lock_guard lk(threadEndMutex_);
            // setPosition posts under the same mutex, so a seek is either seen here or finds
            // threadEnded_ set and starts a new thread. It cannot fall between the two.
            if (freeing_.load() || pendingSeek_.load() == 0) {
                threadEnded_ = true;
                break;
            }
            stop_.store(false);
        }
        const uint64_t pending = pendingSeek_.load();
        if (pending) {
            const uint64_t serial = seekSerial_.load();
            // Positions are posted plus one so that 0 can mean no seek; a seek to the start
            // arrives as 1.
            handleSeek(pending - 1, seekMode_.load());
            uint64_t expected = pending;
            // Cleared only if no newer seek was posted meanwhile. The serial catches one to the
            // same position, which the value alone would not reveal.
            if (seekSerial_.load() == serial) pendingSeek_.compare_exchange_strong(expected, 0);
            continue;
        }
        const int r = feed();
        if (r < 0) stop_.store(true);  // ends the thread unless a seek came meanwhile
        else if (r == 0) waitSignal();
    }
    // Releases whatever waits on the prebuffer: the loop in open, outerProc and canResume.
    prebufferMissing_.store(0);
}

void HlsStream::fireSegmentSyncs() {
    std::vector<TONAL_Handle> syncs;
    {
        std::lock_guard lk(syncMutex_);
        // Copied so that the callbacks run without the lock and may themselves set or remove
        // syncs.
        syncs = syncs_;
    }
    for (TONAL_Handle s : syncs)
        if (s) svc_.triggerSync(outer_.load(), s, 0, 0);
}

void HlsStream::setTag(std::string& tag, std::string value) {
    std::lock_guard lk(tagMutex_);
    tag = std::move(value);
}

// ---------------------------------------------------------------------------------------------
// procedures

uint32_t HlsStream::outerProc(TONAL_Handle, void* buffer, uint32_t length, void* p) {
    HlsStream* s = hlsSelf(p);
    // Returning 0 without the end flag means no data for now, so the outer channel stays alive.
    if ((!s->bareTs_ && s->prebufferMissing_.load() > 0) || s->pendingSeek_.load()) return 0;
    const TONAL_Handle inner = s->inner_.load();
    uint32_t n = TONAL_ChannelGetData(inner, buffer, length);
    // Decoding may have made room in the inner channel, which is what a thread in waitSignal is
    // waiting for.
    s->signal();
    // A seek posted during the decode makes these samples stale: they are dropped and not counted
    // in decodePos_.
    if (s->pendingSeek_.load()) return 0;
    const bool failed = n == 0xFFFFFFFFu;
    if (failed) n = 0;
    s->decodePos_.fetch_add(n);
    if (!failed && TONAL_ChannelIsActive(inner) != TONAL_ACTIVE_STOPPED) return n;
    if (failed && inner != s->inner_.load()) return 0;  // replaced meanwhile
    // With the last segment played, the exact decoded length replaces the one estimated from the
    // playlist's durations, or fills in one that was unknown.
    if (s->ended_.load() && s->cursorExhausted_.load()) s->length_.store(s->decodePos_.load());
    return failed ? TONAL_STREAMPROC_END : n | TONAL_STREAMPROC_END;
}

void HlsStream::innerClose(void* p) {
    HlsStream* s = hlsSelf(p);
    s->stop_.store(true);
    // A null block of length 0 tells the download callback that no more data follows.
    if (s->downloadProc_) s->downloadProc_(nullptr, 0, s->downloadUser_);
}

// The joined segments form a file whose length is not known in advance, reported as 0.
uint64_t HlsStream::innerLength(void*) { return 0; }

uint32_t HlsStream::innerRead(void* buffer, uint32_t length, void* p) {
    return hlsSelf(p)->readSegments(static_cast<uint8_t*>(buffer), length);
}

void HlsStream::freeInst(void* p) { delete hlsSelf(p); }

uint64_t HlsStream::getLength(void* p, uint32_t) {
    HlsStream* s = hlsSelf(p);
    const uint64_t len = s->length_.load();
    // A stored length of 0 stands for unknown, as with a live stream that has not been played to
    // its end.
    if (!len) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return ~0ull;
    }
    s->svc_.setError(TONAL_OK);
    return len;
}

const char* HlsStream::getTags(void* p, uint32_t type) {
    HlsStream* s = hlsSelf(p);
    std::lock_guard lk(s->tagMutex_);
    if (type == 1) {
        TONAL_File f = s->segment_.load();
        return f ? s->svc_.fileGetTags(f, 1) : nullptr;
    }
    const std::string* t = type == 15                       ? &s->headersTag_
                           : type == TONAL_TAG_HLS_EXTINF    ? &s->extinf_
                           : type == TONAL_TAG_HLS_STREAMINF ? &s->streamInf_
                           : type == TONAL_TAG_HLS_DATE      ? &s->dateTime_
                                                             : nullptr;
    if (!t || t->empty()) return nullptr;
    // The caller gets a pointer into a private copy, so a segment change on the thread cannot
    // alter the text under it. The next lookup that finds a text tag overwrites the copy.
    s->tagCopy_ = *t;
    return s->tagCopy_.c_str();
}

uint64_t HlsStream::getFilePosition(void* p, uint32_t mode) {
    HlsStream* s = hlsSelf(p);
    const bool seeking = s->pendingSeek_.load() != 0;
    if (mode == 9) {
        if (seeking) return 100;
        // Reports the share still missing, counting down: 2500 of 10000 gives 25, and a filled
        // prebuffer 0.
        return s->prebufferTarget_ ? s->prebufferMissing_.load() * 100 / s->prebufferTarget_ : 0;
    }
    if (mode == TONAL_FILEPOS_HLS_SEGMENT) return static_cast<uint64_t>(s->seq_.load());
    if (mode == 5 && seeking && !s->segment_) return 0;
    return TONAL_StreamGetFilePosition(s->inner_.load(), mode);
}

void HlsStream::getInfo(void* p, TONAL_ChannelInfo* info) {
    HlsStream* s = hlsSelf(p);
    TONAL_ChannelInfo inner{};
    if (TONAL_ChannelGetInfo(s->inner_.load(), &inner)) {
        info->ctype = inner.ctype;
        info->origres = inner.origres;
        info->plugin = inner.plugin;
    } else {
        // While a seek replaces the inner channel there is nothing to ask, so the details saved at
        // its creation are used.
        info->ctype = s->innerInfo_.ctype;
        info->origres = s->innerInfo_.origres;
        info->plugin = s->innerInfo_.plugin;
    }
    info->filename = s->bareTs_ ? nullptr : s->firstUrl_.c_str();
}

TONAL_Bool HlsStream::canSetPosition(void* p, uint64_t pos, uint32_t mode) {
    HlsStream* s = hlsSelf(p);
    if ((mode & 0xFF) != TONAL_POS_BYTE) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    // An unknown length is 0, so then every position is refused, the start included.
    if (pos >= s->length_.load()) {
        s->svc_.setError(TONAL_ERROR_POSITION);
        return 0;
    }
    return 1;
}

uint64_t HlsStream::setPosition(void* p, uint64_t pos, uint32_t mode) {
    HlsStream* s = hlsSelf(p);
    bool restart;
    {
        std::lock_guard lk(s->threadEndMutex_);
        // Mode and serial are stored before the position, so a thread that sees the new position
        // also finds the values that go with it.
        s->seekMode_.store(mode);
        s->seekSerial_.fetch_add(1);
        s->pendingSeek_.store(pos + 1);
        restart = s->threadEnded_ && !s->freeing_.load();
    }
    if (restart) {
        // The old thread has already declared its end, so this join is brief; startThread needs it
        // done.
        if (s->thread_.joinable()) s->thread_.join();
        s->startThread();
    } else {
        s->signal();
    }
    // This is the requested position; the one reached is known only after the thread has handled
    // the seek.
    return pos;
}

TONAL_Handle HlsStream::setSync(void* p, uint32_t type, uint64_t, TONAL_SyncProc proc, void* user) {
    HlsStream* s = hlsSelf(p);
    // Two different refusals: all bits set for a sync type not handled here, and 0 below when the
    // sync could not be created.
    if ((type & 0xFFFFFF) != TONAL_SYNC_HLS_SEGMENT) return 0xFFFFFFFFu;
    const TONAL_Handle h = s->svc_.newSync(s->outer_.load(), (type & 0xFF000000u) | TONAL_SYNC_MIXTIME, proc, user);
    if (!h) return 0;
    std::lock_guard lk(s->syncMutex_);
    // Takes over a slot that removeSync has zeroed, so repeated setting and removing does not
    // lengthen the list.
    auto slot = std::find(s->syncs_.begin(), s->syncs_.end(), 0u);
    if (slot != s->syncs_.end()) *slot = h;
    else s->syncs_.push_back(h);
    return h;
}

void HlsStream::removeSync(void* p, TONAL_Handle sync) {
    HlsStream* s = hlsSelf(p);
    std::lock_guard lk(s->syncMutex_);
    std::replace(s->syncs_.begin(), s->syncs_.end(), sync, 0u);
}

TONAL_Bool HlsStream::canResume(void* p) {
    HlsStream* s = hlsSelf(p);
    // These are the states in which outerProc would deliver nothing, so resuming waits for both to
    // clear.
    return s->prebufferMissing_.load() == 0 && s->pendingSeek_.load() == 0;
}

TONAL_Bool HlsStream::attribute(void* p, uint32_t attrib, float* value, TONAL_Bool set) {
    HlsStream* s = hlsSelf(p);
    if (attrib != TONAL_ATTRIB_BITRATE) {
        s->svc_.setError(TONAL_ERROR_ILLTYPE);
        return 0;
    }
    if (set) {
        s->svc_.setError(TONAL_ERROR_NOTAVAIL);
        return 0;
    }
    return TONAL_ChannelGetAttribute(s->inner_.load(), TONAL_ATTRIB_BITRATE, value);
}

}  // namespace tonal::hls
