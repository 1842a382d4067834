// Network and buffered user-file streams: TONAL_StreamCreateURL with its playlist following,
// TONAL_StreamCreateFileUser systems 1 and 2, and the network file services of the add-on
// table.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/ByteOrder.h"
#include "AudioLibrary/core/NetFile.h"
#include "AudioLibrary/platform/PlatformStream.h"

#include <cstring>

namespace tonal {

// Probe.cpp: the loaded add-ons' address openers.
uint32_t openUrlWithAddons(Device* d, const std::string& address, uint32_t offset, uint32_t flags,
                           TONAL_DownloadProc proc, void* user);

namespace {

// The byte rate the decoder's format implies, for sizing the network buffer.
uint32_t byteRateOf(Channel& ch, NetFile& f) {
    if (uint32_t r = ch.decoder ? ch.decoder->byteRate() : 0) return r;
    if (ch.freq && ch.chans && (ch.origres & 0xFFFF)) {
        return ch.freq * ch.chans * (((ch.origres & 0xFFFF) + 7) / 8);
    }
    return 16000;
}

// After the probe made a channel over a network file: buffering starts (unless an add-on
// started it already) and the buffer learns its channel. Fails (the channel freed) when
// memory fails.
uint32_t finishNetChannel(uint32_t h) {
    if (!h) return 0;
    {
        ChannelRef ref(h);
        if (!ref) return h;
        std::lock_guard lk(ref->mainLock);
        NetFile* nf = asNetFile(ref->file.get());
        if (!nf) return ok(h);
        bindNetChannel(*nf, h);
        if (netStarted(*nf) || startBufferingHere(*nf, byteRateOf(*ref, *nf))) return ok(h);
    }
    int32_t e = TONAL_ErrorGetCode();
    ChannelTable::instance().removeAndDestroy(h);
    return fail(e ? e : TONAL_ERROR_MEM, 0u);
}

// An MP4 file whose 'moov' box cannot be reached before buffering: error 47.
bool moovReachable(NetFile& f) {
    uint8_t h[16];
    f.seek(0);
    if (f.read(h, 8) < 8 || std::memcmp(h + 4, "ftyp", 4) != 0) return true;
    uint64_t pos = 0;
    for (int boxes = 0; boxes < 64; ++boxes) {
        if (!f.seek(pos)) return netFinished(f);
        if (f.read(h, 8) < 8) return true;
        uint64_t size = be32(h);
        if (std::memcmp(h + 4, "moov", 4) == 0) return true;
        if (size == 1) {
            if (f.read(h + 8, 8) < 8) return true;
            size = uint64_t{be32(h + 8)} << 32 | be32(h + 12);
        }
        if (size < 8) return true;
        pos += size;
    }
    return true;
}

bool isPlaylistStart(std::string_view t) {
    auto starts = [&](const char* p) {
        size_t n = std::strlen(p);
        if (t.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(t[i])) != p[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://") || starts("#extm3u") || starts("[playlist]");
}

struct DepthRaise {
    DepthRaise() { ++threadState().playlistDepth; }
    ~DepthRaise() { --threadState().playlistDepth; }
};

uint32_t createUrl(Device* d, const std::string& address, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc,
                   void* user);

// Opens the items of a playlist text; 0 with the error set when none opens.
uint32_t followPlaylist(Device* d, const std::string& head, uint32_t flags, TONAL_DownloadProc proc, void* user,
                        int32_t defaultError) {
    const auto items = playlistAddresses(head);
    if (!items) return fail(defaultError, 0u);
    for (const std::string& item : *items) {
        if (d->initState.load() != 1) break;
        std::string scheme = item.substr(0, item.find("://"));
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // a playlist from the network may name only network addresses of the kinds we check
        if (scheme != "http" && scheme != "https") continue;
        uint32_t h;
        {
            DepthRaise raise;
            h = createUrl(d, item, 0, flags & ~0x80000000u, proc, user);
        }
        if (h) return ok(h);
        int32_t e = TONAL_ErrorGetCode();
        if (e != TONAL_ERROR_ILLPARAM && e != TONAL_ERROR_FILEFORM) defaultError = e;
    }
    return fail(defaultError, 0u);
}

bool isMediaLibraryAddress(const std::string& address) {
    static const char kScheme[] = "ipod-library:";
    if (address.size() < sizeof kScheme - 1) return false;
    for (size_t i = 0; i + 1 < sizeof kScheme; ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
    return true;
}

uint32_t createUrl(Device* d, const std::string& address, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc,
                   void* user) {
    // The phone's media library is the platform decoders' alone: such an address never reaches
    // the network code, and keeps the error of a scheme the URL opener does not speak.
    if (isMediaLibraryAddress(address)) {
        setError(TONAL_ERROR_FILEOPEN);
        if (uint32_t h = platformdec::createPlatformStream(nullptr, flags, address.c_str())) return ok(h);
        return fail(TONAL_ERROR_FILEOPEN, 0u);
    }
    std::unique_ptr<NetFile> f = openUrlFile(address, offset, flags, proc, user, 1);
    int32_t err = TONAL_ErrorGetCode();
    if (f) {
        auto buf = f->sharedBuffer();
        const uint32_t playlists = config().netPlaylist.load();
        const bool tryPlaylist = (playlists == 2 || playlists == 1) &&
                                 threadState().playlistDepth <= config().playlistDepth.load();
        std::string head;
        if (tryPlaylist) head = netLeadingBytes(*f, 1000);
        if (netProbeTimedOut(buf)) return fail(TONAL_ERROR_TIMEOUT, 0u);
        if (f->mp4Unstreamable() || !moovReachable(*f)) return fail(netProbeTimedOut(buf) ? TONAL_ERROR_TIMEOUT : kErrorMoovOutOfReach, 0u);
        uint32_t h = probeAndCreate(d, std::move(f), flags & ~0x80000000u);
        if (h) return finishNetChannel(h);
        err = TONAL_ErrorGetCode();
        if (netProbeTimedOut(buf)) return fail(TONAL_ERROR_TIMEOUT, 0u);
        if (tryPlaylist && err != kErrorMoovOutOfReach) {
            uint32_t ph = followPlaylist(d, head, flags, proc, user, err);
            if (ph) return ph;
            err = TONAL_ErrorGetCode();
        }
    }
    if (err == TONAL_ERROR_TIMEOUT || err == kErrorMoovOutOfReach) return fail(err, 0u);
    if (d->initState.load() == 1) {
        uint32_t h = openUrlWithAddons(d, address, offset, flags, proc, user);
        if (h) return h;
        int32_t e = TONAL_ErrorGetCode();
        if (e && e != TONAL_ERROR_FILEFORM) err = e;
    }
    // last, the platform's decoders (which take no network address)
    setError(err);
    if (uint32_t h = platformdec::createPlatformStream(nullptr, flags, address.c_str())) return ok(h);
    return fail(err ? err : TONAL_ERROR_FILEFORM, 0u);
}

}  // namespace

std::optional<std::vector<std::string>> playlistAddresses(std::string_view head) {
    size_t p = 0;
    while (p < head.size() && static_cast<unsigned char>(head[p]) < 0x20) ++p;
    const std::string_view text = head.substr(p);
    if (!isPlaylistStart(text)) return std::nullopt;
    std::vector<std::string> items;
    for (size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
        size_t start = at;
        while (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 'A') --start;
        const size_t end = text.find_first_of("\r\n", at);
        items.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
    return items;
}

uint32_t followPlaylistText(Device* d, const std::string& head, uint32_t flags, int32_t defaultError) {
    return followPlaylist(d, head, flags, nullptr, nullptr, defaultError);
}

uint32_t createBufferedUserStream(Device* d, uint32_t system, uint32_t flags, const TONAL_FileProcs& procs, void* user) {
    std::unique_ptr<NetFile> f = openBufferedUserFile(system, flags, procs, user);
    // trailing tags are read once all data has arrived
    f->skipLeadingTags();
    f->scanContainerTags(config().mp4MoovLimit.load(), true);
    f->seek(0);
    uint32_t h = probeAndCreate(d, std::move(f), flags);
    return h ? finishNetChannel(h) : 0;
}

}  // namespace tonal

using namespace tonal;

extern "C" TONAL_Handle TONAL_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags,
                                              TONAL_DownloadProc proc, void* user) {
    Device* d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0u);
    if (!url) return fail(TONAL_ERROR_ILLPARAM, 0u);
    return createUrl(d, urlArgument(url, flags), offset, flags & ~0x80000000u, proc, user);
}
