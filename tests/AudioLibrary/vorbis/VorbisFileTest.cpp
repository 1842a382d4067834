// The core's Ogg Vorbis decoder on files made by oggenc: against oggdec's decode, in float and
// mono, in the WAVE channel order (checked beside the FLAC add-on), chained files with and
// without the pre-scan, a damaged comment header, a live capture, and exact seeks.
#include "AudioLibrary/flac/tonal_flac.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"

#include <strings.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace vorbistest;
using tonaltest::ManualDevice;

// Fixture that opens the generated Vorbis files as decoding streams. File names are appended
// directly to dir_, so it has to end with a path separator.
class TonalVorbis : public ManualDevice {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so missing fixtures show up as
    // one clear message and not as a series of failed opens.
    void SetUp() override {
        ManualDevice::SetUp();
        dir_ = fixtureDir();
        ASSERT_FALSE(dir_.empty()) << "TONARIC_FIXTURES is not set";
        ASSERT_TRUE(std::filesystem::exists(dir_ + "st44.ogg")) << "the Vorbis fixtures were not generated";
    }
    // Adds the decode flag to whatever the test asks for, and returns 0 when the open fails, which
    // the caller has to check.
    TONAL_Handle open(const std::string& name, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    // A file of the test's own, in its home folder.
    std::string writeTemp(const std::string& name, const Bytes& data) {
        const std::string path = (std::filesystem::path(std::getenv("TONARIC_HOME")) / name).string();
        // The stream object is a temporary, destroyed at the end of this statement. The file is
        // therefore flushed and closed before the path is returned and opened by the decoder.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
        return path;
    }
    std::string dir_;
};

TEST_F(TonalVorbis, DecodesAsOggdecDoesIn16BitAndInFloat) {
    struct Case {
        const char* name;
        uint32_t rate, chans;
    };
    for (const Case c : {Case{"st44", 44100, 2}, Case{"mono48", 48000, 1}, Case{"st48", 48000, 2}, Case{"long", 44100, 2}}) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + c.name + ".ref.raw"));
        // Guards against a missing or cut-off reference, with which the comparisons below would
        // say little.
        ASSERT_GT(ref.size(), 10000u);

        TONAL_Handle h = open(std::string(c.name) + ".ogg");
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_VORBIS));
        EXPECT_EQ(info.freq, c.rate);
        EXPECT_EQ(info.chans, c.chans);
        // The reference holds the samples of all channels, so two bytes for each give the stream's
        // length in bytes. The float stream below doubles that to four.
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ref.size() * 2);
        const std::vector<int16_t> got = asInt16(readToEnd(h));
        EXPECT_EQ(got.size(), ref.size());
        // One 16-bit step is allowed, since two decoders may round the same value differently.
        EXPECT_LE(maxDifference(got, ref), 1);
        TONAL_StreamFree(h);

        h = open(std::string(c.name) + ".ogg", TONAL_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ref.size() * 4);
        const std::vector<float> f = asFloat(readToEnd(h));
        ASSERT_EQ(f.size(), ref.size());
        double worst = 0;
        // Scales the float output to 16-bit units, so 0.5 is compared with 16384. The limit of 1.0
        // is again one step, because the reference was rounded to whole numbers.
        for (size_t i = 0; i < f.size(); ++i) worst = std::max(worst, std::fabs(f[i] * 32768.0 - ref[i]));
        EXPECT_LE(worst, 1.0);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalVorbis, TagsAreTheCommentsAndTheVendor) {
    TONAL_Handle h = open("st44.ogg");
    ASSERT_NE(h, 0u);
    const char* c = TONAL_ChannelGetTags(h, 2);
    ASSERT_NE(c, nullptr);
    std::vector<std::string> comments;
    // The comments come as null-terminated strings one after another, closed by an empty one.
    // "title=Stereo Sweep" has 18 characters, so the next comment starts 19 bytes on.
    for (; *c; c += std::strlen(c) + 1) comments.emplace_back(c);
    EXPECT_EQ(comments, (std::vector<std::string>{"title=Stereo Sweep", "artist=Fixture Band"}));
    const char* vendor = TONAL_ChannelGetTags(h, 9);
    ASSERT_NE(vendor, nullptr);
    // A substring is enough here, as the rest of the vendor text depends on the encoder's version.
    EXPECT_NE(std::string(vendor).find("Xiph"), std::string::npos);
}

TEST_F(TonalVorbis, MonoOutputIsTheFirstChannel) {
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "st44.ref.raw"));
    TONAL_Handle h = open("st44.ogg", TONAL_SAMPLE_MONO);
    ASSERT_NE(h, 0u);
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.chans, 1u);
    const std::vector<int16_t> got = asInt16(readToEnd(h));
    ASSERT_EQ(got.size() * 2, ref.size());
    int worst = 0;
    // Sample 2 * i of the interleaved stereo reference is the left one of frame i. An average of
    // both channels would fail wherever left and right differ.
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[2 * i]));
    EXPECT_LE(worst, 1);
}

TEST_F(TonalVorbis, EveryChannelLandsWhereTheWaveOrderPutsIt) {
    // The add-on's entry point is passed in place of a file name. It must be loaded before the
    // loop reaches the .flac files.
    ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALFLACplugin), 0), 0u);
    // Vorbis stores 5.1 with the centre as its second channel, while FLAC and WAVE put it third.
    // The same expectation for both formats therefore shows that the Vorbis output was reordered.
    for (const char* name : {"ch6-lfe.ogg", "ch8-lfe.ogg", "ch6-lfe.flac", "ch8-lfe.flac"}) {
        SCOPED_TRACE(name);
        TONAL_Handle h = open(name, TONAL_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        TONAL_ChannelGetInfo(h, &info);
        const std::vector<float> pcm = asFloat(readToEnd(h));
        // More than 40000 frames are required, so each channel has enough signal for its tone to
        // be recognised.
        ASSERT_GT(pcm.size(), info.chans * 40000u);
        expectToneOfEachWaveChannel(pcm, info.chans, info.freq);
        TONAL_StreamFree(h);
    }
}

struct VorbisSyncLog {
    int fired = 0;
    std::string title;  // the TITLE comment when the last sync fired
    static void proc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user) {
        auto* log = static_cast<VorbisSyncLog*>(user);
        ++log->fired;
        // Reads the tags from inside the callback, so the title shows whether the new song's
        // comments are already in place when the sync fires. The loop also copes with a null tag
        // pointer, and the key is matched in either case.
        for (const char* c = TONAL_ChannelGetTags(channel, 2); c && *c; c += std::strlen(c) + 1)
            if (strncasecmp(c, "TITLE=", 6) == 0) log->title = c + 6;
    }
};

// The songs are first measured one by one, and their lengths serve as the expected sums and seek
// offsets for the chained file.
TEST_F(TonalVorbis, ChainedSongsMakeOneLengthWithThePrescanAndTheFirstSongsWithout) {
    uint64_t lengths[3] = {};
    for (int i = 0; i < 3; ++i) {
        TONAL_Handle h = open("song" + std::to_string(i + 1) + ".ogg");
        ASSERT_NE(h, 0u);
        lengths[i] = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
        ASSERT_NE(lengths[i], ~0ull);
        TONAL_StreamFree(h);
    }
    TONAL_Handle h = open("chained.ogg");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), lengths[0] + lengths[1] + lengths[2]);
    VorbisSyncLog log;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_OGG_CHANGE, 0, &VorbisSyncLog::proc, &log), 0u);
    // one second into song two: the second song's headers, its tags, its samples
    const uint64_t second = TONAL_ChannelSeconds2Bytes(h, 1.0);
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, lengths[0] + second, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
    // Checked before any data is read: the seek alone has to announce the new song, and just once.
    EXPECT_EQ(log.fired, 1);
    EXPECT_EQ(log.title, "Song 2");
    Bytes got(8192);
    ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), 8192), 8192u);
    TONAL_Handle song2 = open("song2.ogg");
    const Bytes whole2 = readToEnd(song2);
    // Song two decoded on its own is the reference. The offset was computed on the chained stream,
    // so it fits only because both share rate and sample format.
    const std::vector<int16_t> want(reinterpret_cast<const int16_t*>(whole2.data() + second),
                                    reinterpret_cast<const int16_t*>(whole2.data() + second + 8192));
    EXPECT_LE(maxDifference(asInt16(got), want), 1);
    // played on to the end: song three is announced too, and nothing is lost on the way
    const Bytes rest = readToEnd(h);
    EXPECT_EQ(log.fired, 2);
    EXPECT_EQ(log.title, "Song 3");
    // Counted from the start of song two: the second skipped by the seek, the block already read
    // and the rest must add up to songs two and three.
    EXPECT_EQ(second + 8192 + rest.size(), lengths[1] + lengths[2]);
    TONAL_StreamFree(h);

    // A library-wide setting, so it applies to the opens that follow. That is why the earlier
    // checks, which rely on the full length, come first.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_OggPrescan, 0));
    h = open("chained.ogg");
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), lengths[0]);
    TONAL_StreamFree(h);
    // the prescan flag asks for the table all the same
    h = open("chained.ogg", TONAL_STREAM_PRESCAN);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), lengths[0] + lengths[1] + lengths[2]);
}

TEST_F(TonalVorbis, ADamagedCommentHeaderPlaysWithoutComments) {
    const Bytes damaged = rewritePages(readFileBytes(dir_ + "st44.ogg"), [](ogg_page& p, int index) {
        // the comment header opens the second page: its vendor length now runs far past the packet
        if (index == 1) {
            // Type 3 marks the Vorbis comment header. Bytes 1 to 6 spell "vorbis" and bytes 7 to
            // 10 hold the vendor length in little-endian order, so the new value is 0x7FFFFFFF.
            ASSERT_EQ(p.body[0], 3);
            p.body[7] = p.body[8] = p.body[9] = 0xFF;
            p.body[10] = 0x7F;
        }
    });
    TONAL_Handle h = TONAL_StreamCreateFile(0, writeTemp("damaged.ogg", damaged).c_str(), 0, 0, TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // The tags must be missing, yet the open succeeded and the samples below still match, since
    // decoding does not depend on the comments.
    EXPECT_EQ(TONAL_ChannelGetTags(h, 2), nullptr);
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "st44.ref.raw"));
    const std::vector<int16_t> got = asInt16(readToEnd(h));
    EXPECT_EQ(got.size(), ref.size());
    EXPECT_LE(maxDifference(got, ref), 1);
}

TEST_F(TonalVorbis, ALiveCaptureStartsAtTheGranuleOfItsFirstPage) {
    // Audio pages re-stamped as a capture that joined a stream: granules from 1 000 000 on,
    // page numbers that jump after the headers.
    const Bytes original = readFileBytes(dir_ + "long.ogg");
    // Negative until the first audio page sets it. Every later page gets the same shift, so the
    // distances between granules, and with them the duration, stay as they were.
    int64_t shift = -1;
    const Bytes capture = rewritePages(original, [&](ogg_page& p, int) {
        const int64_t g = ogg_page_granulepos(&p);
        // Header pages carry granule 0, and -1 marks a page on which no packet ends. Both must
        // keep their values.
        if (g <= 0) return;
        // With a first granule of 4096 the shift would be 995904, and a page at 8192 would then
        // move to 1004096.
        if (shift < 0) shift = 1000000 - g;
        setGranule(p, g + shift);
        setPageNo(p, static_cast<uint32_t>(ogg_page_pageno(&p)) + 5000);
    });
    // Still -1 if no audio page was seen, in which case the capture would be a plain copy and the
    // test would prove nothing.
    ASSERT_GT(shift, 0);
    TONAL_Handle ref = open("long.ogg");
    TONAL_Handle h = TONAL_StreamCreateFile(0, writeTemp("capture.ogg", capture).c_str(), 0, 0, TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    // Position 0 belongs to the first page's audio, although its granule stands at a million.
    EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), TONAL_ChannelGetLength(ref, TONAL_POS_BYTE));
    // a seek finds its pages by their granules
    const uint64_t at = TONAL_ChannelSeconds2Bytes(h, 23.5);
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, at, TONAL_POS_BYTE));
    ASSERT_TRUE(TONAL_ChannelSetPosition(ref, at, TONAL_POS_BYTE));
    Bytes a(16384), b(16384);
    ASSERT_EQ(TONAL_ChannelGetData(h, a.data(), 16384), 16384u);
    ASSERT_EQ(TONAL_ChannelGetData(ref, b.data(), 16384), 16384u);
    EXPECT_LE(maxDifference(asInt16(a), asInt16(b)), 1);
}

TEST_F(TonalVorbis, ASeekLandsOnTheExactSample) {
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "long.ref.raw"));
    TONAL_Handle h = open("long.ogg");
    ASSERT_NE(h, 0u);
    // The order jumps forwards and backwards, so a seek cannot succeed just by decoding on from
    // the last position.
    for (double seconds : {17.3, 0.0, 39.5, 2.0, 0.01}) {
        SCOPED_TRACE(seconds);
        const uint64_t pos = TONAL_ChannelSeconds2Bytes(h, seconds);
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, pos, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), pos);
        Bytes got(8192);
        const uint32_t n = TONAL_ChannelGetData(h, got.data(), 8192);
        // Close to the end fewer than 8192 bytes may remain, and the read must then return exactly
        // that remainder.
        ASSERT_EQ(n, std::min<uint64_t>(8192, ref.size() * 2 - pos));
        got.resize(n);
        // Positions are in bytes and the reference is in 16-bit samples, hence the halving: 2.0 s
        // is byte 352800 and sample 176400.
        const std::vector<int16_t> want(ref.begin() + static_cast<long>(pos / 2), ref.begin() + static_cast<long>((pos + n) / 2));
        EXPECT_LE(maxDifference(asInt16(got), want), 1);
    }
    // Four bytes are one stereo 16-bit frame, so this is the first whole frame position beyond the
    // end, and it must be refused.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, ref.size() * 2 + 4, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
}

}  // namespace
