#pragma once
// The pages of an Ogg stream read from a core file object through libogg's sync layer, with
// the file offset of every page. Local files are read 16384 bytes at a time; a download in
// pieces sized to its buffer (1024 bytes while the probe reads). A page may be handed back to
// be returned again (the first page of the next logical stream).
//
// Threads: used by whoever decodes the channel (under its lock), or by the opener.

#include <ogg/ogg.h>

#include <cstdint>
#include <vector>

namespace tonal {

class SourceFile;
class NetFile;

namespace vorbis {

class OggPageSource {
public:
    enum class Got { Page, Waiting, End };

    explicit OggPageSource(SourceFile& file);
    ~OggPageSource();
    OggPageSource(const OggPageSource&) = delete;
    OggPageSource& operator=(const OggPageSource&) = delete;

    // The next page. Waiting: a download has not brought it yet (ask again later).
    Got next(ogg_page& page);
    // Continues at a file position (relative to the audio's start); forgets buffered data.
    bool seek(uint64_t position);
    // The file offset of the page next() returned last, and of the byte after it.
    uint64_t pageOffset() const { return pageOffset_; }
    uint64_t afterPage() const { return afterPage_; }
    // next() returns a copy of this page once more.
    void giveBack(const ogg_page& page);
    bool hasGivenBack() const { return held_; }

    SourceFile& file() { return file_; }
    NetFile* net() const { return net_; }

private:
    SourceFile& file_;
    NetFile* net_;
    ogg_sync_state sync_;
    uint64_t scanned_ = 0;  // file offset of the next byte the sync layer examines
    uint64_t pageOffset_ = 0;
    uint64_t afterPage_ = 0;
    bool held_ = false;
    std::vector<unsigned char> heldHeader_, heldBody_;
    uint64_t heldOffset_ = 0;
};

// The bytes of an Ogg page's header fields.
inline uint32_t oggSerialOf(const ogg_page& p) { return static_cast<uint32_t>(ogg_page_serialno(&p)); }

}  // namespace vorbis
}  // namespace tonal
