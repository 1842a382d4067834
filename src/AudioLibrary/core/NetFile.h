#pragma once
// Network-style file objects: a download buffer filled from an http/https/ftp connection, from
// the application's read procedure (buffered user files) or by TONAL_StreamPutFileData (push
// user files). Until buffering starts the buffer grows on demand and reads fetch at once (the
// format probe); afterwards a download thread of the buffer's own is the only writer, and reads
// wait for data instead of seeing a premature end.

#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_addon.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tonal {

class NetBuffer;

// Buffer flags (also what the probe and the channel see of the file).
enum : uint32_t {
    kNetFinished = 0x8,
    kNetNoThread = 0x40,
    kNetRestrict = 0x80000,
    kNetTrailingTags = 0x100,
    kNetRing = 0x100000,
};

// The error a download of an MP4 file sets when its 'moov' box lies out of reach.
constexpr int32_t kErrorMoovOutOfReach = 47;

// A file object over a NetBuffer.
class NetFile final : public SourceFile {
public:
    NetFile(std::unique_ptr<Source> src, std::shared_ptr<NetBuffer> buf, std::string name, std::string displayName,
            uint32_t openFlags);
    ~NetFile() override;

    uint64_t filePosition(uint32_t mode) const override;
    bool atEnd() const override;
    bool positionWithoutLock(uint32_t mode) const override { return mode != 0 && mode != 3; }
    bool rebufferShare(float* value, bool set) override;
    const char* tags(uint32_t type) override;
    void markClosing() override;
    uint32_t flags() const override;
    const char* displayName() const override { return display_.c_str(); }
    NetBuffer& buffer() { return *buf_; }
    std::shared_ptr<NetBuffer> sharedBuffer() { return buf_; }

private:
    std::shared_ptr<NetBuffer> buf_;
    std::string display_;
    std::string metaCopy_;
    struct {
        TONAL_DownloadProc proc;
        void* user;
    } handedOver_{};
};

// Opens an http, https or ftp address (the network fileOpenUrl). Core flags: 1 ICY metadata and
// tags, 8 any status, 0x10 HTTP/1.1. Null with the error set.
std::unique_ptr<NetFile> openUrlFile(const std::string& url, uint32_t offset, uint32_t flags, TONAL_DownloadProc proc,
                                     void* user, uint32_t coreFlags);
// A buffered (system 1) or push (system 2) user file.
std::unique_ptr<NetFile> openBufferedUserFile(uint32_t system, uint32_t flags, const TONAL_FileProcs& procs, void* user);

// The network file object behind a file, or null.
NetFile* asNetFile(FileObject* f);

// Starts buffering at a byte rate (the fileStartBuffering service). Error 37 when the file has
// no unsized network buffer, 1 when memory fails.
bool startBuffering(NetFile& f, uint32_t byteRate, uint64_t offset);
// The same from where the probe's reads stopped.
bool startBufferingHere(NetFile& f, uint32_t byteRate);
// Up to `max` bytes from the very start of the download (fetched now if needed).
std::string netLeadingBytes(NetFile& f, uint32_t max);
// The addresses an M3U or PLS playlist lists, in order: every item of the form scheme://...
// up to the end of its line (which schemes may be opened is the caller's choice). Nothing
// when the text (after leading control characters) does not start as a playlist.
std::optional<std::vector<std::string>> playlistAddresses(std::string_view head);
// Bytes already received at an absolute position, without moving anything.
uint32_t netPeek(NetFile& f, uint64_t abs, void* out, uint32_t len);
bool netProbeTimedOut(const std::shared_ptr<NetBuffer>& b);
// The size of one decoder read from a download: `beforeThread` while the probe reads, then half
// the net buffer, at most `max`.
uint32_t netReadSize(NetFile& f, uint32_t max, uint32_t beforeThread);
// A download is still bringing data: a read that came back short will get more later.
bool netDownloading(NetFile& f);
// An absolute position already downloaded (or reachable before buffering starts).
bool netReachable(NetFile& f, uint64_t abs);
// Bytes that can be read at once from the read position.
uint64_t netReadable(NetFile& f);
// The byte rate buffering started with, 0 before.
uint32_t netByteRate(NetFile& f);
bool netFinished(NetFile& f);
bool netStarted(NetFile& f);
bool netCanResume(NetFile& f);
// A playing channel over the file ran dry: it may resume once the re-buffer share is in.
void netStallBegins(NetFile& f);
// The byte rate the probe found for a channel over a network file.
uint32_t channelByteRate(uint32_t handle);
// Ties the buffer to its channel (Meta and download syncs).
void bindNetChannel(NetFile& f, uint32_t handle);

// The address argument of the API: UTF-16 (flag 0x80000000) or UTF-8.
std::string urlArgument(const void* url, uint32_t flags);

// TONAL_StreamCreateFileUser systems 1 and 2.
// Opens the first network item of a playlist text that opens (local sources: no download
// callback); 0 with the error set when none does.
uint32_t followPlaylistText(Device* d, const std::string& head, uint32_t flags, int32_t defaultError);
uint32_t createBufferedUserStream(Device* d, uint32_t system, uint32_t flags, const TONAL_FileProcs& procs, void* user);

// TONAL_StreamPutFileData on a channel's file.
uint32_t putFileData(FileObject* file, const void* data, uint32_t length);

}  // namespace tonal
