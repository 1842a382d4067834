/*
 * Opens uncompressed WAV, RF64, AIFF and AIFC audio through the stream-creation calls and checks
 * format info, samples, seeking and error codes. Expected samples lie beside the fixtures: name
 * plus ".f32" holds them as floats, name plus ".s32" as 32-bit integers with the sample in the top
 * bits. Data reaches the library by path, by memory block, from an offset inside a larger file, or
 * through application procedures that reveal a file bit by bit. Inputs meant to be refused are
 * mostly built in memory, with one header field wrong at a time.
 */
#include "AudioLibrary/TonalTest.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using tonaltest::ManualDevice;

// An unset variable becomes an empty prefix, because a std::string must not be built from a null
// pointer; the path then starts at /audiolib.
std::string fixture(const std::string& name) {
    const char* dir = std::getenv("TONARIC_FIXTURES");
    return std::string(dir ? dir : "") + "/audiolib/pcm/" + name;
}

// A file that cannot be opened gives an empty vector, not an error, so a caller that depends on
// the content has to check for emptiness itself.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Copies the bytes into a vector of T, which also gives them the alignment T needs. Trailing bytes
// that do not fill a T are dropped: 10 bytes read as float give 2 values.
template <typename T>
std::vector<T> slurpAs(const std::string& path) {
    auto b = slurp(path);
    std::vector<T> v(b.size() / sizeof(T));
    std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
    return v;
}

class TonalPcmFiles : public ManualDevice {};

struct FileCase {
    const char* name;
    uint32_t ctype;
    // Bits per sample of the file, with 0x10000 added for floating point: 0x10020 is 32-bit float
    // and 0x10040 is 64-bit float.
    uint32_t origres;
    uint32_t chans;
    // Native output of these files is checked against rounded and clamped floats instead of the
    // top 16 bits of the integers.
    bool isFloat;
    // Native output is one unsigned byte per sample, also for AIFF, which stores its 8-bit samples
    // signed.
    bool eightBit;
};

const FileCase kFiles[] = {
    {"pcm_u8.wav", 0x50001, 8, 2, false, true},
    {"pcm_s16.wav", 0x50001, 16, 2, false, false},
    {"pcm_s24.wav", 0x50001, 24, 2, false, false},
    {"pcm_s32.wav", 0x50001, 32, 2, false, false},
    {"f32.wav", 0x50003, 0x10020, 2, true, false},
    {"f64.wav", 0x50003, 0x10040, 2, true, false},
    {"ext_s24_4ch.wav", 0x50001, 24, 4, false, false},
    {"rf64.wav", 0x50001, 16, 2, false, false},
    {"aiff_s16.aiff", 0x10006, 16, 2, false, false},
    {"aiff_s8.aiff", 0x10006, 8, 2, false, true},
    {"aiff_s24.aiff", 0x10006, 24, 2, false, false},
    {"aifc_none.aifc", 0x10006, 16, 2, false, false},
    {"aifc_sowt.aiff", 0x10006, 16, 2, false, false},
    {"aifc_fl32.aiff", 0x10006, 0x10020, 2, true, false},
};

// Each file is decoded twice, first as float against the .f32 reference and then in its native
// output format against the .s32 reference.
TEST_F(TonalPcmFiles, EveryLayoutDecodesExactlyToTheReference) {
    for (const auto& c : kFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = fixture(c.name);
        // float output: v / 2^(bits-1) for integers, float64 narrowed
        TONAL_Handle h = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info;
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_EQ(info.origres, c.origres);
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_STREQ(info.filename, path.c_str());
        auto ref = slurpAs<float>(path + ".f32");
        ASSERT_FALSE(ref.empty());
        // Lengths are in bytes of the output format, so each float sample of each channel counts
        // 4.
        EXPECT_EQ(TONAL_ChannelGetLength(h, 0), ref.size() * 4);
        auto got = tonaltest::readChannel(h, 10000);
        ASSERT_EQ(got.size(), ref.size() * 4);
        // A bytewise comparison allows no tolerance: a difference in the last bit of one sample
        // fails.
        EXPECT_EQ(std::memcmp(got.data(), ref.data(), got.size()), 0);
        // Reading to the end has to leave this code as the last error, so it is checked before
        // another library call can replace it.
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
        TONAL_StreamFree(h);

        // native output: 8-bit stays 8-bit, wider integers keep their top 16 bits, floats round
        h = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE);
        ASSERT_NE(h, 0u);
        auto ints = slurpAs<int32_t>(path + ".s32");
        got = tonaltest::readChannel(h, 10000);
        if (c.eightBit) {
            ASSERT_EQ(got.size(), ints.size());
            // The shift leaves a signed value from -128 to 127, and adding 128 makes it unsigned:
            // silence becomes 128 and the lowest sample 0.
            for (size_t i = 0; i < ints.size(); ++i) ASSERT_EQ(got[i], static_cast<uint8_t>((ints[i] >> 24) + 128)) << i;
        } else {
            ASSERT_EQ(got.size(), ints.size() * 2);
            std::vector<int16_t> s(ints.size());
            std::memcpy(s.data(), got.data(), got.size());
            for (size_t i = 0; i < ints.size(); ++i) {
                // Wider integers are cut, not rounded: 0x12345680 has to give 0x1234.
                int16_t want = static_cast<int16_t>(ints[i] >> 16);
                if (c.isFloat) {
                    // Floats are scaled by 32768 and rounded to the nearest integer. Full scale
                    // 1.0 gives 32768, which does not fit in 16 bits, so it has to come out as
                    // 32767.
                    long r = std::lround(static_cast<double>(ref[i]) * 32768.0);
                    want = static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
                }
                ASSERT_EQ(s[i], want) << i;
            }
        }
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalPcmFiles, SeekingLandsOnTheSameSamples) {
    const std::string path = fixture("pcm_s24.wav");
    TONAL_Handle h = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    auto ref = slurpAs<float>(path + ".f32");
    // A stereo float frame takes 8 bytes. Position 64003 lies 3 bytes inside frame 8000, and the
    // channel has to round it down to 64000.
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, 8000 * 8 + 3, 0));
    EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), 8000u * 8);
    std::vector<float> buf(200);
    ASSERT_EQ(TONAL_ChannelGetData(h, buf.data(), 800), 800u);
    // Frame 8000 of two channels starts at sample 16000 of the reference; the 800 bytes read are
    // 100 frames.
    EXPECT_EQ(std::memcmp(buf.data(), &ref[16000], 800), 0);
    // One frame past the end is refused, whereas an unaligned position inside the data was
    // accepted above.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, ref.size() * 4 + 8, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_DOUBLE_EQ(TONAL_ChannelBytes2Seconds(h, TONAL_ChannelGetLength(h, 0)), ref.size() / 2 / 44100.0);
}

TEST_F(TonalPcmFiles, MemoryBlocksOffsetsAndUtf16Paths) {
    auto bytes = slurp(fixture("pcm_s16.wav"));
    TONAL_Handle h = TONAL_StreamCreateFile(1, bytes.data(), 0, bytes.size(), TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    auto ints = slurpAs<int32_t>(fixture("pcm_s16.wav.s32"));
    EXPECT_EQ(tonaltest::readChannel(h, 10000).size(), ints.size() * 2);
    // A memory block needs its length stated; zero does not mean "to the end" here.
    EXPECT_EQ(TONAL_StreamCreateFile(1, bytes.data(), 0, 0, 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);

    // the same file behind 100 bytes of something else, opened with an offset
    std::string padded = std::string(std::getenv("TONARIC_HOME")) + "/padded.wav";
    {
        // The inner scope closes the stream, which flushes the bytes to disk before the library
        // opens the file.
        std::ofstream f(padded, std::ios::binary);
        std::string junk(100, 'x');
        f.write(junk.data(), 100);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Offset and length together select just the WAVE file, so the probe must see RIFF as the
    // first bytes and not the junk.
    h = TONAL_StreamCreateFile(0, padded.c_str(), 100, bytes.size(), TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(tonaltest::readChannel(h, 10000).size(), ints.size() * 2);

    // Widening char by char gives correct UTF-16 for ASCII paths only.
    std::u16string wide;
    for (char ch : fixture("pcm_s16.wav")) wide += static_cast<char16_t>(ch);
    h = TONAL_StreamCreateFile(0, wide.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_UNICODE);
    EXPECT_NE(h, 0u) << TONAL_ErrorGetCode();

    EXPECT_EQ(TONAL_StreamCreateFile(0, "/nonexistent/file.wav", 0, 0, 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEOPEN);
}

// Builds a WAVE file of silent 16-bit samples at 8000 Hz. Field values are not checked, so a
// caller can ask for a header that has to be refused, such as one with no channels.
std::vector<uint8_t> wave(uint16_t fmtSize, uint16_t tag, uint16_t chans, uint32_t dataBytes) {
    std::vector<uint8_t> v;
    auto put32 = [&](uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    auto put16 = [&](uint16_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after itself: with a 16-byte format chunk and 64 data bytes
    // that is 4 + 8 + 16 + 8 + 64 = 100.
    put32(4 + 8 + fmtSize + 8 + dataBytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(fmtSize);
    std::vector<uint8_t> f(fmtSize, 0);
    v.insert(v.end(), f.begin(), f.end());
    size_t at = v.size() - fmtSize;
    v[at] = static_cast<uint8_t>(tag);
    v[at + 1] = static_cast<uint8_t>(tag >> 8);
    // The fields below reach up to offset 14, so a shorter format chunk gets its tag only; writing
    // them would run past the end of the vector. The block align at offset 12 stays 0, and such a
    // file is still expected to open.
    if (fmtSize >= 16) {
        v[at + 2] = static_cast<uint8_t>(chans);
        uint32_t rate = 8000;
        std::memcpy(&v[at + 4], &rate, 4);
        uint32_t br = rate * 2 * chans;
        std::memcpy(&v[at + 8], &br, 4);
        v[at + 14] = 16;
    }
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(dataBytes);
    v.resize(v.size() + dataBytes, 0);
    (void)put16;
    return v;
}

TEST_F(TonalPcmFiles, ProbeErrors) {
    // The error tells how far the probe came: a format chunk of 14 bytes is no known file, zero
    // channels is a known file with an unusable format, and the ADPCM file has a codec that is not
    // available.
    auto shortFmt = wave(14, 1, 2, 64);
    EXPECT_EQ(TONAL_StreamCreateFile(1, shortFmt.data(), 0, shortFmt.size(), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    auto noChannels = wave(16, 1, 0, 64);
    EXPECT_EQ(TONAL_StreamCreateFile(1, noChannels.data(), 0, noChannels.size(), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FORMAT);
    auto good = wave(16, 1, 2, 64);
    EXPECT_NE(TONAL_StreamCreateFile(1, good.data(), 0, good.size(), 0), 0u);
    const char mo3[] = "MO3 something long enough";
    EXPECT_EQ(TONAL_StreamCreateFile(1, mo3, 0, sizeof(mo3), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    auto adpcm = slurp(fixture("adpcm.wav"));
    EXPECT_EQ(TONAL_StreamCreateFile(1, adpcm.data(), 0, adpcm.size(), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_CODEC);
    // AIFF sample rates whose exponent puts them outside 1 .. 2^32-1 (or negative)
    for (uint16_t exponent : {0x4060, 0x3FFE, 0xC00E, 0x7FFF}) {
        SCOPED_TRACE(exponent);
        // The rate is an 80-bit float with exponent bias 0x3FFF, and 0x400E with this mantissa
        // would be 44100. 0x4060 is far above 32 bits, 0x3FFE gives about 0.67, 0xC00E sets the
        // sign and 0x7FFF stands for infinity or not-a-number.
        std::vector<uint8_t> aiff = {'F', 'O', 'R', 'M', 0, 0, 0, 78, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18,
                                     0, 2, 0, 0, 0, 10, 0, 16, static_cast<uint8_t>(exponent >> 8),
                                     static_cast<uint8_t>(exponent), 0xAC, 0x44, 0, 0, 0, 0, 0, 0,
                                     'S', 'S', 'N', 'D', 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 0};
        // Ten frames of two 16-bit channels take 40 bytes; the SSND size of 48 also counts its 8
        // bytes of offset and block size.
        aiff.resize(aiff.size() + 40, 0);
        EXPECT_EQ(TONAL_StreamCreateFile(1, aiff.data(), 0, aiff.size(), 0), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FORMAT);
    }
}

TEST_F(TonalPcmFiles, LeadingId3TagAndPaddingAreSkippedAndKept) {
    auto body = slurp(fixture("pcm_s16.wav"));
    // Tag sizes carry 7 bits per byte: 0x17 * 128 + 0x70 = 2944 + 112 = 3056.
    std::vector<uint8_t> file = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x17, 0x70};  // 3056 bytes of tag
    std::vector<uint8_t> tag(3056, 0);
    tag[0] = 'T';
    file.insert(file.end(), tag.begin(), tag.end());
    file.insert(file.end(), 200, 0);  // padding after the tag
    file.insert(file.end(), body.begin(), body.end());
    TONAL_Handle h = TONAL_StreamCreateFile(1, file.data(), 0, file.size(), TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    const char* id3 = TONAL_ChannelGetTags(h, 1);
    ASSERT_NE(id3, nullptr);
    EXPECT_EQ(std::memcmp(id3, "ID3", 3), 0);
    // The tag body follows its 10-byte header, so the marker set in tag[0] shows up at index 10.
    EXPECT_EQ(id3[10], 'T');
    EXPECT_EQ(tonaltest::readChannel(h, 10000).size(), slurpAs<int32_t>(fixture("pcm_s16.wav.s32")).size() * 2);
}

// A file still downloading, behind the application's procedures: its length is the size it
// will have, its reads return what has arrived so far.
struct Growing {
    std::vector<uint8_t> data;
    // Raising this between reads is how a test lets more of the file arrive.
    size_t visible = 0;
    uint64_t pos = 0;
    bool closed = false;
    static void close(void* u) { static_cast<Growing*>(u)->closed = true; }
    // Reports the full size from the start, which lets the library tell a read that is short for
    // now from the end of the file.
    static uint64_t length(void* u) { return static_cast<Growing*>(u)->data.size(); }
    static uint32_t read(void* buf, uint32_t len, void* u) {
        auto* g = static_cast<Growing*>(u);
        // The comparison comes before the subtraction because both values are unsigned: with 4044
        // bytes visible and pos at 5000 the difference would wrap to a huge count.
        uint64_t n = std::min<uint64_t>(len, g->visible > g->pos ? g->visible - g->pos : 0);
        std::memcpy(buf, g->data.data() + g->pos, n);
        g->pos += n;
        return static_cast<uint32_t>(n);
    }
    static TONAL_Bool seek(uint64_t off, void* u) {
        auto* g = static_cast<Growing*>(u);
        // Going exactly to the visible edge is allowed, and the next read there returns 0.
        if (off > g->visible) return 0;
        g->pos = off;
        return 1;
    }
};

TEST_F(TonalPcmFiles, UserFileThatGrowsReturnsNothingThenTheNewData) {
    Growing g;
    g.data = slurp(fixture("pcm_s16.wav"));
    g.visible = 44 + 4000;  // header and 1000 frames so far
    TONAL_FileProcs procs{&Growing::close, &Growing::length, &Growing::read, &Growing::seek};
    TONAL_Handle h = TONAL_StreamCreateFileUser(0, TONAL_STREAM_DECODE, &procs, &g);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    std::vector<uint8_t> buf(8000);
    uint32_t total = 0;
    // Zero means nothing for now and ends the loop; 0xFFFFFFFF would mean an error or the end of
    // the stream and must not occur yet.
    for (uint32_t n; (n = TONAL_ChannelGetData(h, buf.data(), 8000)) != 0;) {
        ASSERT_NE(n, 0xFFFFFFFFu);
        total += n;
    }
    EXPECT_EQ(total, 4000u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_OK);  // nothing yet, but not the end
    EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_PLAYING});
    g.visible = g.data.size();
    auto rest = tonaltest::readChannel(h, 10000);
    // The fixture is a 44-byte header followed by samples alone, so both parts together must make
    // up the rest of the file, with nothing lost or repeated at the edge.
    EXPECT_EQ(total + rest.size(), g.data.size() - 44);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    ASSERT_TRUE(TONAL_StreamFree(h));
    EXPECT_TRUE(g.closed);

    EXPECT_EQ(TONAL_StreamCreateFileUser(3, 0, &procs, &g), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
}

}  // namespace
