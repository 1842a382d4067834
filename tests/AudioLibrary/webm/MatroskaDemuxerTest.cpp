// The Matroska demuxer on hand-made files: header checks, tracks and codecs, the packet reader
// with each lacing and with block groups, encryption headers, timestamps, cues and tags found
// through the seek head, data that has not arrived yet, and hostile block sizes.
#include "AudioLibrary/webm/MatroskaDemuxer.h"
#include "AudioLibrary/webm/MkvBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace mkvtest;
using tonal::webm::MatroskaDemuxer;
using tonal::webm::MemoryIo;
using tonal::webm::MkvPacket;

// A byte source with a hole of zeros (a large claimed element costs no memory), an end that
// may not have arrived yet (reads past `available` answer -2), and a count of bytes read.
class MkvTestIo final : public tonal::webm::EbmlIo {
public:
    // The source is laid out as head, then holeSize zeros that are never stored, then tail.
    // Without the last two it is simply the bytes given.
    MkvTestIo(Bytes head, uint64_t holeSize = 0, Bytes tail = {})
        : head_(std::move(head)), hole_(holeSize), tail_(std::move(tail)) {}
    uint64_t size() const { return head_.size() + hole_ + tail_.size(); }
    // All or nothing: 1 means every byte was delivered, 0 that the range passes the real end, -2
    // that part of it has not arrived. The real end is checked first, so it wins over -2, and the
    // position moves on success alone.
    int read(void* buffer, size_t length) override {
        if (pos_ + length > size()) return 0;
        if (pos_ + length > available_) return -2;
        auto* out = static_cast<uint8_t*>(buffer);
        // Each round copies from one region, so a read may span all three. With a head of 10 bytes
        // and a hole of 4, reading 8 bytes at position 8 takes 2 from the head, 4 zeros and 2 from
        // the tail.
        for (size_t i = 0; i < length;) {
            const uint64_t p = pos_ + i;
            size_t k;
            if (p < head_.size()) {
                k = std::min<size_t>(length - i, head_.size() - p);
                std::memcpy(out + i, head_.data() + p, k);
            } else if (p < head_.size() + hole_) {
                k = static_cast<size_t>(std::min<uint64_t>(length - i, head_.size() + hole_ - p));
                std::memset(out + i, 0, k);
            } else {
                k = length - i;
                std::memcpy(out + i, tail_.data() + (p - head_.size() - hole_), k);
            }
            i += k;
        }
        pos_ += length;
        bytesRead += length;
        return 1;
    }
    // A seek ignores available_: it may land on data that has not arrived, and the next read then
    // answers -2. The end itself is allowed; anything beyond it or below 0 gives -1 and leaves the
    // position alone.
    int seek(int64_t offset, int whence) override {
        const int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(pos_) : static_cast<int64_t>(size());
        if (base + offset < 0 || static_cast<uint64_t>(base + offset) > size()) return -1;
        pos_ = static_cast<uint64_t>(base + offset);
        return 0;
    }
    int64_t tell() override { return static_cast<int64_t>(pos_); }
    // How many bytes from the start count as arrived. The tests change it between reads to play a
    // download; the default means everything is there.
    uint64_t available_ = UINT64_MAX;
    // Grows with successful reads only, so a test can tell whether a block was refused before its
    // data was fetched.
    uint64_t bytesRead = 0;

private:
    Bytes head_;
    uint64_t hole_;
    Bytes tail_;
    uint64_t pos_ = 0;
};

const Bytes kOpusHead = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};

// Track numbers in the blocks are 1 for video and 2 for Opus, while the demuxer's calls take
// indexes from 0, so block track 2 is index 1. Extra elements go between the tracks and the
// clusters.
Bytes videoAndOpus(const Bytes& clusters, const Bytes& extraSegment = {}) {
    TrackSpec video{1, 1, "V_VP8", {}, 0, 0, 11, {}};
    TrackSpec audio{2, 2, "A_OPUS", kOpusHead, 48000, 2, 22, uintEl(0x56AA, 6500000)};
    return cat({ebmlHeader("webm"), segment(cat({info(1500.0), tracks({video, audio}), extraSegment, clusters}))});
}

std::unique_ptr<MatroskaDemuxer> openBytes(MkvTestIo& io) { return MatroskaDemuxer::open(io); }

TEST(MatroskaDemuxer, ReadsTracksCodecsAndBlocksOfBothKinds) {
    // A block group at 40 units into its cluster, carrying a duration, a reference, discard
    // padding and one addition with ID 3. The reference byte 0xEC is signed, 236 - 256 = -20, and
    // the padding 0x0100 is 256.
    const Bytes group = el(0xA0, cat({el(0xA1, blockBody(2, 40, 0x00, {7, 8})), uintEl(0x9B, 20),
                                      el(0xFB, {0xEC}), el(0x75A2, {0x01, 0x00}),
                                      el(0x75A1, el(0xA6, cat({uintEl(0xEE, 3), el(0xA5, {0x55})})))}));
    MkvTestIo io(videoAndOpus(cluster(1000, cat({simpleBlock(2, 20, {1, 2, 3}), simpleBlock(1, 0, {9, 9}), group}))));
    auto m = openBytes(io);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->trackCount(), 2);
    EXPECT_EQ(m->trackType(0), 0);
    EXPECT_EQ(m->trackType(1), 1);
    // An index past the last track gives -1 instead of failing.
    EXPECT_EQ(m->trackType(2), -1);
    EXPECT_EQ(m->codec(1), 3);
    EXPECT_EQ(m->codec(0), 0x7FFFFFFF);
    ASSERT_TRUE(m->duration());
    // One unit is a million nanoseconds here, so a duration of 1500.0 becomes 1500000000.
    EXPECT_EQ(*m->duration(), 1500000000u);
    auto audio = m->audioParams(1);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->rate, 48000.0);
    EXPECT_EQ(audio->channels, 2u);
    EXPECT_EQ(audio->bitDepth, 16u);
    EXPECT_EQ(audio->codecDelay, 6500000u);
    EXPECT_FALSE(m->audioParams(0));
    bool ok = false;
    auto priv = m->codecPrivate(1, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(priv.size(), 1u);
    EXPECT_EQ(Bytes(priv[0].first, priv[0].first + priv[0].second), kOpusHead);

    MkvPacket p;
    ASSERT_EQ(m->readPacket(p), 1);
    EXPECT_EQ(p.track, 1);
    // Cluster time 1000 plus block time 20 gives 1020 units, or 1020000000 ns.
    EXPECT_EQ(p.timestamp, 1020000000u);
    EXPECT_EQ(p.keyframe, 1);
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(p.frames[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(m->latestClusterOffset(), m->firstClusterOffset());

    ASSERT_EQ(m->readPacket(p), 1);  // the video block, asked for every track
    EXPECT_EQ(p.track, 0);

    ASSERT_EQ(m->readPacket(p), 1);
    EXPECT_EQ(p.track, 1);
    EXPECT_EQ(p.timestamp, 1040000000u);
    EXPECT_TRUE(p.hasDuration);
    EXPECT_EQ(p.duration, 20000000u);
    EXPECT_TRUE(p.hasReference);
    EXPECT_EQ(p.reference, -20);
    // A block in a group carries no keyframe flag of its own; the reference to another block is
    // what makes it a non-keyframe.
    EXPECT_EQ(p.keyframe, 0);
    EXPECT_TRUE(p.hasDiscardPadding);
    EXPECT_EQ(p.discardPadding, 256);
    ASSERT_EQ(p.additions.size(), 1u);
    EXPECT_EQ(p.additions[0].id, 3u);
    EXPECT_EQ(p.additions[0].data, Bytes{0x55});
    EXPECT_EQ(p.frames[0].data, (Bytes{7, 8}));
    // The end of the file is 0, distinct from -1 for bad data and -2 for data still to come.
    EXPECT_EQ(m->readPacket(p), 0);

    // only the audio track: the video block is passed over
    ASSERT_TRUE(m->seekTo(m->firstClusterOffset()));
    ASSERT_EQ(m->readPacket(p, 1), 1);
    // The first call gives the simple audio block and this one the group, with the video block
    // between them skipped.
    ASSERT_EQ(m->readPacket(p, 1), 1);
    EXPECT_EQ(p.timestamp, 1040000000u);
    EXPECT_EQ(m->readPacket(p, 1), 0);
}

TEST(MatroskaDemuxer, HeaderChecks) {
    // A segment that opens without trouble, so in the cases that use it the result depends on the
    // EBML header alone.
    const Bytes rest = segment(cat({info(), tracks({TrackSpec{}}), cluster(0, simpleBlock(1, 0, {1}))}));
    struct Case {
        const char* what;
        Bytes file;
        bool opens;
    };
    // Each refused file has a single reason to fail. EBML integers take at most 8 bytes and floats
    // 0, 4 or 8, hence the 9-byte and 2-byte cases. In the truncated header the size byte 0x88
    // claims 8 bytes, but only one follows.
    const Case cases[] = {
        {"webm", cat({ebmlHeader("webm"), rest}), true},
        {"matroska, read version 1", cat({ebmlHeader("matroska", 1), rest}), true},
        {"no DocType counts as matroska", cat({ebmlHeader(""), rest}), true},
        {"DocTypeReadVersion 3", cat({ebmlHeader("webm", 3), rest}), false},
        {"another DocType", cat({ebmlHeader("mp4x"), rest}), false},
        {"EBMLVersion 2", cat({el(0x1A45DFA3, cat({uintEl(0x4286, 2), strEl(0x4282, "webm")})), rest}), false},
        {"no tracks", cat({ebmlHeader(), segment(cat({info(), cluster(0, simpleBlock(1, 0, {1}))}))}), false},
        {"no cluster", cat({ebmlHeader(), segment(cat({info(), tracks({TrackSpec{}})}))}), false},
        {"not EBML first", cat({el(0xEC, {0}), ebmlHeader(), rest}), false},
        {"an unsigned of 9 bytes", cat({el(0x1A45DFA3, el(0x4286, filled(9, 0))), rest}), false},
        {"a float of 2 bytes", cat({ebmlHeader(), segment(cat({el(0x1549A966, el(0x4489, {0, 0})),
                                                               tracks({TrackSpec{}}), cluster(0, {})}))}),
         false},
        {"an empty binary", cat({ebmlHeader(), segment(cat({tracks({TrackSpec{1, 2, "A_OPUS", {}, 48000, 2, 0,
                                                                             el(0x63A2, {})}}),
                                                            cluster(0, {})}))}),
         false},
        {"a truncated header", Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x88, 0x42}, false},
    };
    for (const Case& c : cases) {
        MkvTestIo io(c.file);
        EXPECT_EQ(MatroskaDemuxer::open(io) != nullptr, c.opens) << c.what;
    }
    // detection looks at the head only
    const Bytes good = cat({ebmlHeader("matroska"), rest});
    // At most 512 bytes are passed, as a caller that has read just the start of a file would do.
    EXPECT_TRUE(MatroskaDemuxer::detect(good.data(), std::min<size_t>(good.size(), 512)));
    const Bytes other = cat({ebmlHeader("other"), rest});
    EXPECT_FALSE(MatroskaDemuxer::detect(other.data(), other.size()));
    const Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    EXPECT_FALSE(MatroskaDemuxer::detect(riff.data(), riff.size()));
}

TEST(MatroskaDemuxer, CodecsAndVorbisPrivateData) {
    // The demuxer reads through the source it was opened on, so the caller holds that source. Each
    // call replaces it, and a demuxer from an earlier call must not be read after that.
    auto open = [](const TrackSpec& t, std::unique_ptr<MkvTestIo>& io) {
        io = std::make_unique<MkvTestIo>(cat({ebmlHeader(), segment(cat({tracks({t}), cluster(0, {})}))}));
        return MatroskaDemuxer::open(*io);
    };
    std::unique_ptr<MkvTestIo> io;
    // A_AAC matches with or without a profile suffix. An ID that is present but not handled gives
    // 0x7FFFFFFF, and an empty one gives -1.
    const std::pair<const char*, int> codecs[] = {
        {"A_VORBIS", 1}, {"A_OPUS", 3}, {"A_AAC", 5}, {"A_AAC/MPEG4/LC", 5}, {"A_MPEG/L3", 0x7FFFFFFF}, {"", -1}};
    for (const auto& [id, expected] : codecs) {
        auto m = open(TrackSpec{1, 2, id, {}, 44100, 2, 0, {}}, io);
        ASSERT_TRUE(m) << id;
        EXPECT_EQ(m->codec(0), expected) << id;
    }
    // Vorbis: a count byte, Xiph-laced sizes of all but the last packet
    Bytes priv = {2, 255, 45, 5};
    // The leading 2 means three packets. Their sizes are 255 + 45 = 300, then 5, and the last
    // takes what is left: 312 - 305 = 7. Each packet is filled with its own value, so a wrong
    // split shows.
    for (int i = 0; i < 300; ++i) priv.push_back(1);
    for (int i = 0; i < 5; ++i) priv.push_back(2);
    for (int i = 0; i < 7; ++i) priv.push_back(3);
    auto m = open(TrackSpec{1, 2, "A_VORBIS", priv, 44100, 2, 0, {}}, io);
    ASSERT_TRUE(m);
    bool ok = false;
    auto items = m->codecPrivate(0, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].second, 300u);
    EXPECT_EQ(items[1].second, 5u);
    EXPECT_EQ(items[2].second, 7u);
    EXPECT_EQ(items[2].first[0], 3);

    // The first announces a fourth packet where Vorbis has three, the second claims 205 bytes with
    // 2 present, and in the third 255 calls for another size byte that is not there.
    const Bytes bad[] = {
        {3, 1, 1, 1, 9, 9, 9, 9},  // four packets announced
        {2, 200, 5, 1, 1},         // sizes beyond the data
        {2, 255},                  // a size that never ends
    };
    for (const Bytes& b : bad) {
        m = open(TrackSpec{1, 2, "A_VORBIS", b, 44100, 2, 0, {}}, io);
        ASSERT_TRUE(m);
        // The file still opens: private data is taken apart only when asked for, and a bad one
        // gives an empty list with ok set to false.
        EXPECT_TRUE(m->codecPrivate(0, ok).empty());
        EXPECT_FALSE(ok);
    }
}

// One Opus track, number 1 and index 0. The clusters argument goes into the segment as it is, so
// tests also use it for tags, stray blocks or several elements in a row.
Bytes oneTrackFile(const Bytes& clusters, const Bytes& trackExtra = {}) {
    return cat({ebmlHeader(), segment(cat({info(), tracks({TrackSpec{1, 2, "A_OPUS", {}, 48000, 2, 0, trackExtra}}),
                                           clusters}))});
}

TEST(MatroskaDemuxer, LacingSplitsFramesOrRefusesWhatDoesNotFit) {
    // Frames of different lengths, so that the list of sizes alone shows where a block was cut.
    const Bytes f100 = filled(100, 0xA1), f90 = filled(90, 0xB2), f7 = filled(7, 0xC3), f300 = filled(300, 0xD4);
    struct Case {
        const char* what;
        Bytes block;  // body after the track number, timecode and flags byte's lacing bits
        uint8_t lacing;
        std::vector<size_t> sizes;  // empty: refused
    };
    // The count byte is one less than the number of frames. Xiph: 255 + 45 = 300, 7, and the
    // remaining 90. Fixed: 90 / 3 = 30, while 100 does not divide by 3. EBML: later sizes are
    // differences with a bias of 63 in one byte and 8191 in two, so 53 - 63 = -10 turns 100 into
    // 90, and +200 turns it into 300; 5 + (10 - 63) = -48 is refused.
    const Case cases[] = {
        {"none", f7, 0, {7}},
        {"Xiph 300, 7, rest", cat({Bytes{2, 255, 45, 7}, f300, f7, f90}), 1, {300, 7, 90}},
        {"Xiph sizes beyond the block", cat({Bytes{1, 200}, f100}), 1, {}},
        {"fixed, three of 30", cat({Bytes{2}, f90}), 2, {30, 30, 30}},
        {"fixed, uneven", cat({Bytes{2}, f100}), 2, {}},
        // 90 = 100 + (-10): coded as 63 - 10 = 53 with the one-byte bias
        {"EBML 100, 90, rest", cat({Bytes{2}, vint(100), Bytes{static_cast<uint8_t>(0x80 | 53)}, f100, f90, f7}), 3,
         {100, 90, 7}},
        {"EBML with a two-byte difference", cat({Bytes{2}, vint(100), vint(8191 + 200, 2), f100, f300, f7}), 3,
         {100, 300, 7}},
        {"EBML, a size below 0", cat({Bytes{2}, vint(5), Bytes{0x80 | 10}, f100}), 3, {}},
        {"EBML, sizes beyond the block", cat({Bytes{1}, vint(500), f100}), 3, {}},
        {"a laced block without its count", {}, 1, {}},
    };
    for (const Case& c : cases) {
        // 0x80 marks a keyframe and the lacing code sits one bit up: Xiph (1) gives 0x82, fixed
        // (2) 0x84 and EBML (3) 0x86.
        const uint8_t flags = static_cast<uint8_t>(0x80 | (c.lacing << 1));
        MkvTestIo io(oneTrackFile(cluster(0, el(0xA3, blockBody(1, 0, flags, c.block)))));
        auto m = MatroskaDemuxer::open(io);
        ASSERT_TRUE(m) << c.what;
        MkvPacket p;
        const int r = m->readPacket(p);
        // Opening succeeds in every case; bad lacing shows when the block is read, as -1.
        if (c.sizes.empty()) {
            EXPECT_EQ(r, -1) << c.what;
            continue;
        }
        ASSERT_EQ(r, 1) << c.what;
        std::vector<size_t> got;
        for (const auto& f : p.frames) got.push_back(f.data.size());
        EXPECT_EQ(got, c.sizes) << c.what;
    }
    // 256 frames at most: a count byte of 255
    MkvTestIo io(oneTrackFile(cluster(0, el(0xA3, blockBody(1, 0, 0x84, cat({Bytes{255}, filled(512, 1)}))))));
    auto m = MatroskaDemuxer::open(io);
    MkvPacket p;
    ASSERT_EQ(m->readPacket(p), 1);
    // The flags 0x84 ask for fixed lacing, so the 512 bytes split into 256 frames of 2 bytes each.
    EXPECT_EQ(p.frames.size(), 256u);
}

TEST(MatroskaDemuxer, TimestampsAndBlocksThatCannotBePlaced) {
    {  // cluster + block below zero gives 0; a CRC-32 before the timestamp is passed over
        MkvTestIo io(oneTrackFile(cat({el(0x1F43B675, cat({el(0xBF, {1, 2, 3, 4}), uintEl(0xE7, 5),
                                                           simpleBlock(1, -30, {1}), simpleBlock(1, 2, {1})}))})));
        auto m = MatroskaDemuxer::open(io);
        MkvPacket p;
        ASSERT_EQ(m->readPacket(p), 1);
        // 5 - 30 = -25 would wrap to a huge unsigned time, so it is held at 0. The next block is
        // placed normally: 5 + 2 = 7 units, or 7000000 ns.
        EXPECT_EQ(p.timestamp, 0u);
        ASSERT_EQ(m->readPacket(p), 1);
        EXPECT_EQ(p.timestamp, 7000000u);
    }
    {  // a block read before any cluster timestamp (the reader was sent straight to it)
        const Bytes first = cluster(0, {});
        MkvTestIo io(oneTrackFile(cat({first, simpleBlock(1, 0, {1})})));
        auto m = MatroskaDemuxer::open(io);
        ASSERT_TRUE(m);
        // The first cluster's offset plus its size lands exactly on the stray block, so its
        // cluster and timestamp are never read. Without that base the block's relative time means
        // nothing, and the read is refused.
        ASSERT_TRUE(m->seekTo(m->firstClusterOffset() + static_cast<int64_t>(first.size())));
        MkvPacket p;
        EXPECT_EQ(m->readPacket(p), -1);
    }
    // All of these files open, since opening does not look into the blocks; each is refused with
    // -1 by the first read.
    const std::pair<const char*, Bytes> refused[] = {
        {"a block of an unknown track", cluster(0, simpleBlock(9, 0, {1}))},
        {"a cluster that does not begin with its timestamp", el(0x1F43B675, simpleBlock(1, 0, {1}))},
        {"a block group of unknown size", cat({cluster(0, {}), elUnknown(0xA0)})},
        {"a block claiming more than its group", cluster(0, el(0xA0, cat({elHeader(0xA1, 50), blockBody(1, 0, 0, {1})})))},
        {"a block addition with ID 0", cluster(0, el(0xA0, cat({el(0xA1, blockBody(1, 0, 0, {1})),
                                                                 el(0x75A1, el(0xA6, uintEl(0xEE, 0)))})))},
    };
    for (const auto& [what, clusters] : refused) {
        MkvTestIo io(oneTrackFile(clusters));
        auto m = MatroskaDemuxer::open(io);
        ASSERT_TRUE(m) << what;
        MkvPacket p;
        EXPECT_EQ(m->readPacket(p), -1) << what;
    }
}

TEST(MatroskaDemuxer, EncryptionHeadersStayWithTheirFrames) {
    // The track's encryption settings. Algorithm 5 is the one the demuxer accepts; the last case
    // of this test uses 3 and is refused.
    const Bytes encryption =
        el(0x6D80, el(0x6240, cat({uintEl(0x5033, 1), el(0x5035, cat({uintEl(0x47E1, 5), el(0x47E2, {0xAB}),
                                                                       el(0x47E7, uintEl(0x47E8, 1))}))})));
    const Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each frame begins with a signal byte. 1 means encrypted: 8 bytes of IV, then the data. 3
    // adds a partition table: a count of 1 and one 4-byte offset, 2. 0 means the rest is plain.
    const Bytes frames = cat({simpleBlock(1, 0, cat({Bytes{1}, iv, Bytes{0xEE, 0xEE}})),
                              simpleBlock(1, 1, cat({Bytes{3}, iv, Bytes{1, 0, 0, 0, 2}, Bytes{0xEE, 0xEE, 0xEE}})),
                              simpleBlock(1, 2, Bytes{0, 0x11})});
    MkvTestIo io(oneTrackFile(cluster(0, frames), encryption));
    auto m = MatroskaDemuxer::open(io);
    ASSERT_TRUE(m);
    MkvPacket p;
    ASSERT_EQ(m->readPacket(p), 1);
    ASSERT_TRUE(p.frames[0].encrypted);
    EXPECT_EQ(p.frames[0].signal, 1);
    EXPECT_EQ(Bytes(p.frames[0].iv.begin(), p.frames[0].iv.end()), iv);
    // The signal byte and the IV are taken off: 11 bytes in the block leave 2 of data.
    EXPECT_EQ(p.frames[0].data, (Bytes{0xEE, 0xEE}));
    ASSERT_EQ(m->readPacket(p), 1);
    EXPECT_EQ(p.frames[0].partitions, std::vector<uint32_t>{2});
    // Of 17 bytes, 1 is the signal, 8 the IV and 5 the partition table, which leaves 3.
    EXPECT_EQ(p.frames[0].data.size(), 3u);
    ASSERT_EQ(m->readPacket(p), 1);
    EXPECT_EQ(p.frames[0].data, Bytes{0x11});

    // laced frames of an encrypted track, a partition table beyond the frame, another algorithm
    const std::pair<const char*, Bytes> refused[] = {
        {"laced", cat({Bytes{1, 1}, filled(4, 0)})},
        {"partitions beyond the frame", cat({Bytes{2, 9, 0, 0}})},
    };
    for (const auto& [what, body] : refused) {
        // The laced case is picked by the first letter of its name and gets the Xiph lacing flag;
        // a new case starting with "l" would be laced as well.
        const uint8_t flags = what[0] == 'l' ? 0x82 : 0x80;
        MkvTestIo bad(oneTrackFile(cluster(0, el(0xA3, blockBody(1, 0, flags, body))), encryption));
        auto bm = MatroskaDemuxer::open(bad);
        ASSERT_TRUE(bm);
        EXPECT_EQ(bm->readPacket(p), -1) << what;
    }
    const Bytes otherAlgo = el(0x6D80, el(0x6240, cat({uintEl(0x5033, 1), el(0x5035, uintEl(0x47E1, 3))})));
    MkvTestIo other(oneTrackFile(cluster(0, simpleBlock(1, 0, {0, 1})), otherAlgo));
    auto om = MatroskaDemuxer::open(other);
    ASSERT_TRUE(om);
    // The file opens even so: an algorithm the demuxer cannot handle is reported when a block of
    // the track is read.
    EXPECT_EQ(om->readPacket(p), -1);
}

// A file whose seek head points at cues and tags stored after the clusters, as muxers that
// write them at the end do.
struct CuedFile {
    Bytes bytes;
    // Where the segment's content begins in the file. Seek head and cue positions count from here,
    // so adding an entry of clusterAt gives the absolute offset the demuxer reports.
    int64_t segmentData = 0;
    std::vector<int64_t> clusterAt;  // relative to the segment's data
};

// Builds the file in two passes, as the seek head at the front holds positions known only once
// everything behind it is laid out. With withCueTrackError the second cue point names track 5,
// which does not exist.
CuedFile cuedFile(bool withCueTrackError = false) {
    TrackSpec audio{1, 2, "A_OPUS", kOpusHead, 48000, 2, 77, {}};
    const Bytes head = cat({info(), tracks({audio})});
    // the seek head has a fixed size: positions in 4 bytes
    auto seekHead = [](uint64_t cuesPos, uint64_t tagsPos) {
        auto seek = [](uint32_t id, uint64_t pos) {
            return el(0x4DBB, cat({el(0x53AB, idBytes(id)), el(0x53AC, {static_cast<uint8_t>(pos >> 24),
                                                                        static_cast<uint8_t>(pos >> 16),
                                                                        static_cast<uint8_t>(pos >> 8),
                                                                        static_cast<uint8_t>(pos)})}));
        };
        return el(0x114D9B74, cat({seek(tonal::webm::kIdCues, cuesPos), seek(tonal::webm::kIdTags, tagsPos)}));
    };
    CuedFile f;
    // Measured with zero positions. This is valid only because the positions have a fixed width:
    // if the real seek head came out at another size, every offset computed below would be off.
    const size_t seekHeadSize = seekHead(0, 0).size();
    Bytes clusters;
    int64_t at = static_cast<int64_t>(seekHeadSize + head.size());
    // Clusters 5000 units apart with blocks at 0 and 2500 in each. Every block holds its cluster's
    // number, so a test can see which cluster it is reading.
    for (int c = 0; c < 3; ++c) {
        f.clusterAt.push_back(at);
        Bytes cl = cluster(static_cast<uint64_t>(c) * 5000, cat({simpleBlock(1, 0, {static_cast<uint8_t>(c)}),
                                                                 simpleBlock(1, 2500, {static_cast<uint8_t>(c)})}));
        at += static_cast<int64_t>(cl.size());
        clusters = cat({clusters, cl});
    }
    Bytes points;
    for (int c = 0; c < 3; ++c)
        points = cat({points, el(0xBB, cat({uintEl(0xB3, static_cast<uint64_t>(c) * 5000),
                                            el(0xB7, cat({uintEl(0xF7, withCueTrackError && c == 1 ? 5 : 1),
                                                          uintEl(0xF1, static_cast<uint64_t>(f.clusterAt[static_cast<size_t>(c)]))}))}))});
    const Bytes cues = el(tonal::webm::kIdCues, points);
    const int64_t cuesPos = at;
    const int64_t tagsPos = at + static_cast<int64_t>(cues.size());
    // The second name is there to be passed over: the tests expect the first one in the result.
    auto simpleTag = [](const std::string& n, const std::string& v) {
        return el(0x67C8, cat({strEl(0x45A3, n), strEl(0x45A3, "IGNORED"), strEl(0x4487, v)}));
    };
    // Three kinds of target: no track UID, which makes the tag the whole file's, UID 77, which is
    // the audio track's, and UID 99, which belongs to no track and must not appear anywhere.
    const Bytes tagsEl = el(tonal::webm::kIdTags,
                            cat({el(0x7373, cat({el(0x63C0, uintEl(0x68CA, 50)), simpleTag("TITLE", "Whole File")})),
                                 el(0x7373, cat({el(0x63C0, uintEl(0x63C5, 77)), simpleTag("TITLE", "Track One"),
                                                 simpleTag("ARTIST", "Someone")})),
                                 el(0x7373, cat({el(0x63C0, uintEl(0x63C5, 99)), simpleTag("TITLE", "Other")}))}));
    const Bytes body = cat({seekHead(static_cast<uint64_t>(cuesPos), static_cast<uint64_t>(tagsPos)), head, clusters,
                            cues, tagsEl});
    const Bytes ebml = ebmlHeader();
    const Bytes seg = segment(body);
    // The segment's size minus its body is the length of its own header, so this points just
    // behind that header.
    f.segmentData = static_cast<int64_t>(ebml.size() + seg.size() - body.size());
    f.bytes = cat({ebml, seg});
    return f;
}

TEST(MatroskaDemuxer, CuesThroughTheSeekHead) {
    CuedFile f = cuedFile();
    MkvTestIo io(f.bytes);
    auto m = MatroskaDemuxer::open(io);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->hasCues());
    EXPECT_EQ(m->segmentDataOffset(), f.segmentData);
    EXPECT_EQ(m->firstClusterOffset(), f.segmentData + f.clusterAt[0]);
    // nothing loads while the cues lie beyond what may be read
    tonal::webm::MkvCueEntry e;
    // The limit lies 10 bytes into the first cluster and the cues come after the last one. The
    // refusal must not be remembered: the calls below, without a limit, load them.
    EXPECT_FALSE(m->cueEntry(0, e, m->firstClusterOffset() + 10));
    for (size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(m->cueEntry(k, e)) << k;
        EXPECT_EQ(e.clusterOffset, f.segmentData + f.clusterAt[k]);
        EXPECT_EQ(e.time, k * 5000000000u);
        // An entry ends on the last byte before the next entry's cluster; the last entry has no
        // successor and gives -1.
        EXPECT_EQ(e.endOffset, k < 2 ? f.segmentData + f.clusterAt[k + 1] - 1 : -1);
    }
    EXPECT_FALSE(m->cueEntry(3, e));
    // loading the cues left the reader where it was
    MkvPacket p;
    ASSERT_EQ(m->readPacket(p), 1);
    EXPECT_EQ(p.frames[0].data, Bytes{0});
    // and a seek to an entry's cluster reads from there
    ASSERT_TRUE(m->cueEntry(2, e));
    ASSERT_TRUE(m->seekTo(e.clusterOffset));
    ASSERT_EQ(m->readPacket(p), 1);
    EXPECT_EQ(p.timestamp, 10000000000u);
    // The seek moved the latest cluster along with the reader; the first packet after it sets the
    // value.
    EXPECT_EQ(m->latestClusterOffset(), e.clusterOffset);

    CuedFile bad = cuedFile(true);
    MkvTestIo badIo(bad.bytes);
    auto bm = MatroskaDemuxer::open(badIo);
    ASSERT_TRUE(bm);
    // The cue points before the bad one stay usable.
    EXPECT_TRUE(bm->cueEntry(0, e));
    EXPECT_FALSE(bm->cueEntry(1, e));  // its CueTrack is no track of the file
}

TEST(MatroskaDemuxer, TagsOfTheFileAndOfATrack) {
    CuedFile f = cuedFile();
    MkvTestIo io(f.bytes);
    auto m = MatroskaDemuxer::open(io);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tagsText(-1, false), "");  // stored after the clusters: not looked for
    // The length is passed because the text contains null bytes: 16 characters, one null to end
    // the string and one to end the list, 18 in all.
    EXPECT_EQ(m->tagsText(-1, true), std::string("TITLE=Whole File\0\0", 18));
    // 15 + 1 for the title, 14 + 1 for the artist and 1 for the end of the list make 32. Neither
    // the whole file's tag nor that of UID 99 is mixed in.
    EXPECT_EQ(m->tagsText(0, true), std::string("TITLE=Track One\0ARTIST=Someone\0\0", 32));
    MkvPacket p;
    // Looking for the tags at the end of the file must leave the reader at the first cluster.
    ASSERT_EQ(m->readPacket(p), 1);
    EXPECT_EQ(p.frames[0].data, Bytes{0});

    // tags before the first cluster come with the header
    const Bytes tags = el(tonal::webm::kIdTags, el(0x7373, el(0x67C8, cat({strEl(0x45A3, "A"), strEl(0x4487, "b")}))));
    MkvTestIo early(oneTrackFile(cat({tags, cluster(0, {})})));
    auto em = MatroskaDemuxer::open(early);
    ASSERT_TRUE(em);
    // A tag without any target counts as the whole file's.
    EXPECT_EQ(em->tagsText(-1, false), std::string("A=b\0\0", 5));
    EXPECT_EQ(em->tagsText(0, false), "");  // the track has no UID to match
}

TEST(MatroskaDemuxer, DataNotYetThereIsPassedOnAndTheReadRetried) {
    const Bytes file = oneTrackFile(cluster(7, cat({simpleBlock(1, 0, filled(50, 1)), simpleBlock(1, 3, filled(60, 2))})));
    MkvTestIo io(file);
    auto m = MatroskaDemuxer::open(io);
    ASSERT_TRUE(m);
    const int64_t first = m->firstClusterOffset();
    MkvPacket p;
    // The data grows by 7 bytes a step, so the first block is cut off inside its headers as well
    // as inside its data.
    for (uint64_t cut = static_cast<uint64_t>(first); cut < file.size(); cut += 7) {
        io.available_ = cut;
        const int r = m->readPacket(p);
        if (r == 1) break;
        ASSERT_EQ(r, -2) << cut;
        // A read that got -2 may have consumed part of an element. Going back to the state before
        // it is what lets the next call parse the same block from its beginning.
        ASSERT_TRUE(m->restoreReadState());
    }
    io.available_ = UINT64_MAX;
    // If no step of the loop made the first block complete, it is read now with everything in
    // place; otherwise p already holds it.
    if (p.frames.empty()) {
        ASSERT_EQ(m->readPacket(p), 1);
    }
    EXPECT_EQ(p.timestamp, 7000000u);
    EXPECT_EQ(p.frames[0].data, filled(50, 1));
    // The second block is the last thing in the file, so holding back 5 bytes leaves its headers
    // readable and its data short.
    io.available_ = file.size() - 5;
    EXPECT_EQ(m->readPacket(p), -2);
    ASSERT_TRUE(m->restoreReadState());
    io.available_ = UINT64_MAX;
    ASSERT_EQ(m->readPacket(p), 1);
    // Cluster time 7 plus block time 3, in nanoseconds.
    EXPECT_EQ(p.timestamp, 10000000u);
    EXPECT_EQ(p.frames[0].data, filled(60, 2));
}

TEST(MatroskaDemuxer, HostileBlockSizes) {
    // a video block claiming 1 GiB is passed over piece by piece when only audio is wanted
    TrackSpec video{1, 1, "V_VP8", {}, 0, 0, 0, {}};
    TrackSpec audio{2, 2, "A_OPUS", {}, 48000, 2, 0, {}};
    const uint64_t gib = uint64_t{1} << 30;
    // Segment and cluster have unknown size, so the block's claim contradicts no enclosing element
    // and the block's own size is what gets tested.
    const Bytes head = cat({ebmlHeader(), elUnknown(tonal::webm::kIdSegment), info(), tracks({video, audio}),
                            elUnknown(0x1F43B675), uintEl(0xE7, 0), elHeader(0xA3, gib),
                            blockBody(1, 0, 0x80, {})});
    // An empty block body is 4 bytes: one for the track number, two for the time and one for the
    // flags. They count towards the claimed size, so the hole supplies the remainder.
    const uint64_t hole = gib - 4;  // the rest of the video block
    MkvTestIo io(head, hole, simpleBlock(2, 1, {4, 5, 6}));
    auto m = MatroskaDemuxer::open(io);
    ASSERT_TRUE(m);
    MkvPacket p;
    ASSERT_EQ(m->readPacket(p, 1), 1);
    EXPECT_EQ(p.track, 1);
    // Reaching this block shows that the skip ended exactly at the end of the claimed size.
    EXPECT_EQ(p.frames[0].data, (Bytes{4, 5, 6}));

    // the same block of the chosen track is refused before anything is read into memory
    const Bytes audioHead = cat({ebmlHeader(), elUnknown(tonal::webm::kIdSegment), info(), tracks({video, audio}),
                                 elUnknown(0x1F43B675), uintEl(0xE7, 0), elHeader(0xA3, gib),
                                 blockBody(2, 0, 0x80, {})});
    MkvTestIo audioIo(audioHead, hole);
    m = MatroskaDemuxer::open(audioIo);
    ASSERT_TRUE(m);
    const uint64_t before = audioIo.bytesRead;
    EXPECT_EQ(m->readPacket(p, 1), -1);
    // A few dozen bytes cover the element and block headers. The hole could have supplied the full
    // gigabyte, so the refusal comes from the claimed size and not from missing data.
    EXPECT_LT(audioIo.bytesRead - before, 64u);
    // just over the cap, and a block over 1 GiB of any track
    const Bytes over = cat({ebmlHeader(), elUnknown(tonal::webm::kIdSegment), info(), tracks({video, audio}),
                            elUnknown(0x1F43B675), uintEl(0xE7, 0),
                            elHeader(0xA3, tonal::webm::kMkvMaxReadBlock + 1), blockBody(2, 0, 0x80, {})});
    // The 4 bytes of the body and the hole together exceed the claimed size, so the end of the
    // file cannot be the reason for the refusal here either.
    MkvTestIo overIo(over, tonal::webm::kMkvMaxReadBlock);
    m = MatroskaDemuxer::open(overIo);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->readPacket(p), -1);
    const Bytes huge = cat({ebmlHeader(), elUnknown(tonal::webm::kIdSegment), info(), tracks({video, audio}),
                            elUnknown(0x1F43B675), uintEl(0xE7, 0), elHeader(0xA3, gib + 1), blockBody(1, 0, 0x80, {})});
    MkvTestIo hugeIo(huge);
    m = MatroskaDemuxer::open(hugeIo);
    ASSERT_TRUE(m);
    // Only track 1 is asked for and the block belongs to the other one, yet one byte over 1 GiB is
    // refused, while exactly 1 GiB was skipped in the first case.
    EXPECT_EQ(m->readPacket(p, 1), -1);
}

}  // namespace
