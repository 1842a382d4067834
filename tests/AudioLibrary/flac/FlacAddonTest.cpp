// The FLAC add-on: FLAC and Ogg FLAC files made from known PCM decode to exactly that PCM in
// every output format, seek to the exact sample, keep their metadata blocks as tags, stall
// (rather than end) while a growing file lacks data, play chained Ogg FLAC in one channel and
// report a bit rate.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/flac/FlacFixtures.h"
#include "AudioLibrary/flac/tonal_flac.h"

#include <FLAC/format.h>

#include <cmath>
#include <string>

namespace {

using flactest::Bytes;
using flactest::FlacSpec;
using tonaltest::ManualDevice;

// Each test gets a fresh device from ManualDevice with the FLAC add-on loaded on top. The base
// setup runs first because the add-on is loaded into an already running library, and a failed load
// is fatal in SetUp, so the test body is then skipped.
class TonalFlac : public ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        // The add-on's entry function is passed where a file name would go, so no shared library
        // is looked up on disk. Nonzero is the handle of the loaded plugin.
        plugin = TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALFLACplugin), 0);
        ASSERT_NE(plugin, 0u) << TONAL_ErrorGetCode();
    }
    // Kept so that a test can check that a channel names this add-on as its decoder, and ask for
    // the add-on's format list.
    uint32_t plugin = 0;
};

// Opens a decoding channel over a file held in memory; the leading 1 selects memory, where 0 means
// a path. Callers keep the bytes in a named variable for as long as they use the channel.
TONAL_Handle openMemory(const Bytes& file, uint32_t flags = 0) {
    return TONAL_StreamCreateFile(1, file.data(), 0, file.size(), TONAL_STREAM_DECODE | flags);
}

// Everything the channel gives until its end, asked for in pieces of `chunk` bytes.
Bytes readFlacToEnd(TONAL_Handle h, uint32_t chunk = 10000) {
    Bytes all, buf(chunk);
    for (;;) {
        uint32_t n = TONAL_ChannelGetData(h, buf.data(), chunk);
        // Stops on the failure value as well as on 0, so a stall and a real end look alike here. A
        // caller that must tell them apart reads once more and checks the error code.
        if (n == 0xFFFFFFFFu || n == 0) break;
        // Only the first n bytes are fresh; a short last read leaves older data behind them in
        // buf.
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

template <class T>
std::vector<T> as(const Bytes& b) {
    std::vector<T> v(b.size() / sizeof(T));
    std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
    return v;
}

// What the channel should give for each source sample, in its output format.
enum class Out { Int16, Float, UInt8 };
// Rebuilds the source signal from the same spec the encoder was given and converts it
// independently of the add-on. Tests compare the result byte for byte, so the conversions here
// define the exact output, including how low bits are dropped.
Bytes expected(const FlacSpec& spec, Out out, size_t fromFrame = 0) {
    const std::vector<int32_t> pcm = flactest::signal(spec);
    Bytes b;
    for (size_t i = fromFrame * spec.chans; i < pcm.size(); ++i) {
        const int32_t s = pcm[i];
        if (out == Out::Float) {
            // Full scale maps to -1.0 up to just below 1.0. For 24 bits the factor is 2^-23, so
            // -8388608 becomes -1.0. A float has a 24-bit significand, so no source depth used
            // here loses anything.
            float f = static_cast<float>(s) * std::ldexp(1.0f, -static_cast<int>(spec.bits - 1));
            const auto* p = reinterpret_cast<const uint8_t*>(&f);
            b.insert(b.end(), p, p + 4);
        } else if (out == Out::UInt8) {
            // FLAC samples are signed while 8-bit output is unsigned with its middle at 128.
            // Flipping the top bit converts one to the other: -128 becomes 0, 0 becomes 128 and
            // 127 becomes 255.
            b.push_back(static_cast<uint8_t>(s ^ 0x80));
        } else {
            // Deeper sources lose their low bits without rounding: at 24 bits, 511 >> 8 gives 1.
            // Shallower ones are scaled up: at 12 bits, -2048 * 16 gives -32768. That side
            // multiplies because left-shifting a negative value was undefined before C++20.
            int16_t v = static_cast<int16_t>(spec.bits >= 16 ? s >> (spec.bits - 16) : s * (1 << (16 - spec.bits)));
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            b.insert(b.end(), p, p + 2);
        }
    }
    return b;
}

// The index of the first differing byte, or -1.
long firstDifference(const Bytes& a, const Bytes& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    // When one buffer is a prefix of the other, the shorter length is the answer: 90 bytes against
    // 100 with equal starts gives 90. So -1 means equal in length as well as content.
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

TEST_F(TonalFlac, DecodesEveryDepthExactlyInEachOutputFormat) {
    struct Case {
        const char* name;
        uint32_t bits, chans, rate;
        bool ogg;
        uint32_t flags;
        Out out;
    };
    // The out column must agree with the flags and depth beside it: the float flag gives Float at
    // any depth, and without it 8-bit sources give UInt8 and the others Int16.
    const Case cases[] = {
        {"16-bit stereo", 16, 2, 44100, false, 0, Out::Int16},
        {"16-bit stereo, float", 16, 2, 44100, false, TONAL_SAMPLE_FLOAT, Out::Float},
        {"24-bit: low 8 bits dropped", 24, 2, 48000, false, 0, Out::Int16},
        {"24-bit as float: 2^-23", 24, 2, 48000, false, TONAL_SAMPLE_FLOAT, Out::Float},
        {"8-bit: an 8-bit channel", 8, 1, 22050, false, 0, Out::UInt8},
        {"8-bit asked for float", 8, 1, 22050, false, TONAL_SAMPLE_FLOAT, Out::Float},
        {"12-bit: scaled up to 16", 12, 2, 32000, false, 0, Out::Int16},
        {"Ogg 16-bit", 16, 2, 44100, true, 0, Out::Int16},
        {"Ogg 24-bit as float", 24, 1, 96000, true, TONAL_SAMPLE_FLOAT, Out::Float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlacSpec spec;
        spec.bits = c.bits;
        spec.chans = c.chans;
        spec.rate = c.rate;
        spec.ogg = c.ogg;
        // This count does not divide evenly into the 7000-byte reads below, so the last read is
        // short. For 16-bit stereo the total is 120044 bytes: 17 full reads and 1044 bytes more.
        spec.frames = 30011;
        const Bytes file = flactest::encode(spec);
        TONAL_Handle h = openMemory(file, c.flags);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info;
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, c.ogg ? 0x10901u : 0x10900u);
        EXPECT_EQ(info.plugin, plugin);
        // The source depth is reported even when the output differs: a 24-bit file played as
        // 16-bit still says 24.
        EXPECT_EQ(info.origres, c.bits);
        EXPECT_EQ(info.freq, c.rate);
        EXPECT_EQ(info.chans, c.chans);
        // The mask keeps just the two sample format bits, so flags such as the decode flag do not
        // disturb the comparison. 16-bit output is the case where neither bit is set.
        EXPECT_EQ(info.flags & (TONAL_SAMPLE_8BITS | TONAL_SAMPLE_FLOAT),
                  c.out == Out::Float ? uint32_t{TONAL_SAMPLE_FLOAT} : c.out == Out::UInt8 ? uint32_t{TONAL_SAMPLE_8BITS} : 0u);
        const uint32_t width = c.out == Out::Float ? 4 : c.out == Out::UInt8 ? 1 : 2;
        // The length counts output bytes, not source bytes, so it follows the chosen format: 30011
        // mono frames of 8-bit audio are 30011 bytes, or 120044 when asked for as float.
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), uint64_t{spec.frames} * c.chans * width);
        const Bytes got = readFlacToEnd(h, 7000);
        const Bytes want = expected(spec, c.out);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(firstDifference(got, want), -1);
        uint8_t more[4];
        // A finished channel answers with the failure value and the ended code, not with 0, which
        // is kept for a channel that is waiting for data.
        EXPECT_EQ(TONAL_ChannelGetData(h, more, 4), 0xFFFFFFFFu);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalFlac, AFileMadeByTheFlacToolDecodesToItsSource) {
    // The reference encoder's output (the peer server's library is made the same way).
    const char* dir = std::getenv("TONARIC_FIXTURES");
    // Must come before base is built, since a std::string cannot be made from a null pointer. An
    // unset variable therefore fails the test rather than skipping it.
    ASSERT_NE(dir, nullptr);
    const std::string base = std::string(dir) + "/flac/";
    TONAL_Handle h = TONAL_StreamCreateFile(0, (base + "tone.flac").c_str(), 0, 0, TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    FILE* raw = std::fopen((base + "tone.raw").c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    Bytes want;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, raw)) > 0;) want.insert(want.end(), buf, buf + n);
    std::fclose(raw);
    // Guards against an empty or cut-off reference, against which a match would prove little.
    ASSERT_GT(want.size(), 100000u);
    const Bytes got = readFlacToEnd(h);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(firstDifference(got, want), -1);
    // The tags are a run of null-terminated strings, so this comparison sees the first one alone.
    const char* comments = TONAL_ChannelGetTags(h, TONAL_TAG_OGG);
    ASSERT_NE(comments, nullptr);
    EXPECT_STREQ(comments, "TITLE=Noon");
}

TEST_F(TonalFlac, WhatIsNotFlacIsLeftToTheNextDecoderWith41) {
    // The three inputs fail at different depths: no known magic at all, the native magic with
    // nonsense after it, and the Ogg magic with an empty page header. The last two get past a
    // check of the first four bytes.
    const Bytes notFlac[] = {
        Bytes(600, 0x11),
        [] {
            Bytes b = {'f', 'L', 'a', 'C'};
            b.resize(600, 0xEE);  // the magic, then no stream information
            return b;
        }(),
        [] {
            Bytes b = {'O', 'g', 'g', 'S'};
            b.resize(600, 0);  // a page header that holds no FLAC
            return b;
        }(),
    };
    const TONAL_PluginInfo* pinfo = TONAL_PluginGetInfo(plugin);
    ASSERT_NE(pinfo, nullptr);
    EXPECT_EQ(pinfo->version, 0x02040400u);
    ASSERT_EQ(pinfo->formatCount, 2u);
    EXPECT_STREQ(pinfo->formats[0].extensions, "*.flac;*.fla");
    EXPECT_STREQ(pinfo->formats[1].name, "Free Lossless Audio Codec (Ogg)");
    // Asking the entry function for item 1 yields the file opener, which lets the test call the
    // add-on directly instead of going through the library's own choice of decoder.
    auto opener = reinterpret_cast<TONAL_PluginFileOpener>(const_cast<void*>(TONALFLACplugin(1)));
    auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    for (const Bytes& b : notFlac) {
        TONAL_File f = svc->fileOpen(1, b.data(), 0, b.size(), 0, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(opener(f, 0), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
        // The opener returned 0 and so did not take the file over; closing it stays with the
        // caller.
        svc->fileClose(f);
        // The same bytes go through the public call, where the refusal must still come out as an
        // unknown format after other decoders have had their turn.
        EXPECT_EQ(openMemory(b), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }
    // SetUp has loaded this entry already, so a second load returns 0 and the ALREADY code rather
    // than a second handle.
    EXPECT_EQ(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALFLACplugin), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    EXPECT_EQ(TONAL_PluginLoad("TONALFLAC", 0), 0u);  // the name finds the same entry
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
}

TEST_F(TonalFlac, SeeksLandOnTheExactSample) {
    for (bool ogg : {false, true}) {
        SCOPED_TRACE(ogg ? "Ogg" : "native");
        FlacSpec spec;
        spec.ogg = ogg;
        spec.frames = 100000;
        spec.blocksize = 4096;
        const Bytes file = flactest::encode(spec);
        TONAL_Handle h = openMemory(file);
        ASSERT_NE(h, 0u);
        const Bytes all = expected(spec, Out::Int16);
        uint8_t head[64];
        // Reading first leaves decoded samples buffered, so the first seek has to discard them
        // instead of starting from a fresh decoder.
        ASSERT_EQ(TONAL_ChannelGetData(h, head, sizeof head), sizeof head);  // decoding is under way
        // With blocks of 4096, frame 4096 opens the second block and 4095 closes the first; 99999
        // is the last sample and 0 the first. The jumps go both ways. 77777 has to stay last,
        // because the count of remaining bytes below starts from it.
        for (uint64_t frame : {50000ull, 4096ull, 4095ull, 99999ull, 0ull, 77777ull}) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 4, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
            EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), frame * 4);
            Bytes got(4000);
            uint32_t n = TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size()));
            // Near the end a read may be short: from frame 99999 only 400000 - 399996 = 4 bytes
            // are left, so 4 is expected instead of 4000.
            const uint32_t left = static_cast<uint32_t>(all.size() - frame * 4);
            ASSERT_EQ(n, std::min<uint32_t>(4000, left));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, all.begin() + static_cast<long>(frame * 4)));
        }
        const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
        // The end itself is not a valid target. Byte 400000 is refused although 399996, the last
        // frame, was accepted above.
        EXPECT_FALSE(TONAL_ChannelSetPosition(h, length, TONAL_POS_BYTE));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
        EXPECT_FALSE(TONAL_ChannelSetPosition(h, 3, TONAL_POS_OGG));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
        // a refused seek leaves the channel where it was, and unlocked
        Bytes rest = readFlacToEnd(h);
        // The last good seek went to byte 311108 and 4000 bytes were read after it, so 84892 must
        // remain. Any other count means that a refused seek moved the channel.
        EXPECT_EQ(rest.size(), all.size() - (77777 * 4 + 4000));
        EXPECT_FALSE(TONAL_ChannelLock(h, 0));  // no seek left the channel's lock taken
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
        TONAL_StreamFree(h);
    }
}

// The application's file procedures over a file that is still arriving: the length is the
// whole file's, reads come back short until more is there.
struct Arriving {
    // The whole file, borrowed from the test. Only its first `visible` bytes can be read; the test
    // raises that mark while the channel holds a pointer to this object.
    const Bytes* data = nullptr;
    size_t visible = 0;
    size_t pos = 0;
    static uint64_t length(void* u) { return static_cast<Arriving*>(u)->data->size(); }
    static uint32_t read(void* buf, uint32_t len, void* u) {
        auto* a = static_cast<Arriving*>(u);
        // pos may lie beyond visible, since seek allows it. The comparison keeps the unsigned
        // subtraction from wrapping: with visible 3000 and pos 5000 the read gives 0 bytes, not a
        // huge count.
        size_t n = std::min<size_t>(len, a->visible > a->pos ? a->visible - a->pos : 0);
        std::memcpy(buf, a->data->data() + a->pos, n);
        a->pos += n;
        return static_cast<uint32_t>(n);
    }
    static TONAL_Bool seek(uint64_t to, void* u) {
        auto* a = static_cast<Arriving*>(u);
        // The limit is the full size, not what has arrived, so a seek into data still to come
        // succeeds and the following read comes back empty.
        if (to > a->data->size()) return 0;
        a->pos = to;
        return 1;
    }
    // One constant table serves all instances, because the state travels in the user pointer given
    // when the stream is created.
    static constexpr TONAL_FileProcs procs = {nullptr, &Arriving::length, &Arriving::read, &Arriving::seek};
};

TEST_F(TonalFlac, AGrowingFileStallsWhereTheDataEndsAndResumesWhenMoreArrives) {
    for (bool ogg : {false, true}) {
        SCOPED_TRACE(ogg ? "Ogg" : "native");
        FlacSpec spec;
        spec.ogg = ogg;
        spec.frames = 150000;
        spec.comments = {"TITLE=Growing"};
        const Bytes file = flactest::encode(spec);
        // The opener needs the stream information and the start of the first frame; in Ogg
        // that comes only with the frame's whole page (about 47 KB here).
        Arriving src{&file, ogg ? 50000u : 3000u};
        TONAL_Handle h = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE, &Arriving::procs, &src);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        Bytes got, buf(9000);
        int stalls = 0;
        for (;;) {
            uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
            // Only the failure value ends this loop, unlike readFlacToEnd, because 0 here means a
            // stall. The test must come before the insert, which uses n as an offset into buf.
            if (n == 0xFFFFFFFFu) break;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
            if (n == 0) {
                // nothing more yet: the channel waits instead of ending
                ASSERT_LT(src.visible, file.size()) << "stalled with all data there";
                ++stalls;
                // The step of 7919 bytes makes the data stop at arbitrary places inside frames and
                // pages. The cap keeps visible from passing the end of the buffer that read copies
                // from.
                src.visible = std::min(file.size(), src.visible + 7919);  // arrives in odd pieces
            }
        }
        // Shows that waiting was really exercised: eleven stalls need at least ten full steps,
        // about 79 KB of data that arrived after opening.
        EXPECT_GT(stalls, 10);
        EXPECT_EQ(src.visible, file.size());
        const Bytes want = expected(spec, Out::Int16);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(firstDifference(got, want), -1);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalFlac, ATruncatedFilePlaysWhatItHasAndEnds) {
    FlacSpec spec;
    spec.frames = 60000;
    const Bytes whole = flactest::encode(spec);
    // The stream information at the front is kept, so the file still promises 60000 frames. A
    // memory file cannot grow, so running out must end the channel rather than stall it.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
    TONAL_Handle h = openMemory(cut);
    ASSERT_NE(h, 0u);
    const Bytes got = readFlacToEnd(h);
    const Bytes want = expected(spec, Out::Int16);
    // Compressed size does not track samples exactly, so the two thirds of the file are only
    // required to yield between half and all of the audio.
    EXPECT_GT(got.size(), want.size() / 2);
    EXPECT_LT(got.size(), want.size());
    // What was played must be an exact prefix of the source, so nothing made up from the frame
    // that was cut through may appear.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    uint8_t more[4];
    EXPECT_EQ(TONAL_ChannelGetData(h, more, 4), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
}

TEST_F(TonalFlac, MetadataBlocksBecomeTags) {
    FlacSpec spec;
    spec.frames = 5000;
    spec.comments = {"TITLE=Noon", "ARTIST=Aurora Lane", "REPLAYGAIN_TRACK_GAIN=-4.50 dB"};
    spec.pictures = 2;
    spec.applications = 3;
    spec.cueSheet = true;
    const Bytes file = flactest::encode(spec);
    TONAL_Handle h = openMemory(file);
    ASSERT_NE(h, 0u);

    const char* c = TONAL_ChannelGetTags(h, TONAL_TAG_OGG);
    ASSERT_NE(c, nullptr);
    std::vector<std::string> comments;
    // An empty string closes the list. "TITLE=Noon" has 10 characters, so the pointer moves on by
    // 11, past the terminator, to the next comment.
    for (; *c; c += std::strlen(c) + 1) comments.emplace_back(c);
    EXPECT_EQ(comments, spec.comments);
    const char* vendor = TONAL_ChannelGetTags(h, TONAL_TAG_VENDOR);
    ASSERT_NE(vendor, nullptr);
    // The vendor string has a tag type of its own and is absent from the comment list compared
    // above. The constant comes from libFLAC, so the check follows the library that is linked in.
    EXPECT_STREQ(vendor, FLAC__VENDOR_STRING);

    for (uint32_t i = 0; i < 2; ++i) {
        // Pictures are reached by adding their index to the base type. The call returns a
        // character pointer for any tag, so structured tags have to be cast to their own type.
        auto* p = reinterpret_cast<const TONAL_FLACPicture*>(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_PICTURE + i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->apic, i == 0 ? 3u : 0u);
        EXPECT_STREQ(p->mime, "image/png");
        EXPECT_EQ(std::string(p->desc), "picture " + std::to_string(i));
        EXPECT_EQ(p->width, 32 + i);
        EXPECT_EQ(p->height, 16u);
        EXPECT_EQ(p->depth, 24u);
        ASSERT_EQ(p->length, 5u);
        // The last data byte carries the picture's index, which would expose blocks that were
        // swapped or returned twice.
        EXPECT_EQ(static_cast<const uint8_t*>(p->data)[4], i);
    }
    // Asking one past the last block gives null, which is how a caller counting upwards knows
    // where to stop.
    EXPECT_EQ(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_PICTURE + 2), nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        auto* a = reinterpret_cast<const TONAL_FLACApplication*>(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_APPLICATION + i));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->id, 0x744E7230u + i);  // "tNr0" + i
        ASSERT_EQ(a->length, 3u);
        EXPECT_EQ(static_cast<const uint8_t*>(a->data)[0], i);
        EXPECT_EQ(static_cast<const uint8_t*>(a->data)[2], 0xCD);
    }
    EXPECT_EQ(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_APPLICATION + 3), nullptr);

    auto* cue = reinterpret_cast<const TONAL_FLACCueSheet*>(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_CUE));
    ASSERT_NE(cue, nullptr);
    EXPECT_STREQ(cue->catalog, "1234567890123");
    EXPECT_EQ(cue->iscd, 0u);
    ASSERT_EQ(cue->ntracks, 2u);
    EXPECT_EQ(cue->tracks[0].number, 1);
    EXPECT_STREQ(cue->tracks[0].isrc, "USABC2100001");
    EXPECT_EQ(cue->tracks[0].type, 0u);
    EXPECT_EQ(cue->tracks[0].pre, 1u);
    ASSERT_EQ(cue->tracks[0].nindexes, 2u);
    EXPECT_EQ(cue->tracks[0].indexes[1].offset, 4410u);
    EXPECT_EQ(cue->tracks[0].indexes[1].number, 2u);
    // The second entry is the lead-out, which FLAC numbers 255 when the sheet does not describe a
    // CD, in keeping with iscd being 0. Its offset is the end of the audio, here all 5000 samples.
    EXPECT_EQ(cue->tracks[1].number, 255);
    EXPECT_EQ(cue->tracks[1].offset, 5000u);

    EXPECT_EQ(TONAL_ChannelGetTags(h, 0x12800), nullptr);  // not a FLAC tag type
    TONAL_StreamFree(h);

    // At most 1023 pictures are kept.
    FlacSpec many;
    many.frames = 1000;
    many.pictures = 1100;
    const Bytes crowded = flactest::encode(many);
    h = openMemory(crowded);
    ASSERT_NE(h, 0u);
    // Index 1022 is the 1023rd picture and the last one kept. The remaining 77 of the 1100 are
    // dropped without making the open fail.
    auto* last = reinterpret_cast<const TONAL_FLACPicture*>(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_PICTURE + 1022));
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->desc, "picture 1022");
    EXPECT_EQ(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_PICTURE + 1023), nullptr);
}

// What a stream-change sync saw: the decode count it fired at and the comments then.
struct FlacSyncLog {
    std::vector<std::pair<uint64_t, std::string>> seen;
    static void proc(TONAL_Handle, TONAL_Handle channel, uint32_t, void* user, uint64_t count) {
        // The tags are read inside the callback, so the log holds what the channel reported at
        // that moment rather than after the read returned.
        const char* c = TONAL_ChannelGetTags(channel, TONAL_TAG_OGG);
        // A missing comment list is logged as an empty string, since a std::string cannot be built
        // from null.
        static_cast<FlacSyncLog*>(user)->seen.emplace_back(count, c ? c : "");
    }
    // The log's own address is the user pointer, so the object must stay in place for as long as
    // the sync can fire.
    TONAL_Handle attach(TONAL_Handle h, uint32_t flags = 0) {
        // The position flag is what gives proc its fifth argument, count. That makes its signature
        // differ from TONAL_SyncProc, hence the cast, which goes through a plain function pointer
        // type.
        return TONAL_ChannelSetSync(h, TONAL_SYNC_OGG_CHANGE | TONAL_SYNC_POSITION_ARG | flags, 0,
                                    reinterpret_cast<TONAL_SyncProc>(reinterpret_cast<void (*)()>(&FlacSyncLog::proc)), this);
    }
};

TEST_F(TonalFlac, ChainedOggFlacPlaysEveryLogicalStreamAndAnnouncesEachNewOne) {
    FlacSpec first, second;
    first.ogg = second.ogg = true;
    first.frames = 30000;
    second.frames = 25000;
    // Differing serial numbers are what mark the two Ogg streams as separate, and the different
    // seed makes the second signal distinguishable from a repeat of the first.
    first.serial = 1111;
    second.serial = 2222;
    second.seed = 2;
    first.comments = {"TITLE=First"};
    second.comments = {"TITLE=Second"};
    first.totalKnown = false;  // the length is looked for in the file's last pages
    Bytes file = flactest::encode(first);
    const Bytes tail = flactest::encode(second);
    file.insert(file.end(), tail.begin(), tail.end());

    // The last pages belong to the second stream: no length is claimed.
    TONAL_Handle h = openMemory(file);
    ASSERT_NE(h, 0u);
    // All bits set stands for an unknown length, with the reason left in the error code.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    FlacSyncLog log;
    ASSERT_NE(log.attach(h), 0u);
    const Bytes got = readFlacToEnd(h, 6000);
    Bytes want = expected(first, Out::Int16);
    const Bytes want2 = expected(second, Out::Int16);
    want.insert(want.end(), want2.begin(), want2.end());
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(firstDifference(got, want), -1);
    // One entry for two streams: the start of the first is not announced, only the change to the
    // second.
    ASSERT_EQ(log.seen.size(), 1u);
    // The count is the output position of the join, 30000 frames * 4 bytes = 120000, although the
    // reads of 6000 bytes know nothing of it.
    EXPECT_EQ(log.seen[0].first, uint64_t{first.frames} * 4);
    EXPECT_EQ(log.seen[0].second, "TITLE=Second");
    EXPECT_STREQ(TONAL_ChannelGetTags(h, TONAL_TAG_OGG), "TITLE=Second");
    // the end makes the length known
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), want.size());

    // Only the start can be sought; it plays the first stream again.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 4000, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 0, TONAL_POS_BYTE));
    Bytes again(8000);
    ASSERT_EQ(TONAL_ChannelGetData(h, again.data(), 8000), 8000u);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), want.begin()));
    // Going back to the start must also bring back the first stream's comments, not just its
    // audio.
    EXPECT_STREQ(TONAL_ChannelGetTags(h, TONAL_TAG_OGG), "TITLE=First");
}

TEST_F(TonalFlac, ChainedOggFlacWhoseFirstStreamGivesItsLengthLosesItAtTheChange) {
    // A tail scan is only done when the stream information gives no length; here it gives the
    // first stream's, so the chain shows only when that stream ends.
    FlacSpec first, second;
    first.ogg = second.ogg = true;
    first.frames = 20000;
    second.frames = 40000;  // the tail holds only the second stream's pages
    first.serial = 7;
    second.serial = 8;
    second.comments = {"TITLE=Next"};
    Bytes file = flactest::encode(first);
    const Bytes tail = flactest::encode(second);
    file.insert(file.end(), tail.begin(), tail.end());
    TONAL_Handle h = openMemory(file, TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    // The length covers the first stream alone: 20000 frames * 8 bytes of stereo float are 160000,
    // although the file holds 60000 frames.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), uint64_t{first.frames} * 8);
    FlacSyncLog log;
    ASSERT_NE(log.attach(h, TONAL_SYNC_MIXTIME), 0u);
    // The extra 800 bytes are the first 100 frames of the second stream, so a single read has to
    // cross the join.
    Bytes part(uint64_t{first.frames} * 8 + 800);
    uint32_t n = TONAL_ChannelGetData(h, part.data(), static_cast<uint32_t>(part.size()));
    EXPECT_EQ(n, part.size());  // across the change in one read
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0].first, uint64_t{first.frames} * 8);
    // A length that was known when the file was opened is withdrawn once the second stream proves
    // it wrong.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ~0ull);
    const Bytes want2 = expected(second, Out::Float);
    // The tail of the read must match the second stream from its very first sample, so no gap or
    // leftover sits at the join.
    EXPECT_TRUE(std::equal(part.end() - 800, part.end(), want2.begin()));
}

TEST_F(TonalFlac, BitRateComesFromTheLengthOrFromWhatWasDecoded) {
    FlacSpec spec;
    spec.frames = 441000;  // ten seconds
    const Bytes file = flactest::encode(spec);
    TONAL_Handle h = openMemory(file);
    ASSERT_NE(h, 0u);
    float kbps = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps));
    // The expected rate is the whole file, metadata included, over its ten seconds: bytes * 8 / 10
    // gives bits per second, and / 1000 gives kilobits.
    EXPECT_NEAR(kbps, file.size() * 8 / 10.0 / 1000, 0.5);
    // The bit rate can be read but not set; an attribute number that nothing knows fails with a
    // different code below.
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_BITRATE, 300));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    EXPECT_FALSE(TONAL_ChannelGetAttribute(h, 0x10000, &kbps));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
    TONAL_StreamFree(h);

    // A stream whose length is not written: an estimate from the bytes read per sample.
    spec.totalKnown = false;
    const Bytes unsized = flactest::encode(spec);
    h = openMemory(unsized);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ~0ull);
    // 882000 bytes at 4 bytes a frame are 220500 frames, five of the ten seconds, so the estimate
    // is taken in mid-stream.
    Bytes half(441000 * 2);
    ASSERT_EQ(TONAL_ChannelGetData(h, half.data(), static_cast<uint32_t>(half.size())), half.size());
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps));
    const double actual = unsized.size() * 8 / 10.0 / 1000;
    EXPECT_NEAR(kbps, actual, actual * 0.05);  // what was read ahead of the decode is the error
    // The data is not needed, only the arrival at the end, after which the length is known: 441000
    // * 4 = 1764000 bytes.
    readFlacToEnd(h);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), uint64_t{spec.frames} * 4);
}

}  // namespace
