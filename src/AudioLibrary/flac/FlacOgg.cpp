/*
 * Answers questions about the logical streams of an Ogg file without involving the FLAC decoder.
 * Serial numbers are read straight from a page header; the two searches give walkPages() a
 * visitor, which libogg's sync layer feeds page by page until the visitor returns false or the
 * range ends. The decoder reads through the same file object, so each look-up holds a
 * PositionKeeper that puts the read position back on every way out.
 */
#include "AudioLibrary/flac/FlacOgg.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tonal::flac {

namespace {

// Restores the read position when it goes out of scope.
class PositionKeeper {
public:
    explicit PositionKeeper(AddonFile& f) : file_(f), pos_(f.position()) {}
    ~PositionKeeper() { file_.seek(pos_); }

private:
    AddonFile& file_;
    uint64_t pos_;
};

// Frees libogg's buffer on each return of walkPages(); a copy would free the same buffer twice.
struct OggSync {
    ogg_sync_state s;
    OggSync() { ogg_sync_init(&s); }
    ~OggSync() { ogg_sync_clear(&s); }
    OggSync(const OggSync&) = delete;
    OggSync& operator=(const OggSync&) = delete;
};

// Walks the pages found in [from, to), calling visit(page, offset) for each until it returns false.
template <class Visit>
void walkPages(AddonFile& file, uint64_t from, uint64_t to, Visit visit) {
    if (to <= from || !file.seek(from)) return;
    OggSync sync;
    uint64_t offset = from;  // file offset of the next byte pageseek looks at
    uint64_t fed = from;
    constexpr uint32_t kChunk = 16384;
    for (;;) {
        ogg_page page;
        long r = ogg_sync_pageseek(&sync.s, &page);
        // A negative result means that libogg skipped that many bytes to find a page start, a
        // positive one is the length of a whole page, and 0 asks for more data.
        if (r < 0) {
            offset += static_cast<uint64_t>(-r);
            continue;
        }
        if (r > 0) {
            if (offset >= to) return;
            if (!visit(page, offset)) return;
            offset += static_cast<uint64_t>(r);
            continue;
        }
        // 65307 bytes is the largest Ogg page: 27 of header, 255 of segment table and 255 * 255 of
        // data.
        if (fed >= to + 65307) return;  // a page that begins before `to` may end after it
        char* buf = ogg_sync_buffer(&sync.s, kChunk);
        if (!buf) return;
        uint32_t n = file.read(buf, kChunk);
        if (n == 0 || n == 0xFFFFFFFFu) return;
        ogg_sync_wrote(&sync.s, n);
        fed += n;
    }
}

}  // namespace

bool oggSerialAt(AddonFile& file, uint64_t at, uint32_t& serial) {
    PositionKeeper keep(file);
    uint8_t h[18];
    if (!file.seek(at) || file.readFully(h, sizeof h) < sizeof h || std::memcmp(h, "OggS", 4) != 0) return false;
    serial = uint32_t{h[14]} | uint32_t{h[15]} << 8 | uint32_t{h[16]} << 16 | uint32_t{h[17]} << 24;
    return true;
}

OggTail scanOggTail(AddonFile& file) {
    OggTail tail;
    uint32_t serial = 0;
    if (!oggSerialAt(file, 0, serial)) return tail;
    PositionKeeper keep(file);
    const uint64_t length = file.length();
    if (length == 0) return tail;
    const uint64_t from = length > 65536 ? length - 65536 : 0;
    walkPages(file, from, length, [&](ogg_page& page, uint64_t) {
        if (static_cast<uint32_t>(ogg_page_serialno(&page)) != serial) {
            tail.chained = true;
            return false;
        }
        ogg_int64_t g = ogg_page_granulepos(&page);
        // A granule position of -1 marks a page on which no packet ends, so it must not reach the
        // unsigned maximum.
        if (g > 0) tail.samples = std::max(tail.samples, static_cast<uint64_t>(g));
        return true;
    });
    return tail;
}

bool findNextOggStream(AddonFile& file, uint64_t from, uint64_t to, uint32_t serial, uint64_t& at) {
    PositionKeeper keep(file);
    bool found = false;
    walkPages(file, from, to, [&](ogg_page& page, uint64_t offset) {
        // The serial test passes over the first page of the stream just ended, which may lie in
        // the range too.
        if (ogg_page_bos(&page) && static_cast<uint32_t>(ogg_page_serialno(&page)) != serial) {
            at = offset;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

}  // namespace tonal::flac
