#pragma once
// The pages of an Ogg stream read through libogg's sync layer, with the file offset of every
// page, from whatever gives bytes: the core's file objects and the add-ons' view of them. A
// page may be handed back to be returned again (the first page of the next logical stream).
//
// Threads: used by whoever decodes the channel (under its lock), or by the opener.

#include <ogg/ogg.h>

#include <cstdint>
#include <vector>

namespace tonal::ogg {

// Where the bytes come from.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual uint32_t read(void* buffer, uint32_t length) = 0;  // fewer (or 0) at the end or while data is missing
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t position() const = 0;
    // How much one read asks for (a download's reads are sized to its buffer).
    virtual uint32_t readSize() const = 0;
    // A read came back short only because a download has not brought the data yet.
    virtual bool waiting() const = 0;
};

class OggPageSource {
public:
    enum class Got { Page, Waiting, End };

    explicit OggPageSource(ByteReader& reader);
    ~OggPageSource();
    OggPageSource(const OggPageSource&) = delete;
    OggPageSource& operator=(const OggPageSource&) = delete;

    // The next page. Waiting: a download has not brought it yet (ask again later).
    Got next(ogg_page& page);
    // Continues at a position of the reader; forgets buffered data.
    bool seek(uint64_t position);
    // The offset of the page next() returned last, and of the byte after it.
    uint64_t pageOffset() const { return pageOffset_; }
    uint64_t afterPage() const { return afterPage_; }
    // next() returns a copy of this page once more.
    void giveBack(const ogg_page& page);

    ByteReader& reader() { return reader_; }

private:
    ByteReader& reader_;
    ogg_sync_state sync_;
    uint64_t scanned_ = 0;  // offset of the next byte the sync layer examines
    uint64_t pageOffset_ = 0;
    uint64_t afterPage_ = 0;
    bool held_ = false;
    std::vector<unsigned char> heldHeader_, heldBody_;
    uint64_t heldOffset_ = 0;
};

inline uint32_t oggSerialOf(const ogg_page& p) { return static_cast<uint32_t>(ogg_page_serialno(&p)); }

}  // namespace tonal::ogg
