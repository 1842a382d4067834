/*
 * Pulls packets, track facts, cues and tags out of a Matroska or WebM byte stream. Descriptor
 * tables tell parse() which elements to store in a tree of records; open() runs it up to the first
 * cluster, and from there readPacket() walks clusters and blocks itself. Reading goes through one
 * position and one peeked element header, and that header must be consumed before its body is
 * read. Cues and tags that lie elsewhere are parsed on demand by loadLevel(), which then puts the
 * read state back. A plain end of data between elements is kept apart from an error inside one.
 */
#include "AudioLibrary/webm/MatroskaDemuxer.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tonal::webm {

// Element types and descriptor flags of the table.
enum : uint8_t { kEbmlMaster = 1, kEbmlUnsigned = 2, kEbmlFloat = 3, kEbmlString = 4, kEbmlBinary = 5 };
// Repeats gives each occurrence a record of its own, Suspend makes parse() stop with the header
// still peeked, and Offset records where the element's data begins.
enum : uint8_t { kEbmlRepeats = 1, kEbmlSuspend = 2, kEbmlOffset = 4 };

// One row of the grammar. A leaf has no children and its type decides how readLeaf() decodes the
// body; a master points to the rows allowed inside it.
struct EbmlDesc {
    uint32_t id;
    uint8_t type;
    uint8_t flags;
    const EbmlDesc* children;
    size_t childCount;
};

// One open master on the parse stack: the rows that may occur in it, the record that its children
// go into and the offset at which it ends.
struct EbmlParseLevel {
    const EbmlDesc* list;
    size_t count;
    EbmlRecord* rec;
    int64_t end;  // -1 unknown size
};

namespace {

// These limits bound what a size field taken from the file can make the demuxer allocate or walk
// through.
constexpr uint64_t kMkvMaxString = 0x100000;
constexpr uint64_t kMkvMaxBinary = 0x1000000;
constexpr uint64_t kMkvMaxBlock = 0x40000000;
constexpr uint64_t kMkvMaxAddition = 0xFFFFFFF;
constexpr size_t kMkvSkipPiece = 8192;

// Taking the children as an array reference lets the compiler count them, so the count cannot
// drift from the table.
template <size_t N>
constexpr EbmlDesc mkvMaster(uint32_t id, uint8_t flags, const EbmlDesc (&children)[N]) {
    return {id, kEbmlMaster, flags, children, N};
}
constexpr EbmlDesc mkvLeaf(uint32_t id, uint8_t type) { return {id, type, 0, nullptr, 0}; }

constexpr EbmlDesc kMkvEbmlChildren[] = {
    mkvLeaf(0x4286, kEbmlUnsigned), mkvLeaf(0x42F7, kEbmlUnsigned), mkvLeaf(0x42F2, kEbmlUnsigned),
    mkvLeaf(0x42F3, kEbmlUnsigned), mkvLeaf(0x4282, kEbmlString),   mkvLeaf(0x4287, kEbmlUnsigned),
    mkvLeaf(0x4285, kEbmlUnsigned),
};
// The target's id is stored as binary because it is itself an element id; seekEntryFor() turns the
// bytes into a number.
constexpr EbmlDesc kMkvSeekChildren[] = {mkvLeaf(0x53AB, kEbmlBinary), mkvLeaf(0x53AC, kEbmlUnsigned)};
constexpr EbmlDesc kMkvSeekHeadChildren[] = {mkvMaster(0x4DBB, kEbmlRepeats, kMkvSeekChildren)};
constexpr EbmlDesc kMkvInfoChildren[] = {mkvLeaf(0x2AD7B1, kEbmlUnsigned), mkvLeaf(0x4489, kEbmlFloat)};
constexpr EbmlDesc kMkvVideoChildren[] = {
    mkvLeaf(0x53B8, kEbmlUnsigned), mkvLeaf(0x53C0, kEbmlUnsigned), mkvLeaf(0xB0, kEbmlUnsigned),
    mkvLeaf(0xBA, kEbmlUnsigned),   mkvLeaf(0x54AA, kEbmlUnsigned), mkvLeaf(0x54BB, kEbmlUnsigned),
    mkvLeaf(0x54CC, kEbmlUnsigned), mkvLeaf(0x54DD, kEbmlUnsigned), mkvLeaf(0x54B0, kEbmlUnsigned),
    mkvLeaf(0x54BA, kEbmlUnsigned),
};
constexpr EbmlDesc kMkvAudioChildren[] = {mkvLeaf(0xB5, kEbmlFloat), mkvLeaf(0x9F, kEbmlUnsigned),
                                          mkvLeaf(0x6264, kEbmlUnsigned)};
constexpr EbmlDesc kMkvAesChildren[] = {mkvLeaf(0x47E8, kEbmlUnsigned)};
constexpr EbmlDesc kMkvEncryptionChildren[] = {mkvLeaf(0x47E1, kEbmlUnsigned), mkvLeaf(0x47E2, kEbmlBinary),
                                               mkvMaster(0x47E7, kEbmlRepeats, kMkvAesChildren)};
constexpr EbmlDesc kMkvEncodingChildren[] = {mkvLeaf(0x5033, kEbmlUnsigned),
                                             mkvMaster(0x5035, kEbmlRepeats, kMkvEncryptionChildren)};
constexpr EbmlDesc kMkvEncodingsChildren[] = {mkvMaster(0x6240, kEbmlRepeats, kMkvEncodingChildren)};
constexpr EbmlDesc kMkvTrackChildren[] = {
    mkvLeaf(0xD7, kEbmlUnsigned),     mkvLeaf(0x73C5, kEbmlUnsigned),   mkvLeaf(0x83, kEbmlUnsigned),
    mkvLeaf(0xB9, kEbmlUnsigned),     mkvLeaf(0x88, kEbmlUnsigned),     mkvLeaf(0x9C, kEbmlUnsigned),
    mkvLeaf(0x23314F, kEbmlFloat),    mkvLeaf(0x22B59C, kEbmlString),   mkvLeaf(0x86, kEbmlString),
    mkvLeaf(0x63A2, kEbmlBinary),     mkvLeaf(0x56AA, kEbmlUnsigned),   mkvLeaf(0x56BB, kEbmlUnsigned),
    mkvLeaf(0x23E383, kEbmlUnsigned), mkvMaster(0xE0, 0, kMkvVideoChildren), mkvMaster(0xE1, 0, kMkvAudioChildren),
    mkvMaster(0x6D80, 0, kMkvEncodingsChildren),
};
// Each track entry must repeat, since open() collects them all into tracks_. A shared record would
// merge the tracks, with the first value of each field winning.
constexpr EbmlDesc kMkvTracksChildren[] = {mkvMaster(0xAE, kEbmlRepeats, kMkvTrackChildren)};
constexpr EbmlDesc kMkvCuePosChildren[] = {mkvLeaf(0xF7, kEbmlUnsigned), mkvLeaf(0xF1, kEbmlUnsigned),
                                           mkvLeaf(0x5378, kEbmlUnsigned)};
constexpr EbmlDesc kMkvCuePointChildren[] = {mkvLeaf(0xB3, kEbmlUnsigned),
                                             mkvMaster(0xB7, kEbmlRepeats, kMkvCuePosChildren)};
constexpr EbmlDesc kMkvCuesChildren[] = {mkvMaster(0xBB, kEbmlRepeats, kMkvCuePointChildren)};
constexpr EbmlDesc kMkvTargetsChildren[] = {mkvLeaf(0x68CA, kEbmlUnsigned), mkvLeaf(0x63C5, kEbmlUnsigned)};
constexpr EbmlDesc kMkvSimpleTagChildren[] = {mkvLeaf(0x45A3, kEbmlString), mkvLeaf(0x4487, kEbmlString)};
constexpr EbmlDesc kMkvTagChildren[] = {mkvMaster(0x63C0, kEbmlRepeats, kMkvTargetsChildren),
                                        mkvMaster(0x67C8, kEbmlRepeats, kMkvSimpleTagChildren)};
constexpr EbmlDesc kMkvTagsChildren[] = {mkvMaster(0x7373, kEbmlRepeats, kMkvTagChildren)};
// The cluster row has no children and only suspends, which is how header parsing ends where the
// packets begin. An element without a row in these tables is skipped.
constexpr EbmlDesc kMkvSegmentChildren[] = {
    mkvMaster(0x114D9B74, kEbmlRepeats, kMkvSeekHeadChildren),
    mkvMaster(0x1549A966, 0, kMkvInfoChildren),
    {kIdCluster, kEbmlMaster, kEbmlSuspend, nullptr, 0},
    mkvMaster(0x1654AE6B, 0, kMkvTracksChildren),
    mkvMaster(kIdCues, 0, kMkvCuesChildren),
    mkvMaster(kIdTags, 0, kMkvTagsChildren),
};
// The segment must stay second, because mkvSegmentDesc() takes it by position.
constexpr EbmlDesc kMkvTopLevel[] = {mkvMaster(kIdEbml, 0, kMkvEbmlChildren),
                                     mkvMaster(kIdSegment, kEbmlOffset, kMkvSegmentChildren)};

const EbmlDesc* mkvFindDesc(const EbmlDesc* list, size_t count, uint32_t id) {
    for (size_t i = 0; i < count; ++i)
        if (list[i].id == id) return &list[i];
    return nullptr;
}

const EbmlDesc& mkvSegmentDesc() { return kMkvTopLevel[1]; }
// The result of the search is dereferenced unchecked, so the id must have a row in the segment
// table. loadLevel() is called with the ids of the cues and the tags, which do.
const EbmlDesc& mkvSegmentChild(uint32_t id) {
    return *mkvFindDesc(kMkvSegmentChildren, std::size(kMkvSegmentChildren), id);
}

// A non-repeating master's record is shared by all its occurrences; a repeating one gets a new
// record each time.
EbmlRecord* mkvChildRecord(EbmlRecord& parent, const EbmlDesc& d) {
    if (!(d.flags & kEbmlRepeats))
        for (auto& [id, rec] : parent.masters)
            if (id == d.id) return rec.get();
    // Records are held by pointer, so their addresses survive growth of the list. The parse stack,
    // segment_ and tracks_ all keep such addresses.
    parent.masters.emplace_back(d.id, std::make_unique<EbmlRecord>());
    return parent.masters.back().second.get();
}

// More than 8 bytes would push the first ones out at the top; the callers pass 8 at most.
uint64_t mkvBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// A size-style integer from a buffer (the marker bit dropped); 0 bytes used on an error.
size_t mkvBufferVint(const uint8_t* p, size_t avail, uint64_t& value) {
    // The position of the first set bit gives the length: 0x81 is one byte with value 1, while
    // 0x40 0x02 is two bytes with value 2. A zero first byte has no marker and must be refused
    // before the loop looks for one.
    if (avail == 0 || p[0] == 0) return 0;
    size_t len = 1;
    while (!(p[0] & (0x80 >> (len - 1)))) ++len;
    if (len > avail) return 0;
    value = p[0] & (0xFF >> len);
    for (size_t i = 1; i < len; ++i) value = (value << 8) | p[i];
    return len;
}

// `count` Xiph-laced sizes (each a run of bytes summed while they are 255) from p[at..n);
// false when a size runs past the end.
bool mkvXiphSizes(const uint8_t* p, size_t n, size_t& at, size_t count, std::vector<size_t>& sizes) {
    // The bytes 255, 255, 10 make one size of 520. On return the offset stands on the first byte
    // after the sizes, where the caller goes on reading.
    for (size_t k = 0; k < count; ++k) {
        size_t s = 0;
        for (;;) {
            if (at >= n) return false;
            const uint8_t b = p[at++];
            s += b;
            if (b != 255) break;
        }
        sizes.push_back(s);
    }
    return true;
}

bool mkvMulFits(uint64_t a, uint64_t b, uint64_t& out) {
    // The test divides instead of multiplying, so it cannot overflow itself; a zero factor is let
    // through before it could become the divisor.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
    out = a * b;
    return true;
}

}  // namespace

// --- records ---------------------------------------------------------------------------------

const EbmlRecord::Leaf* EbmlRecord::leaf(uint32_t id) const {
    // The pointer goes into a vector, so it holds only until another leaf is added to this record.
    for (const Leaf& l : leaves)
        if (l.id == id) return &l;
    return nullptr;
}
std::optional<uint64_t> EbmlRecord::uint(uint32_t id) const {
    const Leaf* l = leaf(id);
    // readLeaf() fills the one field that suits the element's type, so this getter is meant for
    // ids that the tables list as unsigned. An absent element gives no value, which lets callers
    // choose their own default.
    return l ? std::optional<uint64_t>(l->u) : std::nullopt;
}
std::optional<double> EbmlRecord::real(uint32_t id) const {
    const Leaf* l = leaf(id);
    return l ? std::optional<double>(l->f) : std::nullopt;
}
const std::string* EbmlRecord::bytes(uint32_t id) const {
    const Leaf* l = leaf(id);
    return l ? &l->bytes : nullptr;
}
const EbmlRecord* EbmlRecord::master(uint32_t id) const {
    // For a repeating master this is the first occurrence; all() returns every one in file order.
    for (const auto& [mid, rec] : masters)
        if (mid == id) return rec.get();
    return nullptr;
}
std::vector<const EbmlRecord*> EbmlRecord::all(uint32_t id) const {
    std::vector<const EbmlRecord*> out;
    for (const auto& [mid, rec] : masters)
        if (mid == id) out.push_back(rec.get());
    return out;
}

// --- memory I/O ------------------------------------------------------------------------------

int MemoryIo::read(void* buffer, size_t length) {
    // seek() keeps the position within the size, so the subtraction cannot wrap. A read that does
    // not fit copies nothing and still moves to the end.
    if (length > size_ - pos_) {
        pos_ = size_;
        return kIoEnd;
    }
    // A zero length skips the copy, which may not be given a null pointer even for no bytes.
    if (length) std::memcpy(buffer, data_ + pos_, length);
    pos_ += length;
    return kIoDone;
}

int MemoryIo::seek(int64_t offset, int whence) {
    int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(pos_) : static_cast<int64_t>(size_);
    int64_t to = base + offset;
    // Standing exactly at the end is allowed; a later read of one byte or more then reports the
    // end.
    if (to < 0 || to > static_cast<int64_t>(size_)) return -1;
    pos_ = static_cast<size_t>(to);
    return 0;
}

// --- low-level reading -----------------------------------------------------------------------

int MatroskaDemuxer::readRaw(void* buffer, size_t length) {
    int r = io_.read(buffer, length);
    // The position advances only when the whole read succeeded.
    if (r == kIoDone) pos_ += static_cast<int64_t>(length);
    return r;
}

int MatroskaDemuxer::skipBytes(uint64_t n) {
    uint8_t scratch[kMkvSkipPiece];
    while (n > 0) {
        // Skipping reads and discards in pieces of up to 8192 bytes, so moving forward asks no
        // seek of the source. Data that ends inside the skipped part is an error, since the
        // element promised more.
        size_t k = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
        int r = readRaw(scratch, k);
        if (r != kIoDone) return r == kIoEnd ? kIoError : r;
        n -= k;
    }
    return kIoDone;
}

int MatroskaDemuxer::readVint(uint64_t& value, int& length, bool keepMarker) {
    uint8_t first;
    int r = readRaw(&first, 1);
    // The end of data is passed on as such only here, before the first byte. Once a number has
    // begun, running out is an error.
    if (r != kIoDone) return r;
    if (first == 0) return kIoError;  // longer than 8 bytes
    int len = 1;
    while (!(first & (0x80 >> (len - 1)))) ++len;
    uint8_t rest[7];
    if (len > 1) {
        r = readRaw(rest, static_cast<size_t>(len - 1));
        if (r != kIoDone) return r == kIoEnd ? kIoError : r;
    }
    // Ids keep the marker bit and sizes drop it. A first byte of 0x1A has its marker in the fourth
    // place, so an id starting with it takes 4 bytes; a size of 0x40 0x7F is 127.
    value = keepMarker ? first : (first & (0xFFu >> len));
    for (int i = 0; i < len - 1; ++i) value = (value << 8) | rest[i];
    length = len;
    return kIoDone;
}

int MatroskaDemuxer::peek() {
    // Repeated calls return the same header until it is consumed, so a caller may look and leave
    // the element to another method.
    if (peek_.valid) return kIoDone;
    Peek p;
    p.headerOffset = pos_;
    uint64_t id = 0, size = 0;
    int idLen = 0, sizeLen = 0;
    int r = readVint(id, idLen, true);
    if (r != kIoDone) return r;
    // Four bytes is the most that fits the 32-bit id.
    if (idLen > 4) return kIoError;
    r = readVint(size, sizeLen, false);
    if (r != kIoDone) return r == kIoEnd ? kIoError : r;
    p.id = static_cast<uint32_t>(id);
    p.size = size;
    // A size whose value bits are all ones means that the size is unknown: 0xFF in one byte gives
    // 127 = 2^7 - 1, and two bytes give 16383.
    p.unknownSize = size == (uint64_t{1} << (7 * sizeLen)) - 1;
    p.valid = true;
    if (p.id == kIdCluster) {
        // The offsets are those of the cluster's header, not its body. The first one is set once
        // and stays, while the latest follows the reading.
        latestCluster_ = p.headerOffset;
        if (firstCluster_ < 0) firstCluster_ = p.headerOffset;
    }
    peek_ = p;
    return kIoDone;
}

// The bytes of the header were read by peek(), so the position is already at the start of the
// body.
void MatroskaDemuxer::consumePeek() { peek_.valid = false; }

int MatroskaDemuxer::readUnsignedBody(uint64_t size, uint64_t& value) {
    // An empty integer is refused and not taken as 0.
    if (size < 1 || size > 8) return kIoError;
    uint8_t b[8];
    int r = readRaw(b, static_cast<size_t>(size));
    if (r != kIoDone) return r == kIoEnd ? kIoError : r;
    value = mkvBigEndian(b, static_cast<size_t>(size));
    return kIoDone;
}

int MatroskaDemuxer::readSignedBody(uint64_t size, int64_t& value) {
    uint64_t u = 0;
    int r = readUnsignedBody(size, u);
    if (r != kIoDone) return r;
    // A short number whose top bit is set is filled with ones above: the two bytes 0xFFFE become
    // -2. Eight bytes need no filling, and the shift by 64 that they would cause is not allowed.
    if (size < 8 && (u >> (8 * size - 1)) & 1) u |= ~uint64_t{0} << (8 * size);
    value = static_cast<int64_t>(u);
    return kIoDone;
}

int MatroskaDemuxer::readLeaf(const EbmlDesc& d, EbmlRecord& rec) {
    const uint64_t size = peek_.size;
    if (peek_.unknownSize) return kIoError;
    consumePeek();
    if (rec.leaf(d.id)) return skipBytes(size);  // the first occurrence wins
    EbmlRecord::Leaf leaf;
    leaf.id = d.id;
    int r = kIoDone;
    switch (d.type) {
        case kEbmlUnsigned:
            r = readUnsignedBody(size, leaf.u);
            break;
        case kEbmlFloat: {
            uint64_t bits = 0;
            // Only the two IEEE sizes are accepted. The bytes are put together as an integer first
            // and then copied bit for bit, so the host's byte order does not matter.
            if (size != 4 && size != 8) return kIoError;
            r = readUnsignedBody(size, bits);
            if (r != kIoDone) break;
            if (size == 4) {
                uint32_t b32 = static_cast<uint32_t>(bits);
                float f;
                std::memcpy(&f, &b32, 4);
                leaf.f = f;
            } else {
                std::memcpy(&leaf.f, &bits, 8);
            }
            break;
        }
        case kEbmlString:
        case kEbmlBinary: {
            // A string may be empty but binary data may not; codecPrivate() relies on this when it
            // reads the first byte of its data.
            if (d.type == kEbmlString ? size > kMkvMaxString : (size < 1 || size > kMkvMaxBinary)) return kIoError;
            leaf.bytes.resize(static_cast<size_t>(size));
            r = readRaw(leaf.bytes.data(), leaf.bytes.size());
            if (r == kIoEnd) r = kIoError;
            // Text is cut at its first zero byte, so padding after a string does not spoil the
            // comparisons with names such as "webm".
            if (d.type == kEbmlString) leaf.bytes.resize(std::strlen(leaf.bytes.c_str()));
            break;
        }
        default:
            return kIoError;
    }
    if (r != kIoDone) return r;
    // The leaf is stored only after its body was read in full, so a failed read leaves no
    // half-filled value behind.
    rec.leaves.push_back(std::move(leaf));
    return kIoDone;
}

// --- the parse loop ----------------------------------------------------------------------------

int MatroskaDemuxer::parse(std::vector<EbmlParseLevel>& levels, size_t stopDepth, int64_t maxOffset,
                           ParseEnd& end) {
    for (;;) {
        // With a header peeked, the position is already past it, so limits are compared with where
        // the header began.
        const int64_t here = peek_.valid ? peek_.headerOffset : pos_;
        if (maxOffset >= 0 && here >= maxOffset) {
            end = ParseEnd::MaxOffset;
            return kIoDone;
        }
        // masters of known size end where their size says
        while (levels.size() > 1 && levels.back().end >= 0 && here >= levels.back().end) {
            // Levels count from 0 at the bottom of the stack. With a stop depth of 1 the parse
            // returns when level 1 ends and does not go on in level 0; a stop depth of 0 turns
            // this off.
            if (stopDepth > 0 && levels.size() - 1 <= stopDepth) {
                end = ParseEnd::LeftLevel;
                return kIoDone;
            }
            levels.pop_back();
        }
        int r = peek();
        if (r == kIoEnd) {
            end = ParseEnd::EndOfData;
            return kIoDone;
        }
        if (r != kIoDone) return r;
        const EbmlParseLevel& top = levels.back();
        const EbmlDesc* d = mkvFindDesc(top.list, top.count, peek_.id);
        if (!d) {
            // An element that is foreign to the current master is looked for in the outer ones,
            // from the nearest outwards. This is how a master of unknown size ends.
            size_t found = levels.size();
            for (size_t j = levels.size() - 1; j-- > 0;)
                if (mkvFindDesc(levels[j].list, levels[j].count, peek_.id)) {
                    found = j;
                    break;
                }
            if (found < levels.size()) {
                // an element of an outer level: the current master has ended
                if (stopDepth > 0 && found < stopDepth) {
                    end = ParseEnd::LeftLevel;
                    return kIoDone;
                }
                // The peeked header is kept, so the next round handles it in the level where it
                // was found.
                levels.resize(found + 1);
                continue;
            }
            // Without a size there is no telling where an unknown element ends, so it cannot be
            // skipped.
            if (peek_.unknownSize) return kIoError;
            const uint64_t size = peek_.size;
            consumePeek();
            r = skipBytes(size);
            if (r != kIoDone) return r;
            continue;
        }
        // The header is left unconsumed, so readPacket() meets the cluster as its first element.
        if (d->flags & kEbmlSuspend) {
            end = ParseEnd::Suspended;
            return kIoDone;
        }
        if (d->type != kEbmlMaster) {
            r = readLeaf(*d, *top.rec);
            if (r != kIoDone) return r;
            continue;
        }
        const bool unknown = peek_.unknownSize;
        const uint64_t size = peek_.size;
        consumePeek();
        EbmlRecord* rec = mkvChildRecord(*top.rec, *d);
        // Positions in the seek head and in the cues count from this offset.
        if (d->flags & kEbmlOffset) rec->dataOffset = pos_;
        int64_t levelEnd = -1;
        if (!unknown) {
            // Checked before the addition, which could otherwise overflow and place the end before
            // the start.
            if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - pos_)) return kIoError;
            levelEnd = pos_ + static_cast<int64_t>(size);
        }
        // Growing the stack can move its entries, so the reference to the top level must not be
        // used after this.
        levels.push_back({d->children, d->childCount, rec, levelEnd});
    }
}

// --- opening ---------------------------------------------------------------------------------

std::unique_ptr<MatroskaDemuxer> MatroskaDemuxer::open(EbmlIo& io, int64_t maxOffset) {
    std::unique_ptr<MatroskaDemuxer> m(new MatroskaDemuxer(io));
    // Offsets begin at the source's current position, so the data need not start at 0.
    m->pos_ = io.tell();
    if (m->pos_ < 0) return nullptr;
    if (m->peek() != kIoDone || m->peek_.id != kIdEbml) return nullptr;
    std::vector<EbmlParseLevel> levels{{kMkvTopLevel, std::size(kMkvTopLevel), &m->root_, -1}};
    ParseEnd end{};
    // Only reaching a cluster counts as success. Running into the end of the data or into the
    // offset limit gives no demuxer.
    if (m->parse(levels, 0, maxOffset, end) != kIoDone || end != ParseEnd::Suspended) return nullptr;
    const EbmlRecord* ebml = m->root_.master(kIdEbml);
    const EbmlRecord* seg = m->root_.master(kIdSegment);
    if (!ebml || !seg) return nullptr;
    // The version, document type and reader version are checked only when present; leaving one out
    // is accepted.
    if (auto v = ebml->uint(0x4286); v && *v != 1) return nullptr;
    if (const std::string* t = ebml->bytes(0x4282); t && *t != "webm" && *t != "matroska") return nullptr;
    if (auto v = ebml->uint(0x4285); v && *v != 1 && *v != 2) return nullptr;
    // The record belongs to root_, and write access is needed because loadLevel() adds cues and
    // tags to it later.
    m->segment_ = const_cast<EbmlRecord*>(seg);
    if (const EbmlRecord* tracks = seg->master(0x1654AE6B)) m->tracks_ = tracks->all(0xAE);
    if (m->tracks_.empty()) return nullptr;
    // restoreReadState() can thus return to the first cluster even before a packet has been read.
    m->saveState(m->saved_);
    return m;
}

bool MatroskaDemuxer::detect(const uint8_t* data, size_t size) {
    MemoryIo io(data, size);
    MatroskaDemuxer m(io);
    if (m.peek() != kIoDone || m.peek_.id != kIdEbml) return false;
    std::vector<EbmlParseLevel> levels{{kMkvTopLevel, std::size(kMkvTopLevel), &m.root_, -1}};
    ParseEnd end{};
    (void)m.parse(levels, 0, static_cast<int64_t>(size), end);  // the head may end mid-element
    // Whatever was parsed before the data ran out is enough: the header record decides, and a
    // missing document type passes.
    const EbmlRecord* ebml = m.root_.master(kIdEbml);
    if (!ebml) return false;
    const std::string* t = ebml->bytes(0x4282);
    return !t || *t == "webm" || *t == "matroska";
}

// --- tracks ----------------------------------------------------------------------------------

const EbmlRecord* MatroskaDemuxer::track(int i) const {
    return i >= 0 && i < static_cast<int>(tracks_.size()) ? tracks_[static_cast<size_t>(i)] : nullptr;
}

int MatroskaDemuxer::trackIndexOfNumber(uint64_t number) const {
    // A track without a number holds no value and so matches nothing.
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i]->uint(0xD7) == number) return static_cast<int>(i);
    return -1;
}

int MatroskaDemuxer::trackType(int i) const {
    const EbmlRecord* t = track(i);
    if (!t) return -1;
    auto type = t->uint(0x83);
    if (!type) return -1;
    // An unlisted type gives kMkvOther, while -1 is kept for a missing track or a track without a
    // type.
    return *type == 2 ? kMkvTrackAudio : *type == 1 ? kMkvTrackVideo : kMkvOther;
}

const std::string* MatroskaDemuxer::codecId(int i) const {
    const EbmlRecord* t = track(i);
    return t ? t->bytes(0x86) : nullptr;
}

int MatroskaDemuxer::codec(int i) const {
    const std::string* id = codecId(i);
    if (!id) return -1;
    if (*id == "A_VORBIS") return kMkvCodecVorbis;
    if (*id == "A_OPUS") return kMkvCodecOpus;
    // A prefix match, so that ids with a profile after the name, such as "A_AAC/MPEG4/LC", count
    // as well.
    if (id->rfind("A_AAC", 0) == 0) return kMkvCodecAac;
    return kMkvOther;
}

std::optional<uint64_t> MatroskaDemuxer::trackNumber(int i) const {
    const EbmlRecord* t = track(i);
    return t ? t->uint(0xD7) : std::nullopt;
}

std::vector<std::pair<const uint8_t*, size_t>> MatroskaDemuxer::codecPrivate(int i, bool& ok) const {
    // The pointers lead into the track's stored data and are good only while the demuxer lives. ok
    // tells an empty list that is right from one caused by damage.
    std::vector<std::pair<const uint8_t*, size_t>> items;
    ok = false;
    const EbmlRecord* t = track(i);
    const int c = codec(i);
    if (!t) return items;
    if (c != kMkvCodecVorbis && c != kMkvCodecOpus) {
        ok = true;  // other codecs keep no header packets
        return items;
    }
    const std::string* priv = t->bytes(0x63A2);
    if (!priv) return items;
    const auto* p = reinterpret_cast<const uint8_t*>(priv->data());
    const size_t n = priv->size();
    if (c == kMkvCodecOpus) {
        items.emplace_back(p, n);
        ok = true;
        return items;
    }
    // The first byte is the number of packets less one, and sizes are given for all but the last.
    // A first byte of 2 means three packets with two sizes.
    const size_t count = size_t{p[0]} + 1;
    if (count > 3) return items;
    size_t at = 1;
    std::vector<size_t> sizes;
    if (!mkvXiphSizes(p, n, at, count - 1, sizes)) return items;
    size_t used = at;
    for (size_t s : sizes) {
        // All sizes are added up before a pointer is made, and what is used stays within n, so the
        // subtraction cannot wrap.
        if (s > n - used) return items;
        used += s;
    }
    for (size_t s : sizes) {
        items.emplace_back(p + at, s);
        at += s;
    }
    // The last packet takes what is left: with 3 bytes of lacing and sizes 30 and 45 in 4078
    // bytes, it has 4000.
    items.emplace_back(p + at, n - at);
    ok = true;
    return items;
}

std::optional<MkvAudioParams> MatroskaDemuxer::audioParams(int i) const {
    if (trackType(i) != kMkvTrackAudio) return std::nullopt;
    const EbmlRecord* t = track(i);
    MkvAudioParams a;
    if (const EbmlRecord* au = t->master(0xE1)) {
        // Absent fields take these defaults, and a track without the audio master keeps those of
        // MkvAudioParams.
        a.rate = au->real(0xB5).value_or(8000.0);
        a.channels = au->uint(0x9F).value_or(1);
        a.bitDepth = au->uint(0x6264).value_or(16);
    }
    a.codecDelay = t->uint(0x56AA).value_or(0);
    a.seekPreRoll = t->uint(0x56BB).value_or(0);
    return a;
}

uint64_t MatroskaDemuxer::timestampScale() const {
    const EbmlRecord* info = segment_ ? segment_->master(0x1549A966) : nullptr;
    // The nanoseconds in one timestamp tick; without a stored value a tick is a millisecond.
    return info ? info->uint(0x2AD7B1).value_or(1000000) : 1000000;
}

std::optional<uint64_t> MatroskaDemuxer::duration() const {
    const EbmlRecord* info = segment_ ? segment_->master(0x1549A966) : nullptr;
    if (!info) return std::nullopt;
    auto d = info->real(0x4489);
    if (!d) return std::nullopt;
    const long double ns = static_cast<long double>(*d) * static_cast<long double>(timestampScale());
    // The range is checked in floating point because converting a value of 2^64 or more to an
    // integer is undefined. A duration of 5000 ticks of a millisecond becomes 5000000000 ns.
    if (!std::isfinite(ns) || ns < 0 || ns >= 18446744073709551616.0L) return std::nullopt;
    return static_cast<uint64_t>(ns);
}

int64_t MatroskaDemuxer::segmentDataOffset() const { return segment_ ? segment_->dataOffset : -1; }

// --- read state ------------------------------------------------------------------------------

bool MatroskaDemuxer::saveState(ReadState& s) const {
    s.offset = pos_;
    // The peeked header belongs to the state: its bytes are already behind the position and would
    // otherwise be lost on return.
    s.peek = peek_;
    s.clusterTime = clusterTime_;
    s.haveClusterTime = haveClusterTime_;
    s.latestCluster = latestCluster_;
    return true;
}

bool MatroskaDemuxer::restoreState(const ReadState& s) {
    // The source moves first, so a failed seek leaves the demuxer's own fields as they were.
    if (io_.seek(s.offset, 0) != 0) return false;
    pos_ = s.offset;
    peek_ = s.peek;
    clusterTime_ = s.clusterTime;
    haveClusterTime_ = s.haveClusterTime;
    latestCluster_ = s.latestCluster;
    return true;
}

MatroskaDemuxer::Mark MatroskaDemuxer::mark() const {
    Mark m;
    m.offset_ = pos_;
    m.clusterTime_ = clusterTime_;
    m.haveClusterTime_ = haveClusterTime_;
    m.latestCluster_ = latestCluster_;
    m.peekId_ = peek_.id;
    m.peekSize_ = peek_.size;
    m.peekUnknown_ = peek_.unknownSize;
    m.peekValid_ = peek_.valid;
    m.peekHeader_ = peek_.headerOffset;
    return m;
}

bool MatroskaDemuxer::rewind(const Mark& m) {
    ReadState s;
    s.offset = m.offset_;
    // The values are listed in the order of Peek's members, so a change there has to be followed
    // here.
    s.peek = {m.peekId_, m.peekSize_, m.peekUnknown_, m.peekHeader_, m.peekValid_};
    s.clusterTime = m.clusterTime_;
    s.haveClusterTime = m.haveClusterTime_;
    s.latestCluster = m.latestCluster_;
    return restoreState(s);
}

bool MatroskaDemuxer::restoreReadState() { return restoreState(saved_); }

bool MatroskaDemuxer::seekTo(int64_t offset) {
    if (offset < 0 || io_.seek(offset, 0) != 0) return false;
    pos_ = offset;
    // A header peeked at the old place must not be taken for one at the new. The cluster time is
    // kept, so blocks get right times only after a cluster header has been read from here.
    peek_.valid = false;
    return true;
}

// --- the packet reader -----------------------------------------------------------------------

int MatroskaDemuxer::readPacket(MkvPacket& packet, int onlyTrack) {
    // restoreReadState() returns to this point, so a packet that could not be read to its end can
    // be tried again.
    saveState(saved_);
    packet = MkvPacket{};
    for (;;) {
        int r = peek();
        if (r != kIoDone) return r;
        const Peek p = peek_;
        if (p.id == kIdCluster) {
            consumePeek();
            // A cluster's end is not tracked: its children are read in the same loop, and the next
            // cluster header just replaces the time. A cluster must therefore give its time first,
            // with only a checksum allowed before it.
            r = peek();
            if (r != kIoDone) return r == kIoEnd ? kIoError : r;
            if (peek_.id == 0xBF) {  // CRC-32
                if (peek_.unknownSize) return kIoError;
                const uint64_t crcSize = peek_.size;
                consumePeek();
                if ((r = skipBytes(crcSize)) != kIoDone) return r;
                if ((r = peek()) != kIoDone) return r == kIoEnd ? kIoError : r;
            }
            if (peek_.id != 0xE7 || peek_.unknownSize) return kIoError;
            const uint64_t tsSize = peek_.size;
            consumePeek();
            if ((r = readUnsignedBody(tsSize, clusterTime_)) != kIoDone) return r;
            haveClusterTime_ = true;
            continue;
        }
        if (p.unknownSize) {
            // a segment of unknown size is entered; no other element may leave its size open
            if (p.id != kIdSegment) return kIoError;
            consumePeek();
            continue;
        }
        consumePeek();
        if (p.id == 0xA3) {
            bool skipped = false;
            r = readBlock(packet, p.size, true, onlyTrack, skipped);
            if (r != kIoDone) return r;
            // A block of another track was passed over, so the search goes on. The end of data
            // leaves the loop through the peek at its top.
            if (!skipped) return kIoDone;
            continue;
        }
        if (p.id == 0xA0) {
            bool got = false;
            r = readBlockGroup(packet, p.size, onlyTrack, got);
            if (r != kIoDone) return r;
            if (got) return kIoDone;
            continue;
        }
        // Known sizes let everything else between the packets be stepped over whole.
        if ((r = skipBytes(p.size)) != kIoDone) return r;
    }
}

int MatroskaDemuxer::readBlock(MkvPacket& packet, uint64_t size, bool simple, int onlyTrack, bool& skipped) {
    skipped = false;
    if (size > kMkvMaxBlock) return kIoError;
    uint64_t number = 0;
    int numLen = 0;
    int r = readVint(number, numLen, false);
    if (r != kIoDone) return r == kIoEnd ? kIoError : r;
    if (number == 0 || static_cast<uint64_t>(numLen) > size) return kIoError;
    const uint64_t restSize = size - static_cast<uint64_t>(numLen);
    const int index = trackIndexOfNumber(number);
    // Blocks of other tracks are skipped before memory is set aside for their data.
    if (onlyTrack >= 0 && index != onlyTrack) {
        skipped = true;
        return skipBytes(restSize);
    }
    // At least 3 bytes must follow the track number: two of relative time and one of flags.
    if (index < 0 || size > kMkvMaxReadBlock || restSize < 3) return kIoError;
    std::vector<uint8_t> body(static_cast<size_t>(restSize));
    if ((r = readRaw(body.data(), body.size())) != kIoDone) return r == kIoEnd ? kIoError : r;

    // The time is signed and relative to the cluster: 0xFFF6 means 10 ticks before the cluster's
    // time.
    const int16_t timecode = static_cast<int16_t>((body[0] << 8) | body[1]);
    const uint8_t flags = body[2];
    const int lacing = (flags >> 1) & 3;
    size_t at = 3;
    const size_t n = body.size();
    std::vector<size_t> sizes;
    if (lacing == 0) {
        sizes.push_back(n - at);
    } else {
        if (at >= n) return kIoError;
        // The byte holds the number of frames less one, so at least one frame results.
        const size_t count = size_t{body[at++]} + 1;
        if (lacing == 1) {
            if (!mkvXiphSizes(body.data(), n, at, count - 1, sizes)) return kIoError;
            size_t sum = 0;
            for (size_t s : sizes) sum += s;
            if (sum > n - at) return kIoError;
            // Sizes 300 and 400 in 1000 remaining bytes leave 300 for the last frame.
            sizes.push_back(n - at - sum);
        } else if (lacing == 2) {
            // Frames of equal size must divide the rest exactly: 600 bytes in 3 frames are 200
            // each.
            if ((n - at) % count) return kIoError;
            sizes.assign(count, (n - at) / count);
        } else {
            if (count < 2) return kIoError;
            uint64_t first = 0;
            size_t used = mkvBufferVint(body.data() + at, n - at, first);
            if (!used) return kIoError;
            at += used;
            // Bounding the value by n before the cast keeps it positive; the next line then
            // refuses a size that was really larger.
            int64_t prev = static_cast<int64_t>(std::min<uint64_t>(first, n));
            if (first > n) return kIoError;
            sizes.push_back(static_cast<size_t>(prev));
            uint64_t sum = first;
            for (size_t k = 1; k + 1 < count; ++k) {
                uint64_t raw = 0;
                used = mkvBufferVint(body.data() + at, n - at, raw);
                if (!used) return kIoError;
                at += used;
                // Later sizes are stored as differences, shifted so that they can be negative. One
                // byte has a bias of 63, so 0xC1 holds 65 and means 2 bytes more than the frame
                // before; two bytes have a bias of 8191.
                const int64_t bias = (int64_t{1} << (7 * used - 1)) - 1;
                const int64_t next = prev + (static_cast<int64_t>(raw) - bias);
                if (next < 0 || static_cast<uint64_t>(next) > n) return kIoError;
                sizes.push_back(static_cast<size_t>(next));
                sum += static_cast<uint64_t>(next);
                prev = next;
            }
            if (sum > n - at) return kIoError;
            sizes.push_back(static_cast<size_t>(n - at - sum));
        }
    }
    // every size fits: the sum of all but the last was checked, the last takes the rest

    // encrypted tracks: each frame begins with its encryption header
    bool encrypted = false;
    if (const EbmlRecord* encs = tracks_[static_cast<size_t>(index)]->master(0x6D80)) {
        auto list = encs->all(0x6240);
        // Only the first encoding is looked at. One of type 1 must use the single accepted
        // algorithm value and no lacing; a missing cipher mode counts as 1.
        if (!list.empty() && list.front()->uint(0x5033).value_or(0) == 1) {
            const EbmlRecord* enc = list.front()->master(0x5035);
            if (!enc || enc->uint(0x47E1) != 5u || lacing != 0) return kIoError;
            if (const EbmlRecord* aes = enc->master(0x47E7); aes && aes->uint(0x47E8).value_or(1) != 1)
                return kIoError;
            encrypted = true;
        }
    }

    const uint64_t scale = timestampScale();
    // A block met before any cluster time cannot be placed, so it is an error.
    if (scale == 0 || !haveClusterTime_ || clusterTime_ > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return kIoError;
    const int64_t t = static_cast<int64_t>(clusterTime_) + timecode;
    uint64_t ts = 0;
    // A cluster time of 5000 with a block at -10 gives 4990 ticks, or 4990000000 ns at the default
    // scale. A time before zero is moved to zero.
    if (!mkvMulFits(t < 0 ? 0 : static_cast<uint64_t>(t), scale, ts)) return kIoError;

    packet.track = index;
    packet.timestamp = ts;
    // A simple block states in its top flag bit whether it is a key frame. A block in a group
    // cannot, so it gets 2 for undecided, which readBlockGroup() turns into 0 when it finds a
    // reference.
    packet.keyframe = simple ? (flags >> 7) & 1 : 2;
    packet.frames.clear();
    for (size_t s : sizes) {
        MkvFrame f;
        const uint8_t* src = body.data() + at;
        size_t len = s;
        at += s;
        if (encrypted) {
            if (len < 1) return kIoError;
            f.encrypted = true;
            f.signal = src[0];
            size_t h = 1;
            // Bit 0 announces 8 bytes of initialisation vector, and bit 1 a count byte with that
            // many 4-byte offsets. With both bits and 2 offsets the header takes 1 + 8 + 1 + 8 =
            // 18 bytes, and the data starts after it.
            if (f.signal & 1) {
                if (len < h + 8) return kIoError;
                std::memcpy(f.iv.data(), src + h, 8);
                h += 8;
            }
            if (f.signal & 2) {
                if (len < h + 1) return kIoError;
                const size_t parts = src[h++];
                if ((len - h) / 4 < parts) return kIoError;
                for (size_t k = 0; k < parts; ++k, h += 4)
                    f.partitions.push_back(static_cast<uint32_t>(mkvBigEndian(src + h, 4)));
            }
            src += h;
            len -= h;
        }
        // The bytes are copied, so the packet does not depend on the block buffer.
        f.data.assign(src, src + len);
        packet.frames.push_back(std::move(f));
    }
    return kIoDone;
}

int MatroskaDemuxer::readBlockGroup(MkvPacket& packet, uint64_t size, int onlyTrack, bool& got) {
    got = false;
    // The size is bounded before the cast and the sum, and the next line refuses what was larger.
    const int64_t end = pos_ + static_cast<int64_t>(std::min<uint64_t>(size, kMkvMaxBlock * 2));
    if (size > kMkvMaxBlock * 2) return kIoError;
    bool haveBlock = false, haveDuration = false, haveRef = false, havePadding = false;
    uint64_t duration = 0;
    int64_t ref = 0, padding = 0;
    std::vector<MkvBlockAddition> additions;
    // The block is gathered here and handed over only when the group has been read to its end,
    // because elements that change it may follow it.
    MkvPacket block;
    while (pos_ < end) {
        int r = peek();
        if (r != kIoDone) return r == kIoEnd ? kIoError : r;
        const Peek p = peek_;
        // A child may not reach past its group, or the loop would run into the next element.
        if (p.unknownSize || p.size > static_cast<uint64_t>(end - pos_)) return kIoError;
        consumePeek();
        switch (p.id) {
            case 0xA1: {
                bool skipped = false;
                if ((r = readBlock(block, p.size, false, onlyTrack, skipped)) != kIoDone) return r;
                // For another track the rest of the group is dropped, and got stays false so that
                // readPacket() goes on.
                if (skipped) return skipBytes(static_cast<uint64_t>(end - pos_));
                haveBlock = true;
                break;
            }
            case 0x9B:
                if ((r = readUnsignedBody(p.size, duration)) != kIoDone) return r;
                haveDuration = true;
                break;
            case 0xFB:
                if ((r = readSignedBody(p.size, ref)) != kIoDone) return r;
                haveRef = true;
                // When the group has several references, the last one read is kept.
                break;
            case 0x75A2:
                if ((r = readSignedBody(p.size, padding)) != kIoDone) return r;
                havePadding = true;
                break;
            case 0x75A1: {
                // Additions are nested twice, and each level has its own end that the children are
                // checked against.
                const int64_t addEnd = pos_ + static_cast<int64_t>(p.size);
                while (pos_ < addEnd) {
                    if ((r = peek()) != kIoDone) return r == kIoEnd ? kIoError : r;
                    const Peek more = peek_;
                    if (more.unknownSize || more.size > static_cast<uint64_t>(addEnd - pos_)) return kIoError;
                    consumePeek();
                    if (more.id != 0xA6) {
                        if ((r = skipBytes(more.size)) != kIoDone) return r;
                        continue;
                    }
                    const int64_t moreEnd = pos_ + static_cast<int64_t>(more.size);
                    MkvBlockAddition add;
                    bool haveData = false;
                    while (pos_ < moreEnd) {
                        if ((r = peek()) != kIoDone) return r == kIoEnd ? kIoError : r;
                        const Peek c = peek_;
                        if (c.unknownSize || c.size > static_cast<uint64_t>(moreEnd - pos_)) return kIoError;
                        consumePeek();
                        if (c.id == 0xEE) {
                            if ((r = readUnsignedBody(c.size, add.id)) != kIoDone) return r;
                            // An explicit id of 0 is refused.
                            if (add.id == 0) return kIoError;
                        } else if (c.id == 0xA5 && !haveData && c.size >= 1 && c.size <= kMkvMaxAddition &&
                                   c.size <= kMkvMaxBinary) {
                            // (larger additions are passed over: nothing here uses them)
                            add.data.resize(static_cast<size_t>(c.size));
                            if ((r = readRaw(add.data.data(), add.data.size())) != kIoDone)
                                return r == kIoEnd ? kIoError : r;
                            haveData = true;
                        } else if ((r = skipBytes(c.size)) != kIoDone) {
                            return r;
                        }
                    }
                    // An addition without usable data is left out, whatever its id.
                    if (haveData) additions.push_back(std::move(add));
                }
                break;
            }
            default:
                if ((r = skipBytes(p.size)) != kIoDone) return r;
        }
    }
    // A group without a block is not an error; the caller looks for the next packet.
    if (!haveBlock) return kIoDone;
    packet = std::move(block);
    if (haveDuration) {
        packet.hasDuration = true;
        // The duration is in ticks, like the block's time: 20 at the default scale is 20000000 ns.
        // The padding below is stored as it was read.
        if (!mkvMulFits(duration, timestampScale(), packet.duration)) return kIoError;
    }
    if (havePadding) {
        packet.hasDiscardPadding = true;
        packet.discardPadding = padding;
    }
    if (haveRef) {
        packet.hasReference = true;
        packet.reference = ref;
        packet.keyframe = 0;
    }
    packet.additions = std::move(additions);
    got = true;
    return kIoDone;
}

// --- cues and tags ---------------------------------------------------------------------------

const EbmlRecord* MatroskaDemuxer::seekEntryFor(uint32_t id) const {
    if (!segment_) return nullptr;
    for (const EbmlRecord* head : segment_->all(0x114D9B74))
        for (const EbmlRecord* seek : head->all(0x4DBB)) {
            const std::string* sid = seek->bytes(0x53AB);
            // An id has 4 bytes at most, and comparing it as a number needs no knowledge of its
            // length.
            if (sid && sid->size() <= 4 &&
                mkvBigEndian(reinterpret_cast<const uint8_t*>(sid->data()), sid->size()) == id)
                return seek;
        }
    return nullptr;
}

// True also when the cues are only announced by the seek head; cueEntry() may still fail to load
// them.
bool MatroskaDemuxer::hasCues() const { return (segment_ && segment_->master(kIdCues)) || seekEntryFor(kIdCues); }

// Parses the segment-level element `id` found through the seek head, then returns to where
// reading was.
bool MatroskaDemuxer::loadLevel(uint32_t id, int64_t maxOffset) {
    const EbmlRecord* seek = seekEntryFor(id);
    if (!seek || !segment_ || segment_->dataOffset < 0) return false;
    auto position = seek->uint(0x53AC);
    // The position counts from the start of the segment's data, and the sum must stay within the
    // signed range.
    if (!position || *position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - segment_->dataOffset))
        return false;
    const int64_t at = segment_->dataOffset + static_cast<int64_t>(*position);
    // An element that starts at or beyond the limit is not even tried, so the source is not moved
    // there.
    if (maxOffset >= 0 && at >= maxOffset) return false;
    ReadState back;
    saveState(back);
    bool ok = false;
    // The seek entry is only a claim, so the element found there must have the right id and a
    // known size.
    if (seekTo(at) && peek() == kIoDone && peek_.id == id && !peek_.unknownSize) {
        const Peek p = peek_;
        consumePeek();
        const EbmlDesc& d = mkvSegmentChild(id);
        // The stack is built by hand as if the segment and then this element had just been
        // entered. With a stop depth of 1 the parse ends where the element does.
        std::vector<EbmlParseLevel> levels{
            {mkvSegmentDesc().children, mkvSegmentDesc().childCount, segment_, -1},
            {d.children, d.childCount, mkvChildRecord(*segment_, d), pos_ + static_cast<int64_t>(p.size)}};
        ParseEnd end{};
        const int r = parse(levels, 1, maxOffset, end);
        // The end of data is accepted because the element may be the last in the file. Stopping at
        // the offset limit means that it is incomplete.
        ok = r == kIoDone && (end == ParseEnd::LeftLevel || end == ParseEnd::EndOfData);
        if (!ok) {  // nothing partial stays
            auto& ms = segment_->masters;
            // The callers load only what the segment does not have yet, so the record removed is
            // the one made above.
            for (auto it = ms.begin(); it != ms.end(); ++it)
                if (it->first == id) {
                    ms.erase(it);
                    break;
                }
        }
    }
    // Done on success and failure alike, so packet reading goes on as if nothing had happened.
    restoreState(back);
    return ok;
}

bool MatroskaDemuxer::cueEntry(size_t k, MkvCueEntry& entry, int64_t maxOffset, bool wantTime) {
    if (!segment_) return false;
    if (!segment_->master(kIdCues)) {
        // An attempt without a limit is made once. Attempts with a limit may be repeated, since
        // more of the file can lie within a later limit.
        if (cuesTried_ && maxOffset < 0) return false;
        if (maxOffset < 0) cuesTried_ = true;
        if (!loadLevel(kIdCues, maxOffset)) return false;
    }
    const EbmlRecord* cues = segment_->master(kIdCues);
    struct Found {
        const EbmlRecord* point;
        const EbmlRecord* pos;
    };
    Found at{nullptr, nullptr}, next{nullptr, nullptr};
    size_t i = 0;
    for (const EbmlRecord* point : cues->all(0xBB)) {
        for (const EbmlRecord* pos : point->all(0xB7)) {
            // k counts track positions over all cue points, not the points: if the first point has
            // two positions, k = 2 is the first position of the second point.
            if (i == k) at = {point, pos};
            if (i == k + 1) next = {point, pos};
            ++i;
        }
        if (next.pos) break;
    }
    if (!at.pos) return false;
    auto cueTrack = at.pos->uint(0xF7);
    auto cluster = at.pos->uint(0xF1);
    // An entry for a track that the file does not have is refused.
    if (!cueTrack || trackIndexOfNumber(*cueTrack) < 0 || !cluster) return false;
    const int64_t base = segment_->dataOffset;
    if (*cluster > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - base)) return false;
    entry.clusterOffset = base + static_cast<int64_t>(*cluster);
    entry.endOffset = -1;
    if (next.pos) {
        auto nextCluster = next.pos->uint(0xF1);
        // The range ends one byte before the next entry's cluster; -1 means that there is no
        // usable next entry. With segment data at 52 and a next cluster at 4096, the end is 4147.
        if (nextCluster && *nextCluster <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - base))
            entry.endOffset = base + static_cast<int64_t>(*nextCluster) - 1;
    }
    entry.time = 0;
    if (wantTime) {
        auto time = at.point->uint(0xB3);
        // A missing time fails the call only when the time was asked for.
        if (!time || !mkvMulFits(*time, timestampScale(), entry.time)) return false;
    }
    return true;
}

std::string MatroskaDemuxer::tagsText(int trackIndex, bool mayLoad) {
    std::string out;
    if (!segment_) return out;
    if (!segment_->master(kIdTags) && mayLoad && !tagsTried_) {
        // Set before the attempt, so a failed load is not repeated.
        tagsTried_ = true;
        loadLevel(kIdTags, -1);
    }
    const EbmlRecord* tags = segment_->master(kIdTags);
    if (!tags) return out;
    std::optional<uint64_t> uid;
    // A negative index asks for the tags of the whole file. A track without a unique id can have
    // no tags matched to it, so it gets none.
    if (trackIndex >= 0) {
        const EbmlRecord* t = track(trackIndex);
        if (!t) return out;
        uid = t->uint(0x73C5);
        if (!uid) return out;
    }
    for (const EbmlRecord* tag : tags->all(0x7373)) {
        auto targets = tag->all(0x63C0);
        bool applies = false;
        if (!uid) {
            applies = targets.empty();
            // A tag belongs to the file when it has no targets or when one of them names no track.
            for (const EbmlRecord* tg : targets) applies = applies || !tg->uint(0x63C5);
        } else {
            for (const EbmlRecord* tg : targets) applies = applies || tg->uint(0x63C5) == uid;
        }
        if (!applies) continue;
        for (const EbmlRecord* st : tag->all(0x67C8)) {
            const std::string* name = st->bytes(0x45A3);
            const std::string* value = st->bytes(0x4487);
            if (!name || !value) continue;
            out += *name;
            out += '=';
            out += *value;
            // Each entry ends in a zero byte and one more closes the list, so "A=1" and "B=2" take
            // 9 bytes. No entries give an empty string without the closing zero.
            out += '\0';
        }
    }
    if (!out.empty()) out += '\0';
    return out;
}

}  // namespace tonal::webm
