// The platform decoders on files made by ffmpeg: AAC in M4A (priming and valid frames) and in
// ADTS (behind junk too), Apple Lossless against its source, 5.1 channel order, seeks, the
// probe's last step with the add-ons' error, refused formats and addresses, a download that
// stalls the channel instead of blocking its reader, and FFmpeg's decoders loaded only when a
// file needs them.
#include "AudioLibrary/platform/tonal_platform.h"
#include "AudioLibrary/vorbis/VorbisTestSupport.h"
#include "platform/audio/decoders/AudioFile.h"
#include "platform/audio/decoders/FfmpegLoader.h"
#include "support/PeakHeap.h"
#include "support/lib/Gate.h"
#include "support/lib/RawHttpServer.h"

#include <link.h>

#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace vorbistest;
using testsupport::Gate;
using testsupport::RawHttpServer;

std::string platformFixtureDir() {
    const char* dir = std::getenv("TONARIC_FIXTURES");
    return dir ? std::string(dir) + "/platform/" : std::string();
}

// An add-on that refuses everything with error 44, as one that recognised the data but could
// not decode it would.
TONAL_Handle refuseWithCodecError(TONAL_File, uint32_t) {
    static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions))->setError(TONAL_ERROR_CODEC);
    return 0;
}
const TONAL_PluginFormat kRefusingFormat = {0x20001, "Refusing", "*.none"};
const TONAL_PluginInfo kRefusingInfo = {TONAL_VERSION_WORD, 1, &kRefusingFormat};
const void* refusingCodecEntry(uint32_t face) {
    if (face == 0) return &kRefusingInfo;
    if (face == 1) return reinterpret_cast<const void*>(&refuseWithCodecError);
    return nullptr;
}

std::vector<int16_t> high16Of24(const Bytes& raw) {
    std::vector<int16_t> out(raw.size() / 3);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(raw[3 * i + 1] | raw[3 * i + 2] << 8);
    return out;
}

float floatOf24(const Bytes& raw, size_t i) {
    const int32_t v = static_cast<int32_t>(uint32_t(raw[3 * i]) << 8 | uint32_t(raw[3 * i + 1]) << 16 | uint32_t(raw[3 * i + 2]) << 24) >> 8;
    return static_cast<float>(v) / 8388608.0f;
}

class TonalPlatform : public tonaltest::ManualDevice {
protected:
    uint32_t rate() const override { return 48000; }
    void SetUp() override {
        ManualDevice::SetUp();
        dir_ = platformFixtureDir();
        ASSERT_TRUE(std::filesystem::exists(dir_ + "aac.m4a")) << "the platform decoder fixtures were not generated";
    }
    TONAL_Handle open(const std::string& name, uint32_t flags = 0) {
        return TONAL_StreamCreateFile(0, (dir_ + name).c_str(), 0, 0, TONAL_STREAM_DECODE | flags);
    }
    static const TONAL_TagCaCodec* codecOf(TONAL_Handle h) {
        return reinterpret_cast<const TONAL_TagCaCodec*>(TONAL_ChannelGetTags(h, TONAL_TAG_CA_CODEC));
    }
    std::string dir_;
};

TEST_F(TonalPlatform, Mpeg4AacStartsAfterItsPrimingAndEndsAtItsValidFrames) {
    const uint64_t sourceBytes = readFileBytes(dir_ + "st44.raw").size();
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "aac.s16"));  // priming dropped, end not trimmed
    ASSERT_GT(ref.size() * 2, sourceBytes);
    TONAL_Handle h = open("aac.m4a");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_CA));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), sourceBytes);
    const TONAL_TagCaCodec* codec = codecOf(h);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->atype, 0x61616320u);  // 'aac '
    EXPECT_NE(std::string(codec->name).find("AAC"), std::string::npos) << codec->name;
    float kbps = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps));
    EXPECT_GT(kbps, 64);
    EXPECT_LT(kbps, 200);
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_BITRATE, 1));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    const std::vector<int16_t> got = asInt16(readToEnd(h));
    EXPECT_EQ(got.size() * 2, sourceBytes);
    EXPECT_LE(maxDifference(got, ref), 1);
    TONAL_StreamFree(h);

    const std::vector<float> refFloat = asFloat(readFileBytes(dir_ + "aac.f32"));
    h = open("aac.m4a", TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    const std::vector<float> gotFloat = asFloat(readToEnd(h));
    ASSERT_EQ(gotFloat.size() * 2, sourceBytes);
    double worst = 0;
    for (size_t i = 0; i < gotFloat.size(); ++i) worst = std::max(worst, std::fabs(double(gotFloat[i]) - refFloat[i]));
    EXPECT_LE(worst, 1e-6);
}

TEST_F(TonalPlatform, AdtsIsFoundBehindJunkAndPlaysEveryFrame) {
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "adts.s16"));
    for (const char* name : {"adts.aac", "junk300.aac"}) {
        SCOPED_TRACE(name);
        TONAL_Handle h = open(name);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        const TONAL_TagCaCodec* codec = codecOf(h);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->ftype, 0x61647473u);  // 'adts'
        EXPECT_STREQ(codec->name, "AAC");
        float kbps = -1;
        ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps));
        EXPECT_EQ(kbps, 0.0f);
        EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), ref.size() * 2);
        const std::vector<int16_t> got = asInt16(readToEnd(h));
        EXPECT_EQ(got.size(), ref.size());
        EXPECT_LE(maxDifference(got, ref), 1);
        TONAL_StreamFree(h);
    }
}

// The feeder of a push stream: the read procedure hands out what the probe asks for, up to a
// limit; what follows is pushed.
struct PlatformPushFeed {
    const Bytes* data;
    size_t at;
    size_t probeLimit;
    static uint32_t read(void* buffer, uint32_t length, void* user) {
        auto* f = static_cast<PlatformPushFeed*>(user);
        const size_t n = std::min<size_t>(length, f->probeLimit > f->at ? f->probeLimit - f->at : 0);
        std::memcpy(buffer, f->data->data() + f->at, n);
        f->at += n;
        return static_cast<uint32_t>(n);
    }
    static void close(void*) {}
    static uint64_t length(void*) { return 0; }
};

TEST_F(TonalPlatform, AdtsPushedInPiecesStallsBetweenThemAndPlaysWhole) {
    const Bytes file = readFileBytes(dir_ + "adts.aac");
    TONAL_Handle local = open("adts.aac");
    ASSERT_NE(local, 0u);
    const Bytes want = readToEnd(local);
    TONAL_StreamFree(local);
    ASSERT_GT(want.size(), 44100u * 4);
    // the probe reads a little of the stream, or as much as it likes, before the pushes begin:
    // either way the decoder reads from the start, and a read past the pushed data stalls,
    // also where the pushed data ends at a frame's start or inside its header
    size_t frameStart = 0;
    while (frameStart < 1000 && frameStart + 7 <= file.size())
        frameStart += (size_t(file[frameStart + 3] & 3) << 11) | (size_t(file[frameStart + 4]) << 3) | (file[frameStart + 5] >> 5);
    ASSERT_LT(frameStart + 7, file.size());
    ASSERT_EQ(file[frameStart], 0xFF) << "no frame header where the frame lengths lead";
    for (const size_t probeLimit : {size_t{1500}, frameStart, frameStart + 3, file.size()}) {
        SCOPED_TRACE(probeLimit);
        PlatformPushFeed feed{&file, 0, probeLimit};
        static const TONAL_FileProcs kProcs = {&PlatformPushFeed::close, &PlatformPushFeed::length,
                                               &PlatformPushFeed::read, nullptr};
        TONAL_Handle h = TONAL_StreamCreateFileUser(2, TONAL_STREAM_DECODE, &kProcs, &feed);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        TONAL_ChannelGetInfo(h, &info);
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_CA));
        EXPECT_EQ(info.freq, 44100u);
        EXPECT_EQ(info.chans, 2u);
        ASSERT_LT(feed.at, file.size()) << "the probe read the whole stream: nothing is left to push";
        Bytes got, buf(8192);
        int stalls = 0;
        for (;;) {
            uint32_t n;
            while ((n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()))) > 0) {
                ASSERT_NE(n, 0xFFFFFFFFu) << "the stream ended while data was still to come, after " << got.size();
                got.insert(got.end(), buf.begin(), buf.begin() + n);
            }
            if (feed.at == file.size()) break;
            ++stalls;
            const uint32_t taken = TONAL_StreamPutFileData(h, file.data() + feed.at,
                                                           static_cast<uint32_t>(std::min<size_t>(3000, file.size() - feed.at)));
            ASSERT_NE(taken, 0xFFFFFFFFu) << TONAL_ErrorGetCode();
            ASSERT_GT(taken, 0u) << "a stalled channel left no room for more data";
            feed.at += taken;
        }
        EXPECT_GT(stalls, 0);
        ASSERT_EQ(TONAL_StreamPutFileData(h, nullptr, 0), 0u);
        const Bytes rest = readToEnd(h);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the pushed stream decodes as the file does";
        TONAL_StreamFree(h);
    }
}

TEST_F(TonalPlatform, AppleLosslessIsBitExact) {
    const std::vector<int16_t> src16 = asInt16(readFileBytes(dir_ + "st44.raw"));
    TONAL_Handle h = open("alac16.m4a");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.origres, 16u);
    EXPECT_EQ(codecOf(h)->atype, 0x616C6163u);  // 'alac'
    EXPECT_EQ(TONAL_ChannelGetLength(h, TONAL_POS_BYTE), src16.size() * 2);
    EXPECT_EQ(asInt16(readToEnd(h)), src16);
    TONAL_StreamFree(h);

    // 24 bits: as 16 with the low byte dropped, or as float
    const Bytes src24 = readFileBytes(dir_ + "st24.raw");
    h = open("alac24.m4a");
    ASSERT_NE(h, 0u);
    TONAL_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.origres, 24u);
    EXPECT_EQ(asInt16(readToEnd(h)), high16Of24(src24));
    TONAL_StreamFree(h);
    h = open("alac24.m4a", TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    const std::vector<float> f = asFloat(readToEnd(h));
    ASSERT_EQ(f.size(), src24.size() / 3);
    size_t wrong = 0;
    for (size_t i = 0; i < f.size(); ++i) wrong += f[i] != floatOf24(src24, i);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(TonalPlatform, FiveOneAacComesOutInWaveOrder) {
    TONAL_Handle h = open("ch6.m4a", TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    ASSERT_EQ(info.chans, 6u);
    const std::vector<float> pcm = asFloat(readToEnd(h));
    ASSERT_GT(pcm.size(), 6u * 40000);
    expectToneOfEachWaveChannel(pcm, 6, info.freq);
}

TEST_F(TonalPlatform, SeeksLandOnTheirFrame) {
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "sweep20.s16"));
    TONAL_Handle h = open("sweep20.m4a");
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    ASSERT_EQ(length, 20u * 44100 * 4);
    std::vector<int16_t> got(4410 * 2);
    for (uint64_t frame : {uint64_t{220500}, uint64_t{1000}, uint64_t{777777}, uint64_t{0}}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, frame * 4, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, TONAL_POS_BYTE), frame * 4);
        ASSERT_EQ(TONAL_ChannelGetData(h, got.data(), static_cast<uint32_t>(got.size() * 2)), got.size() * 2);
        const std::vector<int16_t> want(ref.begin() + static_cast<long>(frame * 2), ref.begin() + static_cast<long>(frame * 2 + got.size()));
        // A few LSB apart at most: the decoder's noise substitution draws from a generator that a
        // seek does not rewind. One frame off would be a thousand apart.
        EXPECT_LE(maxDifference(got, want), 64);
    }
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, length, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    EXPECT_FALSE(TONAL_ChannelSetPosition(h, 1, TONAL_POS_OGG));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    // the end comes at the valid frames, after a seek too
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, length - 4000, TONAL_POS_BYTE));
    EXPECT_EQ(readToEnd(h).size(), 4000u);
}

TEST_F(TonalPlatform, ComesLastInTheProbeAndKeepsTheAddOnsError) {
    ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&refusingCodecEntry), 0), 0u);
    TONAL_Handle h = open("aac.m4a");
    EXPECT_NE(h, 0u) << TONAL_ErrorGetCode();
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_OK);
    TONAL_StreamFree(h);
    // neither the add-on nor the platform: the add-on's error stands
    for (const char* name : {"tone.wma", "st24.raw"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(name), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_CODEC);
    }
}

TEST_F(TonalPlatform, RefusesWhatThePlatformDoesNotDecode) {
    EXPECT_EQ(open("tone.wma"), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    // an MPEG-4 file whose audio is not one of the platform's codecs
    EXPECT_EQ(open("opus.mp4"), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    // an MPEG-4 file it cannot read whose first bytes hold ADTS headers is not played as ADTS
    // (an Opus packet can hold them by chance)
    {
        const auto mp4 = readFileBytes(dir_ + "opus.mp4");
        const auto adts = readFileBytes(dir_ + "adts.aac");
        ASSERT_GT(mp4.size(), 8u);
        ASSERT_EQ(std::memcmp(mp4.data() + 4, "ftyp", 4), 0);
        const size_t ftypSize = size_t(mp4[0]) << 24 | size_t(mp4[1]) << 16 | size_t(mp4[2]) << 8 | mp4[3];
        ASSERT_LT(ftypSize, 200u);
        const std::string path = std::string(std::getenv("TONARIC_HOME")) + "/adts-in.mp4";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(mp4.data()), static_cast<std::streamsize>(ftypSize));
            out.write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));
        }
        EXPECT_EQ(TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    }
    // the phone's media library is not here, and its addresses never reach the network code
    for (const char* url : {"ipod-library://item/item.m4a?id=42", "IPOD-LIBRARY://item/item.mp3?id=7"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(TONAL_StreamCreateURL(url, 0, TONAL_STREAM_DECODE, nullptr, nullptr), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEOPEN);
    }
}

// Bytes in memory as an audio file's source, counting what is read; of unknown size unless
// told.
class CountingMemorySource final : public platform::audio::AudioFileSource {
public:
    CountingMemorySource(std::string bytes, bool sized) : bytes_(std::move(bytes)), sized_(sized) {}
    int32_t readAt(int64_t position, uint32_t count, void* buffer, uint32_t& got) override {
        const auto at = static_cast<size_t>(std::min<int64_t>(position, static_cast<int64_t>(bytes_.size())));
        got = static_cast<uint32_t>(std::min<size_t>(count, bytes_.size() - at));
        std::memcpy(buffer, bytes_.data() + at, got);
        furthest = std::max<int64_t>(furthest, position + got);
        return platform::audio::kAudioNoErr;
    }
    int64_t size() override { return sized_ ? static_cast<int64_t>(bytes_.size()) : std::numeric_limits<int64_t>::max(); }
    int64_t furthest = 0;

private:
    std::string bytes_;
    bool sized_;
};

// A first box no real MPEG-4 file has is refused from the first 16 bytes, before FFmpeg's
// demuxer (which would reserve what the box claims) reads anything; real files still open.
TEST_F(TonalPlatform, AFirstBoxThatCannotBeRealIsRefusedBeforeTheDemuxerSeesIt) {
    auto box = [](uint32_t size, const char* type, size_t total) {
        std::string b(total, '\0');
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(size >> (24 - 8 * i));
        std::memcpy(b.data() + 4, type, 4);
        std::memcpy(b.data() + 8, "M4A \0\0\0\0", std::min<size_t>(8, total - 8));
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool sized;
    };
    const Case cases[] = {
        {"an ftyp of 1.2 GB in a segment", std::string("\x47\x40\x11\x10" "ftyp" "\x00\x01\xc1\x00", 12), false},
        {"an ftyp of 5000 bytes", box(5000, "ftyp", 6000), true},
        {"an ftyp of no brand", box(8, "ftyp", 64), true},
        {"an ftyp to the end of the file", box(0, "ftyp", 64), true},
        {"an ftyp with a 64-bit size", box(1, "ftyp", 64), true},
        {"an ftyp larger than its file", box(200, "ftyp", 64), true},
        {"a moov larger than its file", box(100000, "moov", 64), true},
        {"a moov of 1 GB in a stream", box(1u << 30, "moov", 64), false},
    };
    for (const Case& c : cases) {
        CountingMemorySource source(c.bytes, c.sized);
        int32_t status = 0;
        EXPECT_FALSE(platform::audio::AudioFile::open(source, 0, status)) << c.what;
        EXPECT_EQ(status, platform::audio::kAudioFileInvalidFileError) << c.what;
        EXPECT_LE(source.furthest, 16) << c.what;
    }
    const Bytes real = readFileBytes(dir_ + "aac.m4a");
    for (const bool sized : {true, false}) {
        CountingMemorySource source(std::string(real.begin(), real.end()), sized);
        int32_t status = 0;
        EXPECT_TRUE(platform::audio::AudioFile::open(source, 0, status)) << status;
    }
}

// A packet table naming a packet of 160 MB (found by the fuzzer in a file of 1344 bytes) had
// the stream reserve it to read into; such a file is refused as it opens.
TEST_F(TonalPlatform, APacketLargerThanAnyCodecMakesIsRefused) {
    Bytes file = readFileBytes(dir_ + "aac.m4a");
    const std::string text(file.begin(), file.end());
    const auto stsz = text.find("stsz");
    ASSERT_NE(stsz, std::string::npos);
    // type, version and flags, the size of every sample (0: each has its own), the count, the sizes
    const size_t firstSize = stsz + 4 + 4 + 4 + 4;
    ASSERT_EQ(text.substr(stsz + 8, 4), std::string(4, '\0'));
    for (int i = 0; i < 4; ++i) file[firstSize + i] = static_cast<uint8_t>((160u << 20) >> (24 - 8 * i));
    CountingMemorySource source(std::string(file.begin(), file.end()), true);
    int32_t status = 0;
    const auto run = tonaric::test::PeakHeap::within(16 << 20, [&] { return !platform::audio::AudioFile::open(source, 0, status); });
    EXPECT_TRUE(run.ok) << "held " << run.peakBytes << " bytes at once";
    EXPECT_EQ(status, platform::audio::kAudioFileInvalidFileError);
    // through the library: the stream would reserve the packet to read it
    const auto path = std::string(std::getenv("TONARIC_HOME")) + "/huge-packet.m4a";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const auto opened = tonaric::test::PeakHeap::within(16 << 20, [&] {
        const TONAL_Handle h = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE);
        if (h) TONAL_StreamFree(h);
        return h == 0;
    });
    EXPECT_TRUE(opened.ok) << "held " << opened.peakBytes << " bytes at once";
}

// A stream of unknown length is buffered for seconds at the rate its packet table implies: a
// table of one frame a packet (found by the fuzzer in a file of 1.3 KB) made that rate, and the
// buffer, a gigabyte. It buffers no more than the file's audio as PCM would take.
TEST_F(TonalPlatform, AStreamBuffersNoMoreThanItsAudioTakesWhateverItsPacketTableSays) {
    Bytes file = readFileBytes(dir_ + "aac.m4a");
    const std::string text(file.begin(), file.end());
    const auto stts = text.find("stts");
    ASSERT_NE(stts, std::string::npos);
    // type, version and flags, the entry count, then a sample count and its duration each
    auto at32 = [&](size_t at) { return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3]; };
    const uint32_t entries = at32(stts + 8);
    ASSERT_GT(entries, 0u);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t duration = stts + 12 + 8 * i + 4;
        ASSERT_GT(at32(duration), 1u);
        for (int k = 0; k < 4; ++k) file[duration + k] = k == 3;
    }
    static const TONAL_FileProcs kProcs = {&PlatformPushFeed::close, &PlatformPushFeed::length, &PlatformPushFeed::read, nullptr};
    PlatformPushFeed feed{&file, 0, file.size()};
    TONAL_Handle h = 0;
    const auto run = tonaric::test::PeakHeap::within(16 << 20, [&] {
        h = TONAL_StreamCreateFileUser(1, TONAL_STREAM_DECODE, &kProcs, &feed);
        return h != 0;
    });
    EXPECT_TRUE(run.ok) << "held " << run.peakBytes << " bytes at once; error " << TONAL_ErrorGetCode();
    if (h) TONAL_StreamFree(h);
}

// Whatever a file declares, FFmpeg gets no more than the largest real need in one allocation.
TEST_F(TonalPlatform, FfmpegsSingleAllocationIsCapped) {
    ASSERT_TRUE(platform::audio::ff::loadFfmpegDecoders());
    void* tooMuch = av_malloc(platform::audio::ff::kFfmpegMaxAllocation + 1);
    EXPECT_EQ(tooMuch, nullptr);
    av_free(tooMuch);
    void* enough = av_malloc(16 << 20);
    EXPECT_NE(enough, nullptr);
    av_free(enough);
}

// Whether a shared library whose file name starts with `prefix` is loaded in this process.
bool platformTestLibraryLoaded(const char* prefix) {
    struct Search {
        const char* prefix;
        bool found;
    } search{prefix, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* p) {
            auto* s = static_cast<Search*>(p);
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            const char* slash = std::strrchr(name, '/');
            const char* base = slash ? slash + 1 : name;
            if (std::strncmp(base, s->prefix, std::strlen(s->prefix)) == 0) s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// FFmpeg's demuxers and decoders bring about a hundred libraries with them: a process loads
// them with the first file that needs them, not when it starts.
TEST_F(TonalPlatform, FfmpegsDecodersComeWithTheFirstFileThatNeedsThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where no other test loaded them
    EXPECT_EXIT(
        {
            if (platformTestLibraryLoaded("libavcodec.so") || platformTestLibraryLoaded("libavformat.so")) std::_Exit(1);
            if (!open("adts.aac")) std::_Exit(2);
            std::_Exit(platformTestLibraryLoaded("libavcodec.so") && platformTestLibraryLoaded("libavformat.so") ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "")
        << "exit 1: loaded at start-up; 2: the file did not open; 3: not loaded by it";
}

TEST_F(TonalPlatform, AGrowingDownloadStallsTheChannelAndResumes) {
    const Bytes file = readFileBytes(dir_ + "sweep20.m4a");
    const std::vector<int16_t> ref = asInt16(readFileBytes(dir_ + "sweep20.s16"));
    constexpr size_t kFirst = 100000;
    auto gate = std::make_shared<Gate>();
    RawHttpServer server([&, gate](const std::string&, RawHttpServer::Connection& c) {
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n";
        if (!c.write(head) || !c.write(file.data(), kFirst)) return;
        gate->wait();
        c.write(file.data() + kFirst, file.size() - kFirst);
    });
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "sweep20.m4a").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_CA));
    // what has come plays; then reads bring nothing (they do not wait) until more comes
    Bytes got, buf(16384);
    int empty = 0;
    while (empty < 50) {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        ASSERT_NE(n, 0xFFFFFFFFu) << "the stream ended while its download was held";
        if (n == 0) ++empty;
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    EXPECT_GT(got.size(), 100000u);
    EXPECT_LT(got.size(), ref.size() * 2 / 2);
    gate->release();
    const Bytes rest = readToEnd(h);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got.size(), 20u * 44100 * 4);
    EXPECT_LE(maxDifference(asInt16(got), ref), 1);
}

}  // namespace
