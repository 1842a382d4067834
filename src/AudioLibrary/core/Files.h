#pragma once
// The core's file objects: a local file, a memory block, or the application's procedures,
// all read through one window with a start offset (skipped tags and headers), an end limit and
// a 4096-byte read cache. Read under the owning channel's main lock (or by the probe before the
// channel exists).

#include "AudioLibrary/core/FileObject.h"
#include "AudioLibrary/tonal.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonal {
struct Device;
class AsyncReader;

class SourceFile : public FileObject {
public:
    // Raw access below the window; implemented per source.
    struct Source {
        virtual ~Source() = default;
        virtual uint32_t read(void* buf, uint32_t len) = 0;  // 0xFFFFFFFF on error
        virtual bool seek(uint64_t pos) = 0;
        virtual uint64_t length() = 0;  // 0 unknown
        virtual const uint8_t* memory() const { return nullptr; }
        virtual bool reachable(uint64_t) { return true; }  // a seek there can be served
    };

    // With open flag 0x40000000 a file or application source is read ahead on a thread.
    SourceFile(std::unique_ptr<Source> src, std::string name, uint32_t openFlags);
    ~SourceFile() override;

    uint32_t read(void* buffer, uint32_t length) override;
    bool seek(uint64_t pos) override;
    uint64_t position() const override { return pos_; }
    uint64_t length() const override;
    bool atEnd() const override;
    uint64_t filePosition(uint32_t mode) const override;
    uint32_t flags() const override;
    void markClosing() override;
    bool growing() override;
    bool hasDataAhead(uint64_t ahead) override;
    // The application's own file (TONAL_StreamCreateFileUser), which may still be written while
    // it is read. An add-on's user file hands over data it makes as it is asked: never growing,
    // and never to be read out of turn.
    void setApplicationFile() { applicationFile_ = true; }

    uint64_t startOffset() const { return start_; }
    void setStartOffset(uint64_t s) { start_ = s; }
    void setEndLimit(uint64_t e) { endLimit_ = e; }
    uint64_t endLimit() const { return endLimit_; }
    uint64_t rawLength() const { return length_; }
    void setIgnoreLimit(bool on) { ignoreLimit_ = on; }
    // Skips leading ID3v2 tags and zero padding; keeps the first tag (up to 16 MiB).
    void skipLeadingTags();
    // Everything done at open with tag scanning: the leading skip, the container's tag chunks or
    // boxes, then (when the length is known) the trailing tags, which set the end limit.
    void scanTags();
    // The RIFF/AIFF chunks or MP4 boxes at the start offset. walkLimit (0 = none) bounds the walk
    // of a download; when 'moov' lies beyond it while downloading, the file is marked unstreamable.
    void scanContainerTags(uint64_t walkLimit = 0, bool downloading = false);
    // ID3v1, Lyrics3 v2, ID3v2 with footer and APE v2 before the end; the audio ends before them.
    void scanTrailingTags();
    bool mp4Unstreamable() const { return mp4Unstreamable_; }
    uint64_t moovEnd() const { return moovEnd_; }
    // Keeps a tag block unless one of its type exists; true when stored.
    bool storeTag(uint32_t type, std::vector<char> block);
    bool hasTag(uint32_t type) const;
    // Takes over the tag blocks of another file that this one lacks (their memory moves along,
    // so what points into a block stays valid).
    void adoptTags(SourceFile& other);
    // Reads exactly length bytes at an absolute file offset (not below the start offset);
    // moves the read position.
    bool readAt(uint64_t abs, void* buffer, uint32_t length);
    const std::vector<uint8_t>& id3v2() const { return id3v2_; }
    const char* tags(uint32_t type) override;
    void refreshLength();

private:
    uint32_t readAbsolute(uint64_t abs, void* buffer, uint32_t length);
    std::unique_ptr<Source> src_;
    uint32_t openFlags_;
    std::atomic<uint64_t> length_{0};
    uint64_t start_ = 0;
    uint64_t endLimit_ = 0;
    uint64_t pos_ = 0;  // relative to start_
    bool ignoreLimit_ = false;
    std::vector<uint8_t> cache_;
    uint64_t cacheStart_ = 0;
    uint32_t cacheLen_ = 0;
    uint64_t rawPos_ = 0;
    bool rawPosKnown_ = false;
    std::vector<uint8_t> id3v2_;
    bool userSource_ = false;
    bool applicationFile_ = false;
    // Of a growing file: everything before this absolute offset is known to be written.
    uint64_t writtenTo_ = 0;
    std::unique_ptr<AsyncReader> async_;  // declared after src_: stops before the source closes
    // Tag blocks by type; nodes never move, so handed-out pointers stay valid for the file's life.
    mutable std::mutex tagMutex_;
    std::map<uint32_t, std::vector<char>> tagBlocks_;
    uint32_t apeBinaryItems_ = 0;
    uint64_t moovEnd_ = 0;
    bool mp4Unstreamable_ = false;
};

std::unique_ptr<SourceFile> openPathFile(const std::string& path, uint64_t offset, uint64_t length, uint32_t flags);
// Maps the whole file into memory (bit 2 of the add-ons' open flags); a file that cannot be
// mapped is read through its descriptor. Never read ahead on a thread.
std::unique_ptr<SourceFile> openMappedFile(const std::string& path, uint64_t offset, uint64_t length, uint32_t flags);
std::unique_ptr<SourceFile> openMemoryFile(const void* mem, uint64_t length, uint32_t flags);
std::unique_ptr<SourceFile> openUserFile(const TONAL_FileProcs& procs, void* user, uint32_t flags);

// The bytes the probe searches for the first MPEG frame: option 23 for local sources; option 52
// for downloads, or option 23 / 4 (at least 1000) while that is 0.
uint32_t probeWindowFor(SourceFile& file);

// The probe: picks a decoder for the file and creates the channel; owns the file from the call.
uint32_t probeAndCreate(Device* d, std::unique_ptr<SourceFile> file, uint32_t flags);

}  // namespace tonal
