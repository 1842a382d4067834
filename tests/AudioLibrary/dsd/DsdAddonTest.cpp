// The DSD add-on on DSF and DSDIFF files of known tones (scripts/fixtures.d/dsd.sh): PCM against
// ffmpeg's decode of the same files, the output rates, raw and DoP output, seeks, tags, damaged
// and truncated files, and a download the channel waits for without blocking its reader.
#include "AudioLibrary/dsd/DsdStream.h"
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "support/lib/HeldDownload.h"

#include <filesystem>
#include <memory>

namespace {

using namespace vorbistest;

// Bits per second and channel, 64 * 44100. As bytes that is 352800 a second, so the 705600 bytes
// per channel expected below are two seconds.
constexpr uint32_t kDsd64 = 2822400;
constexpr uint32_t kDsdDecode = TONAL_STREAM_DECODE, kDsdFloat = TONAL_SAMPLE_FLOAT;
constexpr double kSixDb = 1.9952623149688795;  // 10^(6/20)

const TONAL_AddonFunctions& dsdServices() {
    return *static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
}

// The level of a tone and what is left when it is taken out (least squares at a known frequency),
// over one channel of interleaved float frames, leaving out the filters' settling at both ends.
struct DsdToneFit {
    // The level is the tone's amplitude, 1.0 at full scale; the residual is the RMS of the samples
    // once the tone is subtracted.
    double level = 0, residual = 0;
};
DsdToneFit fitDsdTone(const std::vector<float>& pcm, uint32_t chans, uint32_t ch, double freq, double rate) {
    // Drops 20 ms at each end, 882 frames at 44100 Hz. The loops test i + skip < frames because
    // frames - skip would wrap for a signal shorter than skip.
    const size_t frames = pcm.size() / chans, skip = static_cast<size_t>(rate / 50);
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = skip; i + skip < frames; ++i) {
        const double w = 2 * M_PI * freq * static_cast<double>(i) / rate, s = std::sin(w), c = std::cos(w), x = pcm[i * chans + ch];
        ss += s * s, sc += s * c, cc += c * c, xs += x * s, xc += x * c;
    }
    // Solves the two normal equations for x = a * sin + b * cos. With both terms fitted the tone's
    // phase does not matter, and hypot(a, b) is its amplitude.
    const double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double err = 0;
    size_t n = 0;
    for (size_t i = skip; i + skip < frames; ++i, ++n) {
        const double w = 2 * M_PI * freq * static_cast<double>(i) / rate;
        const double e = pcm[i * chans + ch] - a * std::sin(w) - b * std::cos(w);
        err += e * e;
    }
    // With no frames left to measure, the residual is 1.0, far above the limit the tests set, so
    // an empty signal cannot pass.
    return {std::hypot(a, b), n ? std::sqrt(err / static_cast<double>(n)) : 1.0};
}

// Where a DSDIFF file's sound data starts: the "DSD " chunk after the form header.
size_t dffSoundData(const Bytes& file) {
    // The form header takes 16 bytes: a 4-byte id, an 8-byte size and the form type. That type is
    // itself "DSD ", so the search has to start after it.
    for (size_t at = 16; at + 12 <= file.size();) {
        uint64_t size = 0;
        // DSDIFF sizes are big-endian, so the first byte read ends up highest.
        for (int i = 0; i < 8; ++i) size = size << 8 | file[at + 4 + static_cast<size_t>(i)];
        if (std::memcmp(file.data() + at, "DSD ", 4) == 0) return at + 12;
        // A chunk of odd size is followed by a pad byte that its size leaves out; without adding
        // it, the walk would read later headers one byte off.
        at += 12 + size + (size & 1);
    }
    // 0 stands for no sound chunk, which cannot be mistaken for a real result, as the lowest one
    // is 28.
    return 0;
}

uint8_t reverseDsdBits(uint8_t b) {
    uint8_t r = 0;
    // Bit i moves to bit 7 - i: 0x16, with bits 1, 2 and 4 set, becomes 0x68.
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i & 1) << (7 - i)));
    return r;
}

class TonalDsd : public tonaltest::ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        const char* root = std::getenv("TONARIC_FIXTURES");
        // Without the variable the directory stays empty and the check below fails, so missing
        // fixtures show up as a failure and not as a skipped test.
        dir_ = root ? std::string(root) + "/dsd/" : std::string();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "tone64.dsf")) << "the DSD fixtures were not generated";
        // loaded by an earlier test of the same process, or now
        if (!TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALDSDplugin), 0)) {
            ASSERT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
        }
    }
    void TearDown() override {
        // Both options are global and outlive a test. Tests here change them and others count on
        // 44100 Hz and 6 dB, so they are put back each time.
        TONAL_SetConfig(TONAL_CONFIG_DSD_FREQ, 44100);
        TONAL_SetConfig(TONAL_CONFIG_DSD_GAIN, 6);
        ManualDevice::TearDown();
    }
    TONAL_Handle open(const std::string& name, uint32_t flags = TONAL_SAMPLE_FLOAT) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    // The bytes are passed by address, and the tests keep b alive for as long as they read from
    // the channel.
    TONAL_Handle openBytes(const Bytes& b, uint32_t flags = TONAL_SAMPLE_FLOAT) {
        return TONAL_StreamCreateFile(1, b.data(), 0, b.size(), TONAL_STREAM_DECODE | flags);
    }
    // Straight through the add-on's opener, with the mode flags the probe does not pass on.
    TONAL_Handle openDirect(const std::string& name, uint32_t flags) {
        const TONAL_AddonFunctions& svc = dsdServices();
        TONAL_File f = svc.fileOpen(0, (dir_ + name).c_str(), 0, 0, 0, 0);
        if (!f) return 0;
        const TONAL_Handle h = tonal::dsd::DsdStream::openFile(svc, f, flags, 0);
        if (!h) {
            // A failed open leaves the file with the caller, so it is closed here. The error is
            // saved first and set again afterwards, because closing could replace the code the
            // test wants to see. On success the file is left to the stream.
            const int32_t err = TONAL_ErrorGetCode();
            svc.fileClose(f);
            svc.setError(err);
        }
        return h;
    }
    std::string dir_;
};

TEST_F(TonalDsd, BothContainersConvertToTheTonesFfmpegHearsWithSixDecibelsOfGain) {
    for (const char* name : {"tone64.dsf", "tone64.dff"}) {
        SCOPED_TRACE(name);
        const std::vector<float> ref = asFloat(readFileBytes(dir_ + name + ".f32"));
        // More than a second of stereo has to be there, or the comparison would rest on an empty
        // or cut reference.
        ASSERT_GT(ref.size(), 44100u * 2);
        TONAL_Handle h = open(name);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_DSD));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        // 705600 bytes per channel under a 25-byte window moving 8 bytes a frame
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), 88197u * 2 * 4);
        const std::vector<float> got = asFloat(readToEnd(h));
        EXPECT_EQ(got.size(), 88197u * 2);
        const double tones[2] = {1000, 440};
        for (uint32_t ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const DsdToneFit ours = fitDsdTone(got, 2, ch, tones[ch], 44100);
            const DsdToneFit theirs = fitDsdTone(ref, 2, ch, tones[ch], 44100);
            // a sine at 50 % modulation comes out at full scale
            EXPECT_NEAR(ours.level, theirs.level * kSixDb, 0.01);
            EXPECT_NEAR(ours.level, 1.0, 0.01);
            // nothing but the tone: no other channel's tone, no aliased noise
            EXPECT_LT(ours.residual, 1e-3);
            // Fits the other channel's tone on this channel, which would show swapped or leaking
            // channels.
            EXPECT_LT(fitDsdTone(got, 2, ch, tones[1 - ch], 44100).level, 1e-3);
        }
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalDsd, PcmComesAtTheLowestRateOfPowerOfTwoDecimationAtOrAboveTheLeast) {
    struct Case {
        const char* file;
        uint32_t leastRate;
        uint32_t rate;
        uint32_t chans = 2;
    };
    // DSD64 can be divided to 2822400 / 64 = 44100 or 2822400 / 32 = 88200, so a least rate of
    // 48000 takes the second. Asking for 20000 still gives 44100 and not 22050.
    for (const Case c : {Case{"tone64.dsf", 44100, 44100}, Case{"tone64.dsf", 48000, 88200}, Case{"tone128.dsf", 44100, 44100},
                         Case{"tone128.dsf", 96000, 176400}, Case{"tone64.dff", 20000, 44100},
                         // 32 bytes a channel for each output frame: more than the filter spans
                         Case{"tone256.dsf", 44100, 44100, 1}}) {
        SCOPED_TRACE(testing::Message() << c.file << " at least " << c.leastRate);
        // Set before the file is opened, since the channel's rate is checked right after it is
        // created. The option keeps the number asked for, not the rate it leads to.
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_DSD_FREQ, c.leastRate));
        EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_DSD_FREQ), c.leastRate);
        TONAL_Handle h = open(c.file);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, c.rate);
        const std::vector<float> got = asFloat(readToEnd(h));
        EXPECT_NEAR(fitDsdTone(got, c.chans, 0, 1000, c.rate).level, 1.0, 0.01);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalDsd, SixteenBitOutputIsTheFloatOutputRoundedAndTheGainCanChange) {
    TONAL_Handle f = open("tone64.dff");
    TONAL_Handle i = open("tone64.dff", 0);
    ASSERT_NE(f, 0u);
    ASSERT_NE(i, 0u);
    // Both channels hold the same number of frames, and a 16-bit sample is half as wide as a
    // float.
    EXPECT_EQ(TONAL_ChannelGetLength(i, TONAL_POS_BYTE) * 2, TONAL_ChannelGetLength(f, TONAL_POS_BYTE));
    const std::vector<float> fl = asFloat(readToEnd(f));
    const std::vector<int16_t> in = asInt16(readToEnd(i));
    ASSERT_EQ(fl.size(), in.size());
    int worst = 0;
    for (size_t k = 0; k < fl.size(); ++k) {
        // Full scale of 1.0 would round to 32768, one more than 16 bits can hold, hence the clamp.
        // A difference of one step is accepted below.
        const long want = std::clamp(std::lrint(fl[k] * 32768.0), -32768L, 32767L);
        worst = std::max(worst, static_cast<int>(std::labs(want - in[k])));
    }
    EXPECT_LE(worst, 1);
    // Keeps the comparison from passing on two silent or much too quiet outputs.
    EXPECT_GT(*std::max_element(in.begin(), in.end()), 32000);

    // the gain: per channel through its attribute, for new channels through the option
    float gain = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(f, TONAL_ATTRIB_DSD_GAIN, &gain));
    EXPECT_EQ(gain, 6.0f);
    // The channel was read to its end above, so it has to go back before it can be measured at the
    // new gain. At 0 dB the 50 % modulation comes out as 0.5.
    ASSERT_TRUE(TONAL_ChannelSetPosition(f, 0, TONAL_POS_BYTE));
    ASSERT_TRUE(TONAL_ChannelSetAttribute(f, TONAL_ATTRIB_DSD_GAIN, 0));
    EXPECT_NEAR(fitDsdTone(asFloat(readToEnd(f)), 2, 0, 1000, 44100).level, 0.5, 0.005);
    // The option takes an unsigned value, so a negative gain is passed as its two's complement and
    // comes back from the attribute as -6.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_DSD_GAIN, static_cast<uint32_t>(-6)));
    TONAL_Handle quiet = open("tone64.dff");
    ASSERT_TRUE(TONAL_ChannelGetAttribute(quiet, TONAL_ATTRIB_DSD_GAIN, &gain));
    EXPECT_EQ(gain, -6.0f);
    // Two changes of about a factor of two: 0.5 at 0 dB, divided by 1.995, is about 0.25.
    EXPECT_NEAR(fitDsdTone(asFloat(readToEnd(quiet)), 2, 0, 1000, 44100).level, 0.5 / kSixDb, 0.005);
}

TEST_F(TonalDsd, ChannelAttributesAndTags) {
    TONAL_Handle dff = open("tone64.dff");
    ASSERT_NE(dff, 0u);
    float v = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(dff, TONAL_ATTRIB_BITRATE, &v));
    // The bitrate is in kilobits per second over both channels: 2 * 2822400 / 1000 = 5644.8.
    EXPECT_FLOAT_EQ(v, 2 * kDsd64 * 0.001f);
    ASSERT_TRUE(TONAL_ChannelGetAttribute(dff, TONAL_ATTRIB_DSD_RATE, &v));
    EXPECT_EQ(v, static_cast<float>(kDsd64));
    for (uint32_t readOnly : {uint32_t{TONAL_ATTRIB_BITRATE}, uint32_t{TONAL_ATTRIB_DSD_RATE}}) {
        EXPECT_FALSE(TONAL_ChannelSetAttribute(dff, readOnly, 1));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    }
    // An attribute nobody knows gives a different error from one that is known but cannot be set.
    EXPECT_FALSE(TONAL_ChannelGetAttribute(dff, 0x14555, &v));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);

    EXPECT_STREQ(TONAL_ChannelGetTags(dff, TONAL_TAG_DSD_ARTIST), "Fixture Artist");
    EXPECT_STREQ(TONAL_ChannelGetTags(dff, TONAL_TAG_DSD_TITLE), "Fixture Title");
    const char* comment = TONAL_ChannelGetTags(dff, TONAL_TAG_DSD_COMMENT);
    ASSERT_NE(comment, nullptr);
    uint16_t year = 0;
    uint32_t textLength = 0;
    // The comment is a packed record: year at 0, month at 2, text length at 10, text from 14. The
    // numbers are in the machine's byte order, unlike the file's, and are copied out so that
    // alignment does not matter. The text is taken by its length, not up to a terminator.
    std::memcpy(&year, comment, 2);
    std::memcpy(&textLength, comment + 10, 4);
    EXPECT_EQ(year, 2026);
    EXPECT_EQ(comment[2], 12);  // month
    EXPECT_EQ(std::string(comment + 14, textLength), "Made by a sigma-delta loop");
    // The file holds one comment, so the next index has nothing; tag 1 is the ID3 tag, which only
    // the DSF fixture carries.
    EXPECT_EQ(TONAL_ChannelGetTags(dff, TONAL_TAG_DSD_COMMENT + 1), nullptr);
    EXPECT_EQ(TONAL_ChannelGetTags(dff, 1), nullptr);

    TONAL_Handle dsf = open("tone64.dsf");
    ASSERT_NE(dsf, 0u);
    const char* id3 = TONAL_ChannelGetTags(dsf, 1);
    ASSERT_NE(id3, nullptr);
    EXPECT_EQ(std::string(id3, 3), "ID3");
    const Bytes whole = readFileBytes(dir_ + "tone64.dsf");
    // Checks the fixture itself: the title has to lie in the file's last 40 bytes, or the
    // comparison with its last 33 would prove little.
    EXPECT_NE(std::string(whole.end() - 40, whole.end()).find("Fixture Tone"), std::string::npos);
    EXPECT_EQ(std::memcmp(id3, whole.data() + whole.size() - 33, 33), 0);
    EXPECT_EQ(TONAL_ChannelGetTags(dsf, TONAL_TAG_DSD_ARTIST), nullptr);
}

TEST_F(TonalDsd, DopWordsCarryTheDsdBytesUnderAlternatingOrConstantMarkers) {
    const Bytes dff = readFileBytes(dir_ + "tone64.dff");
    const size_t data = dffSoundData(dff);
    ASSERT_GT(data, 0u);
    TONAL_Handle h = openDirect("tone64.dff", kDsdDecode | kDsdFloat | TONAL_DSD_DOP);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    // Each DoP word carries 16 DSD bits of one channel, so the frame rate is 2822400 / 16 =
    // 176400.
    EXPECT_EQ(info.freq, kDsd64 / 16);
    EXPECT_EQ(info.origres, 24u);
    EXPECT_TRUE(info.flags & TONAL_DSD_DOP);
    // Two DSD bytes go into each word, so 705600 bytes per channel make 352800 frames of two
    // 4-byte floats.
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), 705600u / 2 * 2 * 4);
    // Counts on across the calls of expectWords, so each call is compared with the file from where
    // the last one stopped; changing the markers must not skip or repeat any sound.
    size_t frame = 0;  // DoP frames read so far
    auto expectWords = [&](size_t frames, const std::vector<uint32_t>& markers) {
        std::vector<float> got(frames * 2);
        ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size() * 4)), got.size() * 4);
        for (size_t f = 0; f < frames; ++f, ++frame)
            for (size_t ch = 0; ch < 2; ++ch) {
                // Scaling by 2^23 gives back the 24-bit word exactly, as a float holds 24
                // significant bits. Words with the marker 0xFA or 0xAA are negative, and the mask
                // takes off their sign extension.
                const auto word = static_cast<uint32_t>(static_cast<int32_t>(got[f * 2 + ch] * 8388608.0f)) & 0xFFFFFF;
                // One frame uses four file bytes, in the order left, right, left, right. The left
                // word therefore takes bytes 0 and 2, the earlier one in the higher place. The
                // marker pattern is expected to start afresh in each call, which fits the even
                // 1000 frames read each time.
                const uint32_t want = markers[f % markers.size()] << 16 | uint32_t{dff[data + frame * 4 + ch]} << 8 |
                                      dff[data + frame * 4 + 2 + ch];
                ASSERT_EQ(word, want) << "frame " << frame << " channel " << ch;
            }
    };
    expectWords(1000, {0x05, 0xFA});
    EXPECT_TRUE(TONAL_ChannelFlags(h, TONAL_DSD_DOP_AA, TONAL_DSD_DOP_AA) & TONAL_DSD_DOP_AA);
    expectWords(1000, {0xAA});
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    EXPECT_TRUE(info.flags & TONAL_DSD_DOP_AA);
    // The mask names both flags but the value only one, so the constant marker is switched off
    // while DoP stays on.
    TONAL_ChannelFlags(h, TONAL_DSD_DOP, TONAL_DSD_DOP | TONAL_DSD_DOP_AA);
    expectWords(1000, {0x05, 0xFA});
    // the gain is PCM's alone
    float gain = 0;
    EXPECT_FALSE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_DSD_GAIN, &gain));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
}

TEST_F(TonalDsd, RawOutputIsTheFilesBytesMostSignificantBitFirst) {
    const Bytes dff = readFileBytes(dir_ + "tone64.dff");
    const Bytes dsf = readFileBytes(dir_ + "tone64.dsf");
    const size_t data = dffSoundData(dff);
    TONAL_Handle a = openDirect("tone64.dff", kDsdDecode | TONAL_DSD_RAW);
    TONAL_Handle b = openDirect("tone64.dsf", kDsdDecode | TONAL_DSD_RAW);
    ASSERT_NE(a, 0u) << TONAL_ErrorGetCode();
    ASSERT_NE(b, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(a, &info));
    // A raw frame is one byte per channel, eight DSD bits, which gives 352800 frames a second.
    EXPECT_EQ(info.freq, kDsd64 / 8);
    EXPECT_TRUE(info.flags & TONAL_DSD_RAW);
    EXPECT_EQ(TONAL_ChannelGetLength(a, TONAL_POS_BYTE), 705600u * 2);
    const Bytes fromDff = readToEnd(a), fromDsf = readToEnd(b);
    ASSERT_EQ(fromDff.size(), 705600u * 2);
    // DSDIFF already stores its bytes interleaved with the first bit highest, so its sound chunk
    // must come through unchanged.
    EXPECT_TRUE(std::equal(fromDff.begin(), fromDff.end(), dff.begin() + static_cast<long>(data)));
    // the DSF's blocks per channel, interleaved and bit-reversed, are the same signal
    ASSERT_EQ(fromDsf.size(), fromDff.size());
    EXPECT_EQ(fromDsf, fromDff);
    // its first block of the left channel, as stored
    for (size_t k = 0; k < 4096; ++k) ASSERT_EQ(fromDsf[k * 2], reverseDsdBits(dsf[92 + k])) << k;
}

TEST_F(TonalDsd, ConflictingOrUnplayableModesAreRefused) {
    struct Case {
        const char* what;
        uint32_t flags;
    };
    for (const Case c : {Case{"raw on a playing channel", TONAL_DSD_RAW}, Case{"raw as float", kDsdDecode | kDsdFloat | TONAL_DSD_RAW},
                         Case{"DoP without float", kDsdDecode | TONAL_DSD_DOP},
                         Case{"0xAA DoP without float", kDsdDecode | TONAL_DSD_DOP_AA},
                         Case{"raw and DoP", kDsdDecode | TONAL_DSD_RAW | TONAL_DSD_DOP}}) {
        SCOPED_TRACE(c.what);
        // The cases go through openDirect so that these flags reach the add-on, and one and the
        // same error is expected for all of them.
        EXPECT_EQ(openDirect("tone64.dsf", c.flags), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    }
}

TEST_F(TonalDsd, TheRawSourceCreatorConvertsAnyByteSource) {
    const auto create = reinterpret_cast<TONAL_DSD_RawCreator>(const_cast<void*>(TONAL_GetConfigPtr(TONAL_CONFIG_DSD_RAWCREATOR)));
    ASSERT_NE(create, nullptr);
    EXPECT_FALSE(TONAL_SetConfigPtr(TONAL_CONFIG_DSD_RAWCREATOR, nullptr));  // it can only be read
    const Bytes dff = readFileBytes(dir_ + "tone64.dff");
    const size_t data = dffSoundData(dff);
    // Only the bare sound, without any header, so rate and channel count can come from nowhere but
    // the creator's arguments.
    const Bytes sound(dff.begin() + static_cast<long>(data), dff.begin() + static_cast<long>(data + 705600 * 2));
    const TONAL_AddonFunctions& svc = dsdServices();
    TONAL_File f = svc.fileOpen(1, sound.data(), 0, sound.size(), 0, 0);
    ASSERT_NE(f, nullptr);
    // A refused call must leave the file open and usable, because the next call creates its
    // channel from the same f.
    EXPECT_EQ(create(f, kDsd64, 0, TONAL_STREAM_DECODE, 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    // The last argument is the least PCM rate. 48000 leads to 88200, although the option is still
    // at its default of 44100.
    TONAL_Handle raw = create(f, kDsd64, 2, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, 48000);
    ASSERT_NE(raw, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(raw, &info));
    EXPECT_EQ(info.freq, 88200u);
    // Brings the file's channel to the same least rate through the option, so that the two outputs
    // can be compared byte for byte.
    TONAL_SetConfig(TONAL_CONFIG_DSD_FREQ, 48000);
    TONAL_Handle file = open("tone64.dff");
    ASSERT_NE(file, 0u);
    const Bytes a = readToEnd(raw), b = readToEnd(file);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
}

TEST_F(TonalDsd, SeeksLandOnABlockGroupInDsfAndOnTheFrameInDsdiff) {
    for (const char* name : {"tone64.dsf", "tone64.dff"}) {
        SCOPED_TRACE(name);
        const bool dsf = std::string(name).ends_with(".dsf");
        TONAL_Handle whole = open(name);
        ASSERT_NE(whole, 0u);
        // One uninterrupted decode serves as the reference for what must follow every seek.
        const std::vector<float> all = asFloat(readToEnd(whole));
        TONAL_Handle h = open(name);
        std::vector<float> got(100 * 2);
        auto expectFramesFrom = [&](uint64_t frame) {
            ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), 800), 800u);
            // The floats must match exactly, so the samples after a seek may not depend on where
            // the filter was before it.
            for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], all[frame * 2 + k]) << k;
        };
        for (uint64_t frame : {uint64_t{50000}, uint64_t{1234}, uint64_t{88000}}) {
            SCOPED_TRACE(frame);
            // an inexact seek stays where the add-on landed: DSF on its 4096-byte blocks (8
            // bytes per channel a frame), DSDIFF on the frame
            const uint64_t reached = dsf ? frame * 8 / 4096 * 4096 / 8 : frame;
            // Here the 8 is the size of a PCM frame of two floats. That it equals the DSD bytes
            // per channel in a frame is a coincidence of this rate.
            ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 8, TONAL_POS_BYTE | TONAL_POS_INEXACT)) << TONAL_ErrorGetCode();
            EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), reached * 8);
            expectFramesFrom(reached);
            // an exact one is decoded forward from there
            ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 8, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
            EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), frame * 8);
            expectFramesFrom(frame);
        }
        const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
        // The length itself is already out of range; the last position that can be reached is one
        // frame before it.
        EXPECT_FALSE(TONAL_ChannelSetPosition(h, length, TONAL_POS_BYTE));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
        EXPECT_FALSE(TONAL_ChannelSetPosition(h, 1, TONAL_POS_OGG));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    }
}

// Byte edits of the fixtures: each either opens with 41 or plays without the damaged part.
Bytes patchedDsd(Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    // Writes over bytes in place, so at plus the new bytes must fit in b. The parameter is a copy,
    // and the fixture stays as it was for the next case.
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
}
void putBe(Bytes& b, size_t at, uint64_t v, int width) {
    // Fills from the last byte backwards, dropping what does not fit the width: 1000 in four bytes
    // becomes 00 00 03 E8.
    for (int i = width - 1; i >= 0; --i, v >>= 8) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}
size_t findIn(const Bytes& b, const char* id) {
    // Finds the first place where the four characters occur, chunk header or not. A missing id
    // gives b.size(), so callers may only ask for ids the fixture has.
    const auto it = std::search(b.begin(), b.end(), id, id + 4);
    return static_cast<size_t>(it - b.begin());
}

TEST_F(TonalDsd, DamagedHeadersAreNotDsd) {
    const Bytes dsf = readFileBytes(dir_ + "tone64.dsf");
    const Bytes dff = readFileBytes(dir_ + "tone64.dff");
    Bytes noRate = dff;
    std::memcpy(noRate.data() + findIn(dff, "FS  "), "XX  ", 4);
    Bytes propPastForm = dff;
    // A DSDIFF chunk's 8-byte size follows its 4-byte id, hence the + 4 here and the plain 4 for
    // the form itself.
    putBe(propPastForm, findIn(dff, "PROP") + 4, 0x7FFFFFFFFFFFull, 8);
    Bytes hugeFormSize = dff;
    putBe(hugeFormSize, 4, ~0ull, 8);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The DSF offsets follow its fixed headers: the first chunk's size is at 4, the fmt chunk
    // starts at 28 with its size at 32, channels are at 52, bits per sample at 60, block size at
    // 72, and the data chunk starts at 80. Numbers are little-endian, so the patch at 36 changes
    // the upper half of the fmt size and makes it huge.
    const Case cases[] = {
        {"DSF chunk size not 28", patchedDsd(dsf, 4, {29})},
        {"DSF fmt chunk too short", patchedDsd(dsf, 32, {20})},
        {"DSF fmt chunk past the file", patchedDsd(dsf, 36, {0, 0, 0, 0x10})},
        {"DSF 4 bits per sample", patchedDsd(dsf, 60, {4})},
        {"DSF no channels", patchedDsd(dsf, 52, {0})},
        {"DSF block size 0", patchedDsd(dsf, 72, {0, 0})},
        {"DSF no data chunk", patchedDsd(dsf, 80, {'d', 'a', 't', 'x'})},
        {"DSDIFF without a rate", noRate},
        {"DSDIFF property chunk past its form", propPastForm},
        {"only the first 16 bytes", Bytes(dff.begin(), dff.begin() + 16)},
        {"cut inside the properties", Bytes(dff.begin(), dff.begin() + static_cast<long>(findIn(dff, "CHNL")) + 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(openBytes(c.bytes), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }
    // a form size past the file's end: the chunks present are still read
    TONAL_Handle h = openBytes(hugeFormSize);
    EXPECT_NE(h, 0u) << TONAL_ErrorGetCode();
    // DST-compressed sound cannot be played as DSD
    Bytes dst = dff;
    // The compression type comes after the chunk's id and size, 12 bytes in. The file is well
    // formed, so the error names the codec and not the format.
    std::memcpy(dst.data() + findIn(dff, "CMPR") + 12, "DST ", 4);
    EXPECT_EQ(openBytes(dst), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_CODEC);
}

TEST_F(TonalDsd, TagSizesPastTheirChunkLoseTheTagNotThePlayback) {
    const Bytes dff = readFileBytes(dir_ + "tone64.dff");
    const Bytes dsf = readFileBytes(dir_ + "tone64.dsf");
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t lostTag, keptTag;
    };
    Bytes artistPast = dff, commentPast = dff, countPast = dff, id3Past = dsf, metaPast = dsf;
    // The first field of the DIAR chunk, 12 bytes in, is the length of its text.
    putBe(artistPast, findIn(dff, "DIAR") + 12, 0xFFFFFF00u, 4);
    // After the 12-byte header come the 2-byte comment count and then the comment, whose text
    // length is 10 bytes into it.
    putBe(commentPast, findIn(dff, "COMT") + 12 + 2 + 10, 1000, 4);
    putBe(countPast, findIn(dff, "COMT") + 12, 40000, 2);
    // The tag is the file's last 33 bytes, and its size field holds seven bits a byte. 0x7F in the
    // third byte adds 127 * 128 = 16256.
    id3Past[dsf.size() - 33 + 8] = 0x7F;  // the ID3 size now runs past the file's end
    // The metadata offset is a little-endian 8-byte number at byte 20, here pointed 5 bytes past
    // the end.
    for (int i = 0; i < 8; ++i) metaPast[20 + static_cast<size_t>(i)] = static_cast<uint8_t>((dsf.size() + 5) >> (8 * i));
    const Case cases[] = {
        {"DIAR length past its chunk", artistPast, TONAL_TAG_DSD_ARTIST, TONAL_TAG_DSD_TITLE},
        {"comment text past its chunk", commentPast, TONAL_TAG_DSD_COMMENT, TONAL_TAG_DSD_TITLE},
        {"ID3 size past the file", id3Past, 1, 0},
        {"metadata offset past the file", metaPast, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TONAL_Handle h = openBytes(c.bytes);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetTags(h, c.lostTag), nullptr);
        // 0 means the case has no second tag that should survive.
        if (c.keptTag) {
            EXPECT_NE(TONAL_ChannelGetTags(h, c.keptTag), nullptr);
        }
        // The damage is in the tags alone, so every one of the 88197 frames still has to come.
        EXPECT_EQ(readToEnd(h).size(), 88197u * 2 * 4);
        TONAL_StreamFree(h);
    }
    // a comment count larger than the chunk holds keeps the comment that is there
    TONAL_Handle h = openBytes(countPast);
    ASSERT_NE(h, 0u);
    EXPECT_NE(TONAL_ChannelGetTags(h, TONAL_TAG_DSD_COMMENT), nullptr);
    EXPECT_EQ(TONAL_ChannelGetTags(h, TONAL_TAG_DSD_COMMENT + 1), nullptr);
}

TEST_F(TonalDsd, AFileThatEndsEarlyPlaysWhatItHoldsAndAFullLastBlockIsKept) {
    const Bytes dsf = readFileBytes(dir_ + "tone64.dsf");
    const Bytes dff = readFileBytes(dir_ + "tone64.dff");
    const size_t dffData = dffSoundData(dff);
    struct Case {
        const char* what;
        Bytes bytes;
        uint64_t bytesPerChannel;  // of DSD that plays
    };
    const Case cases[] = {
        // 92 bytes of headers, then 10.5 groups of two 4096-byte blocks: ten whole groups play
        {"DSF cut inside a block group", Bytes(dsf.begin(), dsf.begin() + 92 + 10 * 8192 + 4096), 10 * 4096},
        {"DSDIFF cut inside its sound", Bytes(dff.begin(), dff.begin() + static_cast<long>(dffData) + 100001), 50000},
        {"DSF whose samples fill its last block", readFileBytes(dir_ + "exact.dsf"), 20 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TONAL_Handle h = openBytes(c.bytes);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        // One frame for the first 25 bytes and one more for each 8 after them. Ten blocks are
        // 40960 bytes, or 5117 frames; the DSDIFF's 100001 bytes give 50000 per channel, dropping
        // the odd one, and 6247 frames.
        const uint64_t frames = (c.bytesPerChannel - 25) / 8 + 1;
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), frames * info.chans * 4);
        const std::vector<float> got = asFloat(readToEnd(h));
        EXPECT_EQ(got.size(), frames * info.chans);
        EXPECT_NEAR(fitDsdTone(got, info.chans, 0, 1000, 44100).level, 1.0, 0.02);
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalDsd, ADownloadStallsWhereItsDataStopsThenPlaysOn) {
    const Bytes file = readFileBytes(dir_ + "tone64.dsf");
    constexpr size_t kFirst = 92 + 30 * 8192 + 3000;  // thirty block groups and a part
    // The server sends the first kFirst bytes and keeps back the rest until release() is called.
    testsupport::HeldDownload server(file, kFirst);
    TONAL_Handle h = TONAL_StreamCreateURL(server.url("tone64.dsf").c_str(), 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT,
                                           nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(TONAL_ChannelGetTags(h, 1), nullptr);  // the tag at the end is not fetched for
    // Frame 80000 needs DSD byte 640000 of each channel, and only 30 * 4096 = 122880 have arrived.
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 80000 * 8, TONAL_POS_BYTE));  // not downloaded yet
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    // every whole block group that arrived plays; then reads bring nothing, and the stream lives on
    const size_t arrived = ((30 * 4096 - 25) / 8 + 1) * 8;
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The data may come in over several reads, so what each one gives is collected until the
    // expected amount is there. The deadline ends the loop if the download never gets that far.
    while (got.size() < arrived && std::chrono::steady_clock::now() < deadline) {
        const Bytes more = readUntilStalled(h, 5);
        got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), arrived);
    EXPECT_TRUE(readUntilStalled(h, 20).empty());
    server.release();
    const Bytes rest = readToEnd(h);
    got.insert(got.end(), rest.begin(), rest.end());
    TONAL_Handle local = open("tone64.dsf");
    // Comparing both parts joined together with a local read shows that the stall neither lost nor
    // repeated a sample and did not disturb the filter.
    EXPECT_EQ(got, readToEnd(local));
}

TEST_F(TonalDsd, BothContainersOpenAsDsdAtTheDefaultRateAndASecondLoadIsRefused) {
    // loaded once already by the set-up
    EXPECT_EQ(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALDSDplugin), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    for (const char* name : {"tone64.dsf", "tone64.dff"}) {
        SCOPED_TRACE(name);
        const TONAL_Handle h = open(name);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_DSD));
        // Holds in any test order only because the tear-down puts the rate option back.
        EXPECT_EQ(info.freq, 44100u) << "DSD is converted to 44.1 kHz PCM unless asked otherwise";
        TONAL_StreamFree(h);
    }
}

}  // namespace
