// File streams: TONAL_StreamCreateFile / TONAL_StreamCreateFileUser, the format probe, the
// plug-in list and the file services of the add-on table.
#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/NetFile.h"
#include "AudioLibrary/core/PcmReader.h"
#include "AudioLibrary/mpeg/MpegStream.h"
#include "AudioLibrary/platform/PlatformStream.h"
#include "AudioLibrary/vorbis/VorbisStream.h"
#include "AudioLibrary/tonal_addon.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tonal {

namespace {

// An add-on is known by its entry function, which is asked for one face by number: 0 for its
// information, 1 for the file opener, 2 and 3 for the address openers. The handle is what the
// program gets.
struct Plugin {
    TONAL_PluginEntry entry;
    uint32_t handle;
};

// The mutex protects the vector itself. The user count stays raised while a walk calls into
// add-ons, which it does without holding the mutex.
struct PluginList {
    std::mutex m;
    std::vector<Plugin> list;
    std::atomic<int> users{0};
};

PluginList& plugins() {
    // Never deleted, so that it is still valid for calls made while the program shuts down. The
    // registry and its mutex are kept the same way.
    static PluginList* p = new PluginList();
    return *p;
}

// Held while the list changes: waits until nobody walks it, and lets walkers in again when gone.
class ListChange {
public:
    explicit ListChange(PluginList& p) : p_(p) {
        // Only the change from 0 to 1 gets through; otherwise the count is put back and tried
        // again after a millisecond. An add-on's opener must not load plug-ins, since this would
        // wait for the very walk that called it. A walk starting later isn't held up here, so the
        // list must also be changed under its mutex.
        while (p_.users.fetch_add(1) != 0) {
            p_.users.fetch_sub(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~ListChange() { p_.users.fetch_sub(1); }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

private:
    PluginList& p_;
};

// The program's own add-ons, found by name. Add-ons register here when they are linked in;
// names never reach a symbol table look-up.
std::map<std::string, TONAL_PluginEntry>& registry() {
    // Made at first use, so add-ons that register during static initialisation find it ready
    // whatever the order.
    static auto* r = new std::map<std::string, TONAL_PluginEntry>();
    return *r;
}
std::mutex& registryMutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::vector<Plugin> pluginSnapshot() {
    PluginList& p = plugins();
    // Copies the list so that the mutex is free again before any add-on code runs.
    std::lock_guard lk(p.m);
    return p.list;
}

}  // namespace

void registerAddonEntry(const char* name, TONAL_PluginEntry entry) {
    std::lock_guard lk(registryMutex());
    // Registering a name again replaces the earlier entry.
    registry()[name] = entry;
}

uint32_t probeWindowFor(SourceFile& file) {
    const uint32_t local = config().probeWindow.load();
    if (!asNetFile(&file)) return local;
    const uint32_t net = config().netProbeWindow.load();
    // A network window of 0 means a quarter of the local one, but at least 1000: 16000 gives 4000,
    // and 2000 gives 1000.
    return net ? net : std::max<uint32_t>(1000, local / 4);
}

// Owns the file from the start: each failing return closes it, and success passes it to the new
// channel. The order is RIFF and AIFF, Vorbis, MPEG, the add-ons, then the platform. defaultError
// gathers the most telling reason for the final failure.
uint32_t probeAndCreate(Device* d, std::unique_ptr<SourceFile> file, uint32_t flags) {
    // The caller's own BLOCK flag is dropped and replaced by the file's, since it depends on how
    // the source was opened.
    uint32_t eff = flags & ~static_cast<uint32_t>(TONAL_STREAM_RESTRATE | TONAL_STREAM_BLOCK);
    eff |= file->flags() & TONAL_STREAM_BLOCK;  // a ring-buffered download cannot seek
    if (d->chans.load() == 1) eff |= TONAL_SAMPLE_MONO;
    uint8_t head[12];
    file->seek(0);
    if (file->read(head, 12) < 12 || std::memcmp(head, "MO3", 3) == 0) return fail(TONAL_ERROR_FILEFORM, 0u);
    int32_t defaultError = TONAL_ERROR_FILEFORM;
    const bool riff = (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
                      std::memcmp(head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(head, "FORM", 4) == 0 &&
                      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
    bool builtIns = true;  // the remaining built-in formats are still to be tried
    if (riff || aiff) {
        PcmFormat fmt;
        int32_t err = 0;
        WalkResult r = walkChunks(*file, fmt, err);
        if (r == WalkResult::Fail) return fail(err, 0u);
        // The header was understood but its coding isn't supported here: the built-in decoders are
        // skipped, and the walk's error is reported unless an add-on gives another.
        if (r == WalkResult::Refused) {
            defaultError = err;
            builtIns = false;
        }
        if (r == WalkResult::Reader) {
            const bool floatOut = (eff & TONAL_SAMPLE_FLOAT) != 0;
            auto ch = std::make_unique<Channel>();
            // The reader refers to the file object itself, which stays at the same address when
            // its owner is moved into the channel below.
            auto reader = std::make_unique<PcmReader>(*file, fmt, floatOut);
            uint32_t out = reader->outBytes();
            // The caller's sample format flags give way to what the reader really delivers: asking
            // for 8 bits on a 16-bit file still gives a 16-bit channel.
            uint32_t cflags = (eff & ~static_cast<uint32_t>(TONAL_SAMPLE_8BITS | TONAL_SAMPLE_FLOAT)) |
                              (out == 4 ? TONAL_SAMPLE_FLOAT : out == 1 ? TONAL_SAMPLE_8BITS : 0);
            ch->origres = fmt.bits | (fmt.isFloat ? 0x10000 : 0);
            ch->decoder = std::move(reader);
            ch->file = std::move(file);
            return createChannel(d, fmt.rate, fmt.channels, cflags, nullptr, nullptr, std::move(ch));
        }
    }
    if (builtIns) {
        // These functions take the file by reference, and an empty pointer afterwards says they
        // claimed it. Even a zero handle is then final, as there is no file left to try.
        uint32_t h = tryCreateVorbisStream(d, file, eff);
        if (!file) return h;  // taken: the handle, or the channel creation's error
        h = tryCreateMpegStream(d, file, eff, defaultError);
        if (!file) return h;
    }
    // the add-ons, in load order
    PluginList& pl = plugins();
    // Keeps the list from changing until the walk is over, so both ways out of the loop must lower
    // the count again.
    pl.users.fetch_add(1);
    for (const Plugin& p : pluginSnapshot()) {
        // Checked before each add-on, because the device can be shut down while the walk is going
        // on.
        if (d->initState.load() != 1) break;
        auto opener = reinterpret_cast<TONAL_PluginFileOpener>(const_cast<void*>(p.entry(1)));
        if (!opener) continue;
        // The previous opener may have moved the file and left an error, so each one starts from
        // position 0 with a clean error.
        file->seek(0);
        setError(0);
        TONAL_Handle h = opener(reinterpret_cast<TONAL_File>(file.get()), eff & 0xFF3E01BFu);
        if (h) {
            ChannelRef ref(h);
            if (ref) {
                ref->plugin = p.handle;
                // The file must end up with one owner. If the add-on bound it to the channel, or
                // its flags say that it takes files, the pointer here lets go; if the channel has
                // no file, it gets this one; otherwise the file is closed on return.
                if (ref->file.get() == file.get()) (void)file.release();  // the add-on bound it
                else if (ref->funcs && (ref->funcs->flags & TONAL_ADDON_TAKES_FILE)) (void)file.release();  // or closed it
                else if (!ref->file) ref->file = std::move(file);
            }
            pl.users.fetch_sub(1);
            return ok(h);
        }
        // TONAL_ERROR_FILEFORM just says that the format isn't this add-on's. Any other error is
        // more specific and replaces the default.
        int32_t e = threadState().error;
        if (e != TONAL_ERROR_FILEFORM && e != 0) defaultError = e;
    }
    pl.users.fetch_sub(1);
    // last, the platform's decoders
    if (d->initState.load() == 1) {
        // The last opener may have left the file anywhere.
        file->seek(0);
        setError(defaultError);
        if (TONAL_Handle h = platformdec::createPlatformStream(reinterpret_cast<TONAL_File>(file.get()), eff, nullptr)) {
            (void)file.release();  // the channel owns it now
            return ok(h);
        }
    }
    return fail(defaultError, 0u);
}

// The loaded add-ons' address openers, in load order: a full-address opener (face 3) gets the
// address with its header lines, a plain one (face 2) the address alone.
uint32_t openUrlWithAddons(Device* d, const std::string& address, uint32_t offset, uint32_t flags,
                           TONAL_DownloadProc proc, void* user) {
    // Raises the user count for the whole walk, as in probeAndCreate, and lowers it on both ways
    // out.
    PluginList& pl = plugins();
    pl.users.fetch_add(1);
    int32_t err = TONAL_ERROR_FILEFORM;
    for (const Plugin& p : pluginSnapshot()) {
        if (d->initState.load() != 1) break;
        auto full = reinterpret_cast<TONAL_PluginUrlOpener>(const_cast<void*>(p.entry(3)));
        auto plain = full ? nullptr : reinterpret_cast<TONAL_PluginUrlOpener>(const_cast<void*>(p.entry(2)));
        if (!full && !plain) continue;
        // Header lines follow the address after the first CR LF and are cut off for a plain
        // opener. Without a line break, find returns npos and the whole string is passed.
        std::string arg = full ? address : address.substr(0, address.find("\r\n"));
        setError(0);
        TONAL_Handle h = (full ? full : plain)(arg.c_str(), offset, flags & 0xFFBE01BFu, proc, user);
        if (h) {
            ChannelRef ref(h);
            if (ref) ref->plugin = p.handle;
            pl.users.fetch_sub(1);
            return ok(h);
        }
        int32_t e = threadState().error;
        if (e != TONAL_ERROR_FILEFORM && e != 0) err = e;
    }
    pl.users.fetch_sub(1);
    return fail(err, 0u);
}

}  // namespace tonal

using namespace tonal;

extern "C" void TONAL_PluginRegisterName(const char* name, TONAL_PluginEntry entry) {
    if (name && entry) registerAddonEntry(name, entry);
}

extern "C" uint32_t TONAL_PluginLoad(const char* file, uint32_t flags) {
    TONAL_PluginEntry entry = nullptr;
    if (!file) return fail(TONAL_ERROR_FILEOPEN, 0u);
    // The argument is either a name or the address of an entry function in disguise. UTF-16 names,
    // marked by the top flag bit, and text beginning with TONAL are looked up in the registry;
    // anything else is called as a function.
    if ((flags & 0x80000000u) || std::strncmp(file, "TONAL", 5) == 0) {
        std::string name = file;  // UTF-16 names: the registry holds ASCII names only
        if (flags & 0x80000000u) {
            name.clear();
            for (auto* w = reinterpret_cast<const uint16_t*>(file); *w; ++w) name += *w < 0x80 ? static_cast<char>(*w) : '?';
        }
        // Looked up by its first 25 characters, so an add-on registered under a longer name is
        // never found.
        name = name.substr(0, 31 - 6);
        std::lock_guard lk(registryMutex());
        auto it = registry().find(name);
        if (it == registry().end()) return fail(TONAL_ERROR_FILEOPEN, 0u);
        entry = it->second;
    } else {
        entry = reinterpret_cast<TONAL_PluginEntry>(const_cast<char*>(file));
    }
    // Entry face 0 gives the add-on's information; null means that it doesn't work with this
    // library.
    if (!entry(0)) return fail(TONAL_ERROR_VERSION, 0u);
    PluginList& p = plugins();
    // The wait must come before the mutex: a walk raises the count first and then needs the mutex
    // for its snapshot, so the other order would deadlock. On return the mutex is released first,
    // then the count.
    ListChange change(p);
    std::lock_guard lk(p.m);
    for (const Plugin& q : p.list)
        if (q.entry == entry) return fail(TONAL_ERROR_ALREADY, 0u);
    // The top bit is kept clear in plug-in handles.
    uint32_t h = nextCounterValue() & 0x7FFFFFFFu;
    p.list.push_back({entry, h});
    return ok(h);
}

namespace tonal {

// Empties the list of loaded plug-ins but not the registry, so the same names can be loaded again.
void forgetPluginsForTesting() {
    PluginList& p = plugins();
    ListChange change(p);
    std::lock_guard lk(p.m);
    p.list.clear();
}

}  // namespace tonal

extern "C" const TONAL_PluginInfo* TONAL_PluginGetInfo(uint32_t plugin) {
    for (const auto& p : pluginSnapshot())
        if (p.handle == plugin) return ok(static_cast<const TONAL_PluginInfo*>(p.entry(0)));
    return fail<const TONAL_PluginInfo*>(TONAL_ERROR_HANDLE, nullptr);
}

namespace tonal {

// The probe for local sources, with playlists last when option 21 asks for them on every
// source (2): a local M3U or PLS file opens the network items it names.
static uint32_t probeLocal(Device* d, std::unique_ptr<SourceFile> f, uint32_t flags) {
    // The depth test ends chains of playlists that name other playlists.
    const bool tryPlaylist =
        config().netPlaylist.load() == 2 && threadState().playlistDepth <= config().playlistDepth.load();
    std::string head;
    if (tryPlaylist) {
        // The start of the file is copied now, because the probe takes the file and closes it when
        // it fails.
        head.resize(1000);
        f->seek(0);
        head.resize(f->read(head.data(), static_cast<uint32_t>(head.size())));
        f->seek(0);
    }
    uint32_t h = probeAndCreate(d, std::move(f), flags);
    if (h || !tryPlaylist || head.empty()) return h;
    // Hands on the probe's error, read before anything else can overwrite it.
    return followPlaylistText(d, head, flags, TONAL_ErrorGetCode());
}

}  // namespace tonal

extern "C" TONAL_Handle TONAL_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length,
                                               uint32_t flags) {
    Device* d = currentDevice();
    if (!d) return fail(TONAL_ERROR_INIT, 0u);
    if (!file) return fail(TONAL_ERROR_ILLPARAM, 0u);
    std::unique_ptr<SourceFile> f;
    // Memory sources need a length, and the offset is ignored for them.
    if (mem) {
        if (length == 0) return fail(TONAL_ERROR_ILLPARAM, 0u);
        f = openMemoryFile(file, length, flags);
    } else {
        std::string path;
        if (flags & 0x80000000u) {
            // Turns a UTF-16 path into UTF-8. The loop ends at the zero unit, so looking one unit
            // ahead never goes past it.
            for (auto* w = static_cast<const uint16_t*>(file); *w; ++w) {
                uint32_t c = *w;
                // A surrogate pair makes one code point and uses up both units: D83D DE00 gives
                // 0x1F600. A surrogate without its partner is encoded by itself as three bytes.
                if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000) c = 0x10000 + ((c - 0xD800) << 10) + (*++w - 0xDC00);
                if (c < 0x80) path += static_cast<char>(c);
                else if (c < 0x800) path += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
                else if (c < 0x10000)
                    path += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (c & 0x3F))};
                else
                    path += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                             static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
            }
        } else {
            path = static_cast<const char*>(file);
        }
        f = openPathFile(path, offset, length, flags);
        if (!f) return fail(TONAL_ERROR_FILEOPEN, 0u);
    }
    // Comes before the probe, because walkChunks respects an end limit that is already set and
    // would otherwise not know of trailing tags.
    f->scanTags();
    // The top bit only described the path's encoding and is removed before the flags reach the
    // decoders.
    return probeLocal(d, std::move(f), flags & ~0x80000000u);
}

extern "C" TONAL_Handle TONAL_StreamCreateFileUser(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs,
                                                   void* user) {
    // The file is the library's from here on: refused before it is read, it is closed as it is
    // when the probe refuses it, so that the caller never has to tell the two apart.
    auto refuse = [&](int32_t code) {
        // Tolerates missing procs, since that is one of the reasons for refusing.
        if (procs && procs->close) procs->close(user);
        return fail(code, 0u);
    };
    Device* d = currentDevice();
    if (!d) return refuse(TONAL_ERROR_INIT);
    if (system > 2) return refuse(TONAL_ERROR_ILLPARAM);
    if (!procs || !procs->read) return refuse(TONAL_ERROR_ILLPARAM);
    // System 0 reads through the callbacks directly; 1 and 2 go through a buffered file.
    if (system != 0) return createBufferedUserStream(d, system, flags, *procs, user);
    auto f = openUserFile(*procs, user, flags);
    f->setApplicationFile();
    f->scanTags();
    return probeLocal(d, std::move(f), flags);
}

extern "C" uint32_t TONAL_StreamPutFileData(TONAL_Handle handle, const void* buffer, uint32_t length) {
    ChannelRef ref(handle);
    if (!ref) return fail(TONAL_ERROR_HANDLE, 0xFFFFFFFFu);
    return putFileData(ref->file.get(), buffer, length);
}

// The file services of the add-on table.
namespace tonal {

static SourceFile* asFile(TONAL_File f) { return reinterpret_cast<SourceFile*>(f); }

// The returned pointer owns the file: the add-on must either close it with svcFileClose or give it
// to a channel with svcFileSetStream. In coreFlags, 4 asks for a mapped file and 1 for a tag scan.
TONAL_File svcFileOpen(TONAL_Bool mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                       uint32_t coreFlags) {
    if (!currentDevice()) return fail<TONAL_File>(TONAL_ERROR_INIT, nullptr);
    std::unique_ptr<SourceFile> f = mem                ? openMemoryFile(file, length, flags)
                                    : (coreFlags & 4) ? openMappedFile(static_cast<const char*>(file), offset, length, flags)
                                                      : openPathFile(static_cast<const char*>(file), offset, length, flags);
    if (!f) return fail<TONAL_File>(TONAL_ERROR_FILEOPEN, nullptr);
    if (coreFlags & 1) f->scanTags();
    return ok(reinterpret_cast<TONAL_File>(f.release()));
}
TONAL_File svcFileOpenUrl(const char* url, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc, void* user,
                          uint32_t coreFlags) {
    std::unique_ptr<SourceFile> f = openUrlFile(urlArgument(url, flags), offset, flags, proc, user, coreFlags);
    // On failure no error is set here; the one left by openUrlFile stands.
    return f ? ok(reinterpret_cast<TONAL_File>(f.release())) : nullptr;
}
TONAL_File svcFileOpenUser(uint32_t system, uint32_t flags, const TONAL_FileProcs* procs, void* user, uint32_t coreFlags) {
    if (system > 2 || !procs || !procs->read) return fail<TONAL_File>(TONAL_ERROR_ILLPARAM, nullptr);
    if (!currentDevice()) return fail<TONAL_File>(TONAL_ERROR_INIT, nullptr);
    std::unique_ptr<SourceFile> f = system ? std::unique_ptr<SourceFile>(openBufferedUserFile(system, flags, *procs, user))
                                           : openUserFile(*procs, user, flags);
    if (coreFlags & 1) f->scanTags();
    return ok(reinterpret_cast<TONAL_File>(f.release()));
}
void svcFileClose(TONAL_File file) { delete asFile(file); }
const char* svcFileGetName(TONAL_File file, uint32_t* isUtf16) {
    // The file's top flag bit tells whether its name was given in UTF-16.
    if (isUtf16) *isUtf16 = file ? asFile(file)->flags() >> 31 : 0;
    return file && !asFile(file)->name().empty() ? asFile(file)->name().c_str() : nullptr;
}
TONAL_Bool svcFileSetStream(TONAL_File file, TONAL_Handle handle) {
    ChannelRef ref(handle);
    // A channel takes one file only. When this returns 0, the file still belongs to the caller.
    if (!ref || !file || ref->file) return 0;
    // From here the channel closes the file. probeAndCreate compares this pointer with its own to
    // see that the add-on bound it.
    ref->file.reset(asFile(file));
    return 1;
}
// A network-style buffer marks the file with 0x1.
uint32_t svcFileGetFlags(TONAL_File file) {
    if (!file) return 0;
    return asFile(file)->flags() | (asNetFile(asFile(file)) ? 0x1u : 0u);
}
void svcFileSetFlags(TONAL_File file, uint32_t flags) {
    // Only the 0x2 bit has an effect, and leaving it out switches the end limit back on.
    if (file) asFile(file)->setIgnoreLimit((flags & 0x2) != 0);
}
uint32_t svcFileRead(TONAL_File file, void* buffer, uint32_t length) { return file ? asFile(file)->read(buffer, length) : 0; }
TONAL_Bool svcFileSeek(TONAL_File file, uint64_t position) { return file && asFile(file)->seek(position); }
uint64_t svcFileGetPosition(TONAL_File file, uint32_t mode) {
    if (!file) return ~0ull;
    return mode == 0 ? asFile(file)->position() : asFile(file)->filePosition(mode);
}
// A missing file counts as ended, so a loop that reads until the end still stops.
TONAL_Bool svcFileAtEnd(TONAL_File file) { return !file || asFile(file)->atEnd(); }
const char* svcFileGetTags(TONAL_File file, uint32_t type) { return file ? asFile(file)->tags(type) : nullptr; }
TONAL_Bool svcFileStartBuffering(TONAL_File file, uint32_t byteRate, uint32_t offset) {
    NetFile* nf = file ? asNetFile(asFile(file)) : nullptr;
    // Buffering exists for network-style files alone and can be started once.
    if (!nf || netStarted(*nf)) return fail(TONAL_ERROR_NOTAVAIL, 0);
    return startBuffering(*nf, byteRate, offset) ? 1 : 0;
}
TONAL_Bool svcFileCanResume(TONAL_File file) {
    NetFile* nf = file ? asNetFile(asFile(file)) : nullptr;
    // Files without a network buffer have nothing to wait for, so they can always resume.
    return !nf || netCanResume(*nf);
}

}  // namespace tonal
