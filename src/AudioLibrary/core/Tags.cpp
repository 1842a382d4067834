// Tag blocks of the built-in containers, collected when a file object opens with tag scanning:
// RIFF/AIFF tag chunks, MP4 'ilst' items and the tags at the end of a file (ID3v1, Lyrics3 v2,
// ID3v2 with footer, APE v2). The application parses the blocks; here they are only found,
// bounded and copied. Every read stays inside the block's own length, and nothing here fails a
// stream: a damaged block is left out.
#include "AudioLibrary/core/Files.h"
#include "AudioLibrary/core/ByteOrder.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tonal {

namespace {

// No single tag block is copied beyond this; larger ones are skipped.
constexpr uint64_t kMaxBlock = 16ull << 20;
// Cap on binary APE items. The count runs through the caller's counter, so it covers every call
// that shares that counter.
constexpr uint32_t kMaxApeBinaryItems = 4096;

// Joins four bytes of 7 bits each, highest first, dropping the top bit of each. The bytes 00 00 02
// 01 give 2 << 7 | 1 = 257.
uint32_t syncsafe(const uint8_t* p) {
    return (p[0] & 0x7Fu) << 21 | (p[1] & 0x7Fu) << 14 | (p[2] & 0x7Fu) << 7 | (p[3] & 0x7Fu);
}

// Name=value strings, each NUL-terminated, the list ended by an empty string.
struct TextList {
    // Entries laid end to end. finish() adds the closing empty string and moves the buffer out, so
    // a list is finished once.
    std::vector<char> bytes;
    void add(const std::string& entry) {
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        bytes.push_back(0);
    }
    // Must be asked before finish(), since the terminator alone would make an empty list look
    // filled.
    bool empty() const { return bytes.empty(); }
    std::vector<char> finish() {
        bytes.push_back(0);
        return std::move(bytes);
    }
};

// Copies size bytes from an absolute offset into a buffer of at least minSize bytes, with zeros
// after the data. An oversized block, a failed read, or a size of 0 without a minSize gives an
// empty vector, which storeTag() refuses, so callers can pass the result straight on.
std::vector<char> readBlock(SourceFile& f, uint64_t abs, uint64_t size, size_t minSize = 0) {
    if (size > kMaxBlock) return {};
    std::vector<char> b(std::max<size_t>(static_cast<size_t>(size), minSize), 0);
    if (size && !f.readAt(abs, b.data(), static_cast<uint32_t>(size))) return {};
    return b;
}

// RIFF (little-endian sizes) or AIFF (big-endian) chunks after the 12-byte header.
void walkRiffTags(SourceFile& f, const uint8_t* head, uint64_t walkLimit) {
    const uint64_t base = f.startOffset();
    const bool form = std::memcmp(head, "FORM", 4) == 0;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    // The form type decides the byte order for every size in the walk.
    auto u32 = [&](const uint8_t* p) { return form ? be32(p) : le32(p); };
    // The header's size field leaves out its own first 8 bytes. A field of 1000 puts the end at
    // offset 1008.
    uint64_t end = static_cast<uint64_t>(u32(head + 4)) + 8;
    // Without a usable size the walk runs until a chunk header can't be read.
    if (rf64 || end <= 12) end = UINT64_MAX;  // the real sizes are in 'ds64'
    uint64_t ds64Data = 0;
    for (uint64_t pos = 12; pos < end;) {
        // pos counts from the stream start here, and so does walkLimit. Zero means no limit.
        if (walkLimit && pos > walkLimit) break;
        uint8_t ch[8];
        if (!f.readAt(base + pos, ch, 8)) break;
        uint64_t size = u32(ch + 4);
        const uint64_t body = base + pos + 8;
        if (rf64 && std::memcmp(ch, "ds64", 4) == 0) {
            uint8_t d[16];
            // The 64-bit data size is the second field of the chunk. It is kept because the 'data'
            // chunk that follows may carry only the 0xFFFFFFFF marker.
            if (size >= 16 && f.readAt(body, d, 16)) ds64Data = le64(d + 8);
        } else if (rf64 && std::memcmp(ch, "data", 4) == 0 && size == 0xFFFFFFFFu) {
            // The true size is needed to step over the audio and reach the tag chunks behind it.
            size = ds64Data;
        }
        if (std::memcmp(ch, "id3 ", 4) == 0 || std::memcmp(ch, "ID3 ", 4) == 0) {
            uint8_t h[10];
            // The tag's own size plus its 10-byte header has to fit in the chunk. Only that many
            // bytes are copied, so padding at the end of the chunk is left out.
            if (!f.hasTag(1) && size >= 10 && f.readAt(body, h, 10) && std::memcmp(h, "ID3", 3) == 0 &&
                static_cast<uint64_t>(syncsafe(h + 6)) + 10 <= size) {
                f.storeTag(1, readBlock(f, body, syncsafe(h + 6) + 10));
            }
        } else if (riff && std::memcmp(ch, "LIST", 4) == 0 && size >= 4 && !f.hasTag(256)) {
            std::vector<char> list = readBlock(f, body, size);
            if (list.size() >= 4 && std::memcmp(list.data(), "INFO", 4) == 0) {
                TextList out;
                // Each entry is a 4-byte id, a 4-byte length and the text. An IART entry of length
                // 5 holding Abba and a NUL becomes IART=Abba, and p moves by 8 + 5 + 1 = 14.
                for (size_t p = 4; p + 8 <= list.size();) {
                    const auto* s = reinterpret_cast<const uint8_t*>(list.data() + p);
                    const uint32_t n = le32(s + 4);
                    // The loop condition guarantees p + 8 <= list.size(), so the subtraction can't
                    // wrap. A length beyond the list ends the parsing but keeps the entries
                    // already added.
                    if (n > list.size() - p - 8) break;
                    const char* text = list.data() + p + 8;
                    // strnlen drops the terminator and anything after it, and copes with text that
                    // has no terminator.
                    out.add(std::string(list.data() + p, 4) + "=" + std::string(text, strnlen(text, n)));
                    p += 8 + static_cast<size_t>(n) + (n & 1);
                }
                if (!out.empty()) f.storeTag(256, out.finish());
            }
        } else if (riff && std::memcmp(ch, "bext", 4) == 0 && !f.hasTag(257)) {
            // The block is zero-filled to at least 603 bytes and always gets at least one zero
            // after the chunk's data, so a short chunk still yields the minimum length.
            f.storeTag(257, readBlock(f, body, size, std::max<size_t>(603, size + 1)));
        } else if (riff && std::memcmp(ch, "cart", 4) == 0 && !f.hasTag(258)) {
            // Same padding as for 'bext', with a minimum of 2049 bytes.
            f.storeTag(258, readBlock(f, body, size, std::max<size_t>(2049, size + 1)));
        } else if (riff && std::memcmp(ch, "DISP", 4) == 0 && size >= 4 && !f.hasTag(259)) {
            std::vector<char> d = readBlock(f, body, size);
            // The first word is the type of the content. Type 1 is kept as text, without that word
            // and with a NUL added; other types leave the slot free for a later DISP chunk.
            if (d.size() >= 4 && le32(reinterpret_cast<const uint8_t*>(d.data())) == 1) {
                std::vector<char> text(d.begin() + 4, d.end());
                text.push_back(0);
                f.storeTag(259, std::move(text));
            }
        } else if (riff && std::memcmp(ch, "cue ", 4) == 0 && size >= 4 && !f.hasTag(260)) {
            std::vector<char> c = readBlock(f, body, size);
            // The chunk is a count followed by 24-byte records, so 2 records need 4 + 48 = 52
            // bytes. The 64-bit factor keeps a huge count from wrapping round and passing the
            // test.
            if (c.size() >= 4 && 4 + 24ull * le32(reinterpret_cast<const uint8_t*>(c.data())) <= size)
                f.storeTag(260, std::move(c));
        } else if (riff && std::memcmp(ch, "smpl", 4) == 0 && size >= 36 && !f.hasTag(261)) {
            std::vector<char> s = readBlock(f, body, size);
            const auto* p = reinterpret_cast<const uint8_t*>(s.data());
            // The fixed part is 36 bytes, followed by 24 bytes per loop and the extra data whose
            // length is at offset 32. One loop without extra data needs 60 bytes. The size test
            // comes first because s is empty after a failed read.
            if (s.size() >= 36 && 36 + 24ull * le32(p + 28) + le32(p + 32) <= size) f.storeTag(261, std::move(s));
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte. A chunk of size
        // 5 takes 8 + 5 + 1 = 14 bytes.
        const uint64_t next = pos + 8 + size + (size & 1);
        // A 64-bit size from 'ds64' can wrap the sum. Stopping here keeps the walk moving forward
        // and therefore finite.
        if (next <= pos) break;
        pos = next;
    }
}

// iTunes-style item names by atom type (0xA9 is the copyright sign).
const char* mp4ItemName(const uint8_t* type) {
    // Some literals are split after \xA9 because a following a, c, d or A would be read as another
    // hex digit of the escape.
    static const struct {
        const char* atom;
        const char* name;
    } kNames[] = {
        {"\xA9nam", "Title"}, {"\xA9" "ART", "Artist"}, {"\xA9wrt", "Writer"}, {"\xA9" "alb", "Album"},
        {"\xA9" "day", "Date"}, {"\xA9too", "Tool"}, {"\xA9" "cmt", "Comment"}, {"\xA9gen", "Genre"},
        {"trkn", "Track"}, {"disk", "Disc"}, {"gnre", "Genre"}, {"tmpo", "Tempo"},
        {"cprt", "Copyright"}, {"aART", "AlbumArtist"}, {"desc", "Description"}, {"keyw", "Keywords"},
        {"catg", "Category"}, {"\xA9grp", "Grouping"}, {"\xA9lyr", "Lyrics"}, {"rtng", "Advisory"},
    };
    // Compares exactly 4 bytes, as atom types have no terminator.
    for (const auto& n : kNames)
        if (std::memcmp(type, n.atom, 4) == 0) return n.name;
    return nullptr;
}

// One 'ilst' item, read whole: its name and the value of its first 'data' atom.
void addMp4Item(const std::vector<uint8_t>& item, TextList& out) {
    // The item starts with its 4-byte size and 4-byte type, so it must hold at least 8 bytes.
    // readItems() checks that before calling.
    const uint8_t* type = item.data() + 4;
    const bool freeform = std::memcmp(type, "----", 4) == 0;
    // A freeform '----' item gets its name from its 'name' atom, read in the loop below.
    std::string name = freeform ? std::string() : std::string(mp4ItemName(type) ? mp4ItemName(type) : "");
    if (!freeform && name.empty()) return;
    for (size_t p = 8; p + 8 <= item.size();) {
        const uint32_t size = be32(item.data() + p);
        // Keeps each child atom inside the item. A size below 8 would not even cover the atom's
        // own header.
        if (size < 8 || size > item.size() - p) return;
        const uint8_t* atom = item.data() + p;
        // The text starts after 8 header bytes and 4 bytes of version and flags, so names of 1 to
        // 116 bytes are accepted. A longer one leaves name empty, and the item is dropped when its
        // 'data' atom comes.
        if (freeform && std::memcmp(atom + 4, "name", 4) == 0 && size >= 13 && size <= 128) {
            name.assign(reinterpret_cast<const char*>(atom + 12), size - 12);
        } else if (std::memcmp(atom + 4, "data", 4) == 0) {
            // The value starts at offset 16, so 17 is the smallest atom with a value byte. A
            // freeform item also needs its name before the data.
            if (size < 17 || name.empty()) return;
            // The top byte is masked off and the low 24 bits give the type, where 1 marks text.
            const uint32_t dataType = be32(atom + 8) & 0xFFFFFFu;
            const uint8_t* v = atom + 16;
            const uint32_t n = size - 16;
            if (dataType == 1) {
                out.add(name + "=" + std::string(reinterpret_cast<const char*>(v), n));
            } else if (freeform) {
                return;
            } else if (std::memcmp(type, "trkn", 4) == 0 || std::memcmp(type, "disk", 4) == 0) {
                // The number is read from v[3] and the total from v[5], which takes 6 bytes. The
                // value 00 00 00 03 00 0C becomes 3/12, and a total of 0 is left out.
                if (n < 6) return;
                char text[32];
                if (v[5]) std::snprintf(text, sizeof text, "%u/%u", v[3], v[5]);
                else std::snprintf(text, sizeof text, "%u", v[3]);
                out.add(name + "=" + text);
            } else if (n <= 4) {
                uint32_t value = 0;
                // Big-endian integer of up to 4 bytes: 00 78 gives 120. Longer values that aren't
                // text add nothing.
                for (uint32_t i = 0; i < n; ++i) value = value << 8 | v[i];
                out.add(name + "=" + std::to_string(value));
            }
            // Further 'data' atoms of the same item are ignored.
            return;
        }
        p += size;
    }
}

// State of one pass over the boxes. walk() calls itself for nested boxes and readItems() gathers
// the tags. The offsets in here are absolute, walkLimit included.
struct Mp4Walk {
    SourceFile& f;
    uint64_t walkLimit;
    // Absolute end of the movie box, or 0 when none was met.
    uint64_t moovEnd = 0;
    bool moovSeen = false;
    // Ends the walk at all levels of the recursion at once.
    bool stop = false;
    TextList items;

    // Walks the boxes of [pos, end); descends into the boxes that lead to the items.
    void walk(uint64_t pos, uint64_t end, int depth) {
        while (!stop && pos + 8 <= end) {
            // The limit applies to top-level boxes until the movie box turns up. Once it is found,
            // its contents are read in full.
            if (depth == 0 && walkLimit && !moovSeen && pos > walkLimit) {
                stop = true;
                return;
            }
            uint8_t h[8];
            if (!f.readAt(pos, h, 8)) {
                stop = true;
                return;
            }
            const uint64_t size = be32(h);
            // Such a size can't step past the box's own header, and a size of 0 would repeat the
            // same box for ever.
            if (size < 8) {
                stop = true;
                return;
            }
            // A box can't reach beyond its parent, so the recursion stays within the parent's
            // bytes whatever size the child claims.
            const uint64_t boxEnd = std::min(end, pos + size);
            const uint8_t* type = h + 4;
            if (std::memcmp(type, "moov", 4) == 0 && depth < 4) {
                moovSeen = true;
                moovEnd = boxEnd;
                walk(pos + 8, boxEnd, depth + 1);
                stop = true;  // nothing after the movie box is looked at
            } else if (std::memcmp(type, "udta", 4) == 0 && depth < 4) {
                walk(pos + 8, boxEnd, depth + 1);
            } else if (std::memcmp(type, "meta", 4) == 0 && depth < 4) {
                // 'meta' has 4 bytes of version and flags between its header and its first child,
                // hence 12 instead of 8.
                walk(pos + 12, boxEnd, depth + 1);
            } else if (std::memcmp(type, "ilst", 4) == 0) {
                readItems(pos + 8, boxEnd);
                stop = true;
            }
            pos += size;
        }
    }

    void readItems(uint64_t pos, uint64_t end) {
        while (pos + 8 <= end) {
            uint8_t h[8];
            if (!f.readAt(pos, h, 8)) return;
            const uint64_t size = be32(h);
            // An item that runs past the list ends the reading; the items gathered so far stay.
            // The loop condition keeps end - pos from wrapping.
            if (size < 8 || size > end - pos) return;
            // Items without a known name, such as cover art, are stepped over by their size and
            // their contents are not read.
            if ((std::memcmp(h + 4, "----", 4) == 0 || mp4ItemName(h + 4)) && size <= kMaxBlock) {
                std::vector<uint8_t> item(size);
                if (!f.readAt(pos, item.data(), static_cast<uint32_t>(size))) return;
                addMp4Item(item, items);
            }
            pos += size;
        }
    }
};

// APE v2 items between the tag's start and its footer.
void addApeItems(SourceFile& f, const std::vector<uint8_t>& b, uint32_t count, uint32_t& binaryItems) {
    TextList text;
    size_t p = 0;
    // Needs the 8 bytes of size and flags plus at least one byte of key.
    for (uint32_t i = 0; i < count && p + 8 < b.size(); ++i) {
        const uint32_t valueSize = le32(&b[p]);
        const uint32_t flags = le32(&b[p + 4]);
        const auto* key = reinterpret_cast<const char*>(&b[p + 8]);
        // Bounded by the rest of the buffer, as a damaged key may lack its terminator.
        const size_t keyLen = strnlen(key, b.size() - p - 8);
        const size_t value = p + 8 + keyLen + 1;
        // With no terminator found, keyLen covers the whole rest and value lands at b.size() + 1,
        // so the first test catches it. It also has to come first to keep the subtraction from
        // wrapping.
        if (value > b.size() || valueSize > b.size() - value) break;
        // Advance before the skips below, so that continue goes on to the next item.
        p = value + valueSize;
        if (keyLen == 0 || valueSize == 0) continue;
        // Bits 1 and 2 of the flags give the kind: flags of 0 mean text and flags of 2 mean
        // binary.
        const uint32_t kind = (flags >> 1) & 3;
        if (kind == 0) {
            // A text value may hold several strings parted by NULs. They are joined with a slash
            // because a NUL would end the entry in the list.
            std::string v(reinterpret_cast<const char*>(&b[value]), valueSize);
            for (char& c : v)
                if (c == 0) c = '/';
            text.add(std::string(key, keyLen) + "=" + v);
        } else if (kind == 1 && binaryItems < kMaxApeBinaryItems) {
            // the item's block: the record, then the copy of key and value it points into
            std::vector<char> block(sizeof(TONAL_TagBinary) + keyLen + 1 + valueSize);
            char* copy = block.data() + sizeof(TONAL_TagBinary);
            std::memcpy(copy, key, keyLen + 1);
            std::memcpy(copy + keyLen + 1, &b[value], valueSize);
            // The record points into the block's own heap memory. Moving the vector keeps that
            // memory, but copying it would leave the pointers aimed at the old block.
            TONAL_TagBinary rec{copy, copy + keyLen + 1, valueSize};
            std::memcpy(block.data(), &rec, sizeof rec);
            // Binary items get consecutive types from 0x1000 on, one for each item.
            f.storeTag(0x1000 + binaryItems++, std::move(block));
        }
    }
    if (!text.empty()) f.storeTag(6, text.finish());
}

}  // namespace

// Takes an absolute offset while seek() counts from start_. It moves the shared read position and
// treats a short read as a failure.
bool SourceFile::readAt(uint64_t abs, void* buffer, uint32_t length) {
    if (abs < start_ || !seek(abs - start_)) return false;
    return read(buffer, length) == length;
}

// Type 1 is kept in id3v2_ and all other types in the map, so both places have to be considered.
bool SourceFile::hasTag(uint32_t type) const {
    std::lock_guard lk(tagMutex_);
    return type == 1 ? !id3v2_.empty() : tagBlocks_.count(type) != 0;
}

// The first block of a type wins. Returns false for an empty block or a type that is already
// there, so the order of the scans decides which source is used.
bool SourceFile::storeTag(uint32_t type, std::vector<char> block) {
    if (block.empty()) return false;
    std::lock_guard lk(tagMutex_);
    if (type == 1) {
        if (!id3v2_.empty()) return false;
        id3v2_.assign(block.begin(), block.end());
        return true;
    }
    return tagBlocks_.emplace(type, std::move(block)).second;
}

// Moves the other file's blocks here and leaves it without any. Types this file already has are
// kept and the other's version is dropped.
void SourceFile::adoptTags(SourceFile& other) {
    std::map<uint32_t, std::vector<char>> blocks;
    std::vector<uint8_t> id3;
    {
        // The blocks are swapped out under the other file's lock, and storeTag() takes this file's
        // lock afterwards. The two locks are not held together, so two files adopting from each
        // other can't deadlock.
        std::lock_guard lk(other.tagMutex_);
        blocks.swap(other.tagBlocks_);
        id3.swap(other.id3v2_);
    }
    if (!id3.empty()) storeTag(1, std::vector<char>(id3.begin(), id3.end()));
    for (auto& [type, block] : blocks) storeTag(type, std::move(block));
}

// Returns a pointer into the stored block, or null when there is none. Blocks are not replaced
// once stored and map nodes don't move, so adding other tags leaves the pointer valid.
const char* SourceFile::tags(uint32_t type) {
    std::lock_guard lk(tagMutex_);
    if (type == 1) return id3v2_.empty() ? nullptr : reinterpret_cast<const char*>(id3v2_.data());
    // This type asks for the stream's own bytes, which exist only when the source lies in memory.
    if (type == 0xFFFFFFFFu) {
        const uint8_t* m = src_->memory();
        return m ? reinterpret_cast<const char*>(m + start_) : nullptr;
    }
    auto it = tagBlocks_.find(type);
    return it == tagBlocks_.end() ? nullptr : it->second.data();
}

// The container comes before the trailing tags, so an ID3v2 tag in a RIFF chunk wins over one with
// a footer at the end of the file. The scans move the read position, hence the final seek.
void SourceFile::scanTags() {
    skipLeadingTags();
    scanContainerTags();
    scanTrailingTags();
    seek(0);
}

void SourceFile::scanContainerTags(uint64_t walkLimit, bool downloading) {
    uint8_t h[12];
    if (!readAt(start_, h, 12)) return;
    if (((std::memcmp(h, "RIFF", 4) == 0 || std::memcmp(h, "RF64", 4) == 0) && std::memcmp(h + 8, "WAVE", 4) == 0) ||
        (std::memcmp(h, "FORM", 4) == 0 && (std::memcmp(h + 8, "AIFF", 4) == 0 || std::memcmp(h + 8, "AIFC", 4) == 0))) {
        walkRiffTags(*this, h, walkLimit);
    } else if (std::memcmp(h + 4, "ftyp", 4) == 0 && !hasTag(7)) {
        const uint32_t first = be32(h);
        if (first < 8) return;
        // The walker compares absolute offsets, so the limit is shifted by start_. Zero has to
        // stay zero, as it means no limit.
        Mp4Walk w{*this, walkLimit ? start_ + walkLimit : 0};
        w.walk(start_ + first, UINT64_MAX, 0);
        moovEnd_ = w.moovEnd;
        if (!w.items.empty()) storeTag(7, w.items.finish());
        // No movie box was reached within the limit, so the download is marked as one that can't
        // be played while it arrives.
        if (!w.moovSeen && walkLimit && downloading) mp4Unstreamable_ = true;
    }
}

void SourceFile::scanTrailingTags() {
    // e is the end of what is still unexamined. Each tag found moves it back, so the next check
    // looks directly in front of that tag.
    uint64_t e = length_;
    if (endLimit_ && (e == 0 || endLimit_ < e)) e = endLimit_;
    if (e <= start_) return;
    const uint64_t end = e;
    // Bytes left between the stream start and e. Every size read from a tag is checked against
    // this before it is subtracted from e.
    auto room = [&] { return e - start_; };

    // ID3v1, and a Lyrics3 v2 block just before it
    if (room() >= 128) {
        // Room for the 15 bytes that end a Lyrics3 block (6 digits and LYRICS200) and the 128
        // bytes of ID3v1. With fewer than 143 bytes left, only the last 128 are read, still to
        // offset 15, so the ID3v1 tag sits at the same place.
        uint8_t t[143] = {};
        const uint32_t have = room() >= 143 ? 143 : 128;
        if (readAt(e - have, t + 143 - have, have) && std::memcmp(t + 15, "TAG", 3) == 0) {
            storeTag(0, std::vector<char>(t + 15, t + 143));
            e -= 128;
            bool digits = have == 143;
            for (int i = 0; i < 6 && digits; ++i) digits = t[i] >= '0' && t[i] <= '9';
            if (digits && std::memcmp(t + 6, "LYRICS200", 9) == 0) {
                // The digits don't count themselves or the 9-byte marker, so 000100 means a block
                // of 115 bytes. The digit check above keeps stoull from throwing.
                const uint64_t block = std::stoull(std::string(reinterpret_cast<const char*>(t), 6)) + 15;
                std::vector<char> b = block <= room() ? readBlock(*this, e - block, block) : std::vector<char>();
                // The block must at least hold its 11-byte start marker and the 15 bytes at its
                // end.
                if (b.size() >= 11 + 15 && std::memcmp(b.data(), "LYRICSBEGIN", 11) == 0) {
                    b.push_back(0);
                    storeTag(10, std::move(b));
                    e -= block;
                }
            }
        }
    }
    // an ID3v2 tag with a footer
    if (room() >= 20) {
        uint8_t ft[10];
        // Size bytes with the top bit set are not valid syncsafe values, so such a footer is not
        // taken as a tag.
        if (readAt(e - 10, ft, 10) && std::memcmp(ft, "3DI", 3) == 0 && !((ft[6] | ft[7] | ft[8] | ft[9]) & 0x80)) {
            const uint64_t size = syncsafe(ft + 6);
            uint8_t hd[10];
            // the header must agree with the footer: readers of the block trust its size
            if (size + 20 <= room() && readAt(e - size - 20, hd, 10) && std::memcmp(hd, "ID3", 3) == 0 &&
                !((hd[6] | hd[7] | hd[8] | hd[9]) & 0x80) && syncsafe(hd + 6) == size) {
                // The copy holds header and body but not the footer. For a size of 100 the tag
                // starts at e - 120, 110 bytes are stored and e moves back by 120. It moves even
                // if another ID3v2 tag is already stored, so that an APE tag in front is still
                // found.
                if (!hasTag(1)) storeTag(1, readBlock(*this, e - size - 20, size + 10));
                e -= size + 20;
            }
        }
    }
    // APE v2
    if (room() >= 32) {
        uint8_t ft[32];
        // Only version 2000 footers with bits 3 to 28 of the flags clear are accepted.
        if (readAt(e - 32, ft, 32) && std::memcmp(ft, "APETAGEX", 8) == 0 && le32(ft + 8) == 2000 &&
            (le32(ft + 20) & 0x1FFFFFF8u) == 0) {
            const uint64_t size = le32(ft + 12);
            const uint32_t count = le32(ft + 16);
            // The size covers the items and this footer but not the optional header, which bit 31
            // announces. With a size of 232 and a header, the tag takes 264 bytes, and its 200
            // bytes of items start at e - 232.
            const uint64_t whole = size + (le32(ft + 20) & 0x80000000u ? 32 : 0);
            if (size >= 32 && whole <= room()) {
                // A tag without items or with too many bytes is not parsed, but it is still cut
                // from the end below.
                if (count && size - 32 <= kMaxBlock) {
                    std::vector<uint8_t> items(size - 32);
                    if (readAt(e - size, items.data(), static_cast<uint32_t>(items.size())))
                        addApeItems(*this, items, count, apeBinaryItems_);
                }
                e -= whole;
            }
        }
    }
    // Records where the trailing tags begin. A later scan starts from this limit instead of the
    // file length.
    if (e != end) endLimit_ = e;
}

}  // namespace tonal
