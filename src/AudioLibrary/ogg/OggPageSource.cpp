/*
 * Cuts the reader's bytes into Ogg pages and keeps the file offset of each by counting what the
 * sync layer consumes or skips. One page can be handed back, and next returns it before it scans
 * further.
 */
#include "AudioLibrary/ogg/OggPageSource.h"

namespace tonal::ogg {

OggPageSource::OggPageSource(ByteReader& reader) : reader_(reader) {
    ogg_sync_init(&sync_);
    scanned_ = reader.position();
}

OggPageSource::~OggPageSource() { ogg_sync_clear(&sync_); }

// Copies the page, since its pointers lead into the sync layer's buffer. The offset is that of the
// last page returned, so hand back only that one.
void OggPageSource::giveBack(const ogg_page& page) {
    heldHeader_.assign(page.header, page.header + page.header_len);
    heldBody_.assign(page.body, page.body + page.body_len);
    heldOffset_ = pageOffset_;
    held_ = true;
}

OggPageSource::Got OggPageSource::next(ogg_page& page) {
    if (held_) {
        held_ = false;
        page.header = heldHeader_.data();
        page.header_len = static_cast<long>(heldHeader_.size());
        page.body = heldBody_.data();
        page.body_len = static_cast<long>(heldBody_.size());
        pageOffset_ = heldOffset_;
        afterPage_ = heldOffset_ + heldHeader_.size() + heldBody_.size();
        return Got::Page;
    }
    for (;;) {
        // Positive is a page's size, negative a count of skipped bytes, zero a need for data. From
        // offset 100, -20 and then 4000 give a page at 120 that ends at 4120.
        const long r = ogg_sync_pageseek(&sync_, &page);
        if (r > 0) {
            pageOffset_ = scanned_;
            scanned_ += static_cast<uint64_t>(r);
            afterPage_ = scanned_;
            return Got::Page;
        }
        if (r < 0) {
            scanned_ += static_cast<uint64_t>(-r);  // skipped bytes that are no page
            continue;
        }
        const uint32_t piece = reader_.readSize();
        char* buf = ogg_sync_buffer(&sync_, piece);
        if (!buf) return Got::End;
        const uint32_t got = reader_.read(buf, piece);
        if (got == 0 || got == 0xFFFFFFFFu) return reader_.waiting() ? Got::Waiting : Got::End;
        ogg_sync_wrote(&sync_, got);
    }
}

bool OggPageSource::seek(uint64_t position) {
    held_ = false;
    ogg_sync_reset(&sync_);
    if (!reader_.seek(position)) {
        scanned_ = reader_.position();
        return false;
    }
    scanned_ = position;
    return true;
}

}  // namespace tonal::ogg
