/*
 * Feeds a file's bytes to libogg's sync layer and hands out whole pages with their file offsets.
 * next() serves a given-back page first, then scans the buffered bytes, and reads more only when
 * no whole page is there. scanned_ advances by what the scan consumes, so a seek resets both
 * together.
 */
#include "AudioLibrary/vorbis/OggPageSource.h"

#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/core/NetFile.h"

namespace tonal::vorbis {

namespace {
constexpr uint32_t kLocalReadBytes = 16384;
constexpr uint32_t kProbeReadBytes = 1024;
}  // namespace

OggPageSource::OggPageSource(SourceFile& file) : file_(file), net_(asNetFile(&file)) {
    ogg_sync_init(&sync_);
    scanned_ = file.position();
}

OggPageSource::~OggPageSource() { ogg_sync_clear(&sync_); }

void OggPageSource::giveBack(const ogg_page& page) {
    // Copied because the page may point into the sync buffer, which later reads can overwrite; the
    // offset kept is that of next()'s latest page.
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
        // Zero asks for more bytes. From scanned_ 100, a return of -20 moves it to 120; a
        // 4000-byte page then spans 120 to 4120.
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
        const uint32_t piece = net_ ? netReadSize(*net_, kLocalReadBytes, kProbeReadBytes) : kLocalReadBytes;
        char* buf = ogg_sync_buffer(&sync_, piece);
        if (!buf) return Got::End;
        const uint32_t got = file_.read(buf, piece);
        if (got == 0 || got == 0xFFFFFFFFu) {
            if (net_ && netDownloading(*net_) && !file_.atEnd()) return Got::Waiting;
            return Got::End;
        }
        ogg_sync_wrote(&sync_, got);
    }
}

bool OggPageSource::seek(uint64_t position) {
    held_ = false;
    ogg_sync_reset(&sync_);
    if (!file_.seek(position)) {
        // The buffered bytes are already dropped, so counting resumes wherever the file stands.
        scanned_ = file_.position();
        return false;
    }
    scanned_ = position;
    return true;
}

}  // namespace tonal::vorbis
