/*
 * Reads descriptors, memory blocks and application procedures through one window: pos_ counts from
 * start_, while sources, cache and end limit use absolute offsets. A read trims the request to the
 * end limit and passes it to readAbsolute, which serves it from the cache or the source, or hands
 * it whole to the asynchronous reader if one runs. A seek moves only pos_; the source follows at
 * the next read that needs it. The open functions choose the source and set the window before
 * anything is read, and skipLeadingTags then moves start_ forward so that position 0 lies behind
 * the tags.
 */
#include "AudioLibrary/core/Files.h"

#include "AudioLibrary/core/AsyncReader.h"
#include "AudioLibrary/core/Internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonal {

namespace {

constexpr uint32_t kCacheSize = 4096;
// A leading ID3v2 tag is kept up to this size so that large cover art does not cost the titles
// and replay gain; a larger one is skipped without being stored.
constexpr uint64_t kMaxStoredId3 = 16ull << 20;

struct FdSource : SourceFile::Source {
    int fd;
    explicit FdSource(int f) : fd(f) {}
    ~FdSource() override { ::close(fd); }
    // Loops because one system call may bring less than asked. An error after some bytes returns
    // those bytes; only an error with nothing read gives 0xFFFFFFFF.
    uint32_t read(void* buf, uint32_t len) override {
        uint32_t got = 0;
        while (got < len) {
            ssize_t n = ::read(fd, static_cast<uint8_t*>(buf) + got, len - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return got ? got : 0xFFFFFFFFu;
            if (n == 0) break;
            got += static_cast<uint32_t>(n);
        }
        return got;
    }
    bool seek(uint64_t pos) override { return ::lseek(fd, static_cast<off_t>(pos), SEEK_SET) >= 0; }
    uint64_t length() override {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
};

struct MemSource : SourceFile::Source {
    const uint8_t* p;
    uint64_t len;
    uint64_t pos = 0;
    MemSource(const void* m, uint64_t l) : p(static_cast<const uint8_t*>(m)), len(l) {}
    uint32_t read(void* buf, uint32_t n) override {
        // The inner min keeps the subtraction from wrapping. At position 90 of 100, a request for
        // 50 copies 10.
        uint64_t k = std::min<uint64_t>(n, len - std::min(pos, len));
        std::memcpy(buf, p + pos, k);
        pos += k;
        return static_cast<uint32_t>(k);
    }
    bool seek(uint64_t to) override {
        if (to > len) return false;
        pos = to;
        return true;
    }
    uint64_t length() override { return len; }
    const uint8_t* memory() const override { return p; }
};

// A whole file mapped read-only; unmapped with the file object.
struct MappedSource : MemSource {
    MappedSource(const void* m, uint64_t l) : MemSource(m, l) {}
    ~MappedSource() override { ::munmap(const_cast<uint8_t*>(p), len); }
};

// Keeps its own copy of the procedure table, but user is passed back as it came. A missing
// procedure reads as an error, a refused seek or an unknown length.
struct UserSource : SourceFile::Source {
    TONAL_FileProcs procs;
    void* user;
    bool closed = false;
    UserSource(const TONAL_FileProcs& p, void* u) : procs(p), user(u) {}
    ~UserSource() override {
        if (procs.close && !closed) procs.close(user);
    }
    uint32_t read(void* buf, uint32_t len) override { return procs.read ? procs.read(buf, len, user) : 0xFFFFFFFFu; }
    bool seek(uint64_t pos) override { return procs.seek && procs.seek(pos, user); }
    uint64_t length() override { return procs.length ? procs.length(user) : 0; }
};

}  // namespace

SourceFile::SourceFile(std::unique_ptr<Source> src, std::string name, uint32_t openFlags)
    : src_(std::move(src)), openFlags_(openFlags) {
    name_ = std::move(name);
    userSource_ = dynamic_cast<UserSource*>(src_.get()) != nullptr;
    // Asked before the reader starts; from then on only the reader's thread asks the source for
    // its length.
    length_ = src_->length();
    cache_.resize(kCacheSize);
    if ((openFlags & TONAL_ASYNCFILE) && !src_->memory()) {
        async_ = std::make_unique<AsyncReader>(*src_, config().asyncBuffer.load(), length_);
        if (!async_->start()) async_.reset();  // no thread: read directly
    }
}

// The reader works on *src_ by reference, so it has to be gone before the source is.
SourceFile::~SourceFile() { async_.reset(); }

uint32_t SourceFile::flags() const { return (openFlags_ & 0x80000000u) | (async_ ? 0x40000000u : 0); }

void SourceFile::markClosing() {
    if (async_) async_->markClosing();
}

void SourceFile::refreshLength() {
    if (async_) return;  // the reader's thread asks the source
    uint64_t l = src_->length();
    if (l > length_) length_ = l;
}

uint64_t SourceFile::length() const {
    const uint64_t known = length_;
    // The smaller of limit and known length counts, or the limit alone while the length is
    // unknown. With start 100, limit 1000 and 800 known bytes the result is 700.
    uint64_t end = endLimit_ && !ignoreLimit_ ? std::min(endLimit_, known ? known : endLimit_) : known;
    return end > start_ ? end - start_ : 0;
}

bool SourceFile::atEnd() const {
    if (userSource_) const_cast<SourceFile*>(this)->refreshLength();
    uint64_t len = length();
    // With neither a length nor a limit, only a short read can tell the end.
    if (length_ == 0 && !endLimit_) return false;
    return pos_ >= len;
}

uint64_t SourceFile::filePosition(uint32_t mode) const {
    switch (mode) {
        case 0: return start_ + pos_;
        case 1:
        case 2: return length_;  // downloaded / total: a local source has it all
        case 3: return start_;
        case 6: return length_ && start_ + pos_ >= length_ ? 1 : 0;
        case 7: return async_ ? async_->ahead(start_ + pos_) : ~0ull;
        default: return ~0ull;
    }
}

uint32_t SourceFile::readAbsolute(uint64_t abs, void* buffer, uint32_t length) {
    if (async_) return async_->read(abs, buffer, length);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        uint64_t at = abs + done;
        if (cacheLen_ && at >= cacheStart_ && at < cacheStart_ + cacheLen_) {
            // A request may straddle the cache's end: with 4096 bytes cached from 4096, 500 bytes
            // at 8000 take 192 here, and the next round refills from 8192 for the other 308.
            uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(length - done, cacheStart_ + cacheLen_ - at));
            std::memcpy(out + done, cache_.data() + (at - cacheStart_), k);
            done += k;
            continue;
        }
        // Sequential reads find the source already in place and cost no seek.
        if (!rawPosKnown_ || rawPos_ != at) {
            if (!src_->seek(at)) break;
            rawPos_ = at;
            rawPosKnown_ = true;
        }
        uint32_t want = length - done;
        // Large requests go straight to the caller's buffer. The cache stays valid, since it
        // carries its own offset.
        if (want >= kCacheSize) {
            uint32_t n = src_->read(out + done, want);
            if (n == 0xFFFFFFFFu || n == 0) break;
            rawPos_ += n;
            done += n;
            if (n < want) break;
            continue;
        }
        uint32_t n = src_->read(cache_.data(), kCacheSize);
        if (n == 0xFFFFFFFFu || n == 0) {
            // The failed read may have overwritten the buffer, so its old range must no longer
            // match.
            cacheLen_ = 0;
            break;
        }
        cacheStart_ = at;
        cacheLen_ = n;
        rawPos_ += n;
    }
    // Bytes beyond the known length raise it. An unknown length stays 0, or a partial count would
    // pass for the total.
    if (abs + done > length_ && length_) length_ = abs + done;
    // Only bytes that came prove the file written that far: a read at the edge brings none.
    if (userSource_ && done) writtenTo_ = std::max(writtenTo_, abs + done);
    return done;
}

uint32_t SourceFile::read(void* buffer, uint32_t length) {
    uint64_t abs = start_ + pos_;
    if (endLimit_ && !ignoreLimit_) {
        // Returning here also keeps endLimit_ - abs below from wrapping.
        if (abs >= endLimit_) return 0;
        length = static_cast<uint32_t>(std::min<uint64_t>(length, endLimit_ - abs));
    }
    uint32_t n = readAbsolute(abs, buffer, length);
    if (n < length && userSource_ && !async_) {
        // a growing file: the next read may find more, and its cache must not hide it
        cacheLen_ = 0;
        refreshLength();
    }
    pos_ += n;
    return n;
}

bool SourceFile::growing() {
    if (!userSource_ || !applicationFile_ || async_) return false;
    // The application may shorten its file too: a download that failed ends where it stopped.
    const uint64_t told = src_->length();
    // A shorter length counts only if it is not 0 and does not cut into bytes already read: with
    // length 1000 and 600 written, 700 is taken and 500 ignored.
    if (told > length_ || (told && told < length_ && told >= writtenTo_)) length_ = told;
    if (!length_) return false;  // no known length: a short read is the end
    return writtenTo_ < start_ + length();
}

bool SourceFile::hasDataAhead(uint64_t ahead) {
    if (!growing()) return true;
    // With end 20000, position 5000 and ahead 1000, the byte at 6999 is tried first, then the one
    // at 5999. If the first is there, checks up to 7000 need no further look.
    const uint64_t end = start_ + length();
    const uint64_t from = start_ + pos_;
    // A download is written in order: one byte found means that everything before it is there.
    auto writtenUpTo = [&](uint64_t upTo) {
        if (upTo <= writtenTo_ || upTo == 0) return true;
        uint8_t byte;
        // The look moves the source without readAbsolute knowing, so the next uncached read must
        // seek again.
        rawPosKnown_ = false;
        if (!src_->seek(upTo - 1) || src_->read(&byte, 1) != 1) return false;
        writtenTo_ = upTo;
        return true;
    };
    // Twice as far first: while the download keeps well ahead, one look serves many reads.
    return writtenUpTo(std::min(end, from + 2 * ahead)) || writtenUpTo(std::min(end, from + ahead));
}

bool SourceFile::seek(uint64_t pos) {
    uint64_t abs = start_ + pos;
    // A position exactly at the limit is allowed; reads there return 0.
    if (endLimit_ && !ignoreLimit_ && abs > endLimit_) return false;
    if (src_->memory() && abs > length_) return false;
    if (!src_->reachable(abs)) return false;
    pos_ = pos;
    return true;
}

void SourceFile::skipLeadingTags() {
    uint8_t h[10];
    pos_ = 0;
    // Without a leading tag nothing is skipped, not even zero padding.
    if (read(h, 10) < 10 || std::memcmp(h, "ID3", 3) != 0) {
        pos_ = 0;
        return;
    }
    bool first = true;
    bool zeroRun = false;
    for (;;) {
        if (!zeroRun && std::memcmp(h, "ID3", 3) == 0) {
            // Four bytes of 7 bits each, plus the 10-byte header: 00 00 02 01 gives 257 + 10 =
            // 267.
            uint64_t size = ((h[6] & 0x7Fu) << 21 | (h[7] & 0x7Fu) << 14 | (h[8] & 0x7Fu) << 7 | (h[9] & 0x7Fu)) + 10;
            if (length_ && length_ - start_ < size) break;
            if (first && size <= kMaxStoredId3) {
                id3v2_.resize(size);
                // Back to the header, so that the stored block holds the whole tag.
                pos_ = 0;
                read(id3v2_.data(), static_cast<uint32_t>(size));
            }
            first = false;
            start_ += size;
        } else if (std::memcmp(h + 4, "ftyp", 4) == 0) {
            // An MP4 box starts with its size, often with zero bytes; counting those as padding
            // would cut into the box.
            break;
        } else {
            int zeros = 0;
            while (zeros < 10 && h[zeros] == 0) ++zeros;
            start_ += zeros;
            zeroRun = true;
            // Ten zeros mean the padding may go on; fewer mean that data begins at the new start_.
            // Once padding was seen, a further "ID3" is no longer taken for a tag.
            if (zeros < 10) break;
        }
        pos_ = 0;
        if (read(h, 10) < 10) break;
    }
    pos_ = 0;
}

std::unique_ptr<SourceFile> openPathFile(const std::string& path, uint64_t offset, uint64_t length, uint32_t flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto f = std::make_unique<SourceFile>(std::make_unique<FdSource>(fd), path, flags);
    f->setStartOffset(offset);
    // The limit is an absolute offset, hence the sum; length 0 leaves the file open to its end.
    if (length) f->setEndLimit(offset + length);
    return f;
}

std::unique_ptr<SourceFile> openMappedFile(const std::string& path, uint64_t offset, uint64_t length, uint32_t flags) {
    // Cleared at the top because the descriptor fallback below would otherwise start a reader
    // thread.
    flags &= ~static_cast<uint32_t>(TONAL_ASYNCFILE);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Stays MAP_FAILED for an empty, oversized or unreadable size as well, so all of these take
    // the descriptor path.
    void* map = MAP_FAILED;
    // Files beyond 4 GiB are read through the descriptor rather than mapped in part.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= 0xFFFFFFFFull)
        map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    std::unique_ptr<SourceFile> f;
    if (map != MAP_FAILED) {
        ::close(fd);
        f = std::make_unique<SourceFile>(std::make_unique<MappedSource>(map, static_cast<uint64_t>(st.st_size)), path, flags);
    } else {
        f = std::make_unique<SourceFile>(std::make_unique<FdSource>(fd), path, flags);
    }
    f->setStartOffset(offset);
    if (length) f->setEndLimit(offset + length);
    return f;
}

// The block is neither copied nor freed here; it must outlive the file object.
std::unique_ptr<SourceFile> openMemoryFile(const void* mem, uint64_t length, uint32_t flags) {
    return std::make_unique<SourceFile>(std::make_unique<MemSource>(mem, length), std::string(), flags);
}

std::unique_ptr<SourceFile> openUserFile(const TONAL_FileProcs& procs, void* user, uint32_t flags) {
    return std::make_unique<SourceFile>(std::make_unique<UserSource>(procs, user), std::string(), flags);
}

}  // namespace tonal
