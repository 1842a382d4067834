// MPEG audio files through the format probe: the channel's data, length and seeking are those
// of the MPEG decoder over the same bytes.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using tonaltest::ManualDevice;
namespace mpeg = tonal::mpeg;

std::vector<uint8_t> decoderBytes(const std::vector<uint8_t>& file, uint32_t flags, uint64_t seekTo = 0) {
    mpeg::MemorySource source(file.data(), file.size());
    mpeg::MpegOpenOptions options;
    options.flags = flags;
    auto decoder = mpeg::MpegDecoder::open(source, 0, options);
    if (!decoder) return {};
    if (seekTo && !decoder->seek(seekTo)) return {};
    return mpeg::test::decodeAll<uint8_t>(*decoder);
}

class TonalMpegFiles : public ManualDevice {};

struct MpegFileCase {
    const char* name;
    uint32_t chans;
    uint32_t freq;
    uint32_t flags;
    uint32_t bytesPerSample;
};

TEST_F(TonalMpegFiles, DecodingChannelDeliversTheDecoderOutputAtTheGaplessLengthAndSeeks) {
    const MpegFileCase cases[] = {
        {"gapless_44100", 2, 44100, 0, 2},
        {"gapless_22050_mono", 1, 22050, 0, 2},
        {"gapless_44100", 2, 44100, TONAL_SAMPLE_FLOAT | TONAL_STREAM_PRESCAN, 4},
        {"gapless_22050_mono", 1, 22050, TONAL_STREAM_PRESCAN, 2},
    };
    for (const MpegFileCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        MPEG_FIXTURE(data, std::string(c.name) + ".mp3");
        // the source the encoder was given: the gapless length is its sample count
        const std::vector<uint8_t> wav = mpeg::test::readFile(mpeg::test::fixturePath(std::string(c.name) + ".wav"));
        ASSERT_GT(wav.size(), 44u);
        const uint64_t samples = (wav.size() - 44) / 2;
        const std::vector<uint8_t> expected = decoderBytes(data, c.flags);
        ASSERT_EQ(expected.size(), samples * c.bytesPerSample);

        TONAL_Handle h = TONAL_StreamCreateFile(0, dataPath.c_str(), 0, 0, TONAL_STREAM_DECODE | c.flags);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        TONAL_ChannelInfo info{};
        ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_MP3));
        EXPECT_EQ(info.chans, c.chans);
        EXPECT_EQ(info.freq, c.freq);
        EXPECT_EQ(TONAL_ChannelGetLength(h, 0), samples * c.bytesPerSample);

        const std::vector<uint8_t> ours = tonaltest::readChannel(h);
        ASSERT_EQ(ours.size(), expected.size());
        EXPECT_TRUE(ours == expected);

        // a seek into the middle: the position reads back and the data from there is what the
        // decoder gives after the same seek; after a prescan that is the exact sample sought
        const uint64_t frameBytes = c.chans * c.bytesPerSample;
        const uint64_t target = (samples / c.chans * 3 / 5) * frameBytes;
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, target, 0)) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), target);
        const std::vector<uint8_t> afterSeek = decoderBytes(data, c.flags, target);
        ASSERT_FALSE(afterSeek.empty());
        if (c.flags & TONAL_STREAM_PRESCAN) {
            EXPECT_TRUE(afterSeek == std::vector<uint8_t>(expected.begin() + static_cast<ptrdiff_t>(target), expected.end()));
        }
        const std::vector<uint8_t> tail = tonaltest::readChannel(h, 4096);
        EXPECT_TRUE(tail == afterSeek);
        EXPECT_EQ(TONAL_ChannelGetPosition(h, 0), target + afterSeek.size());

        // beyond the end is refused and leaves the channel usable
        EXPECT_FALSE(TONAL_ChannelSetPosition(h, expected.size() + frameBytes, 0));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
        ASSERT_TRUE(TONAL_ChannelSetPosition(h, 0, 0));
        EXPECT_TRUE(tonaltest::readChannel(h) == expected);
        EXPECT_TRUE(TONAL_StreamFree(h));
    }
}

// The probe finds the frames behind a leading ID3v2 tag and behind leading junk, and a file of
// no known format is still refused as such.
TEST_F(TonalMpegFiles, ProbeFindsFramesAfterTagsAndJunkAndRefusesOtherBytes) {
    MPEG_FIXTURE(data, "gapless_44100.mp3");
    const std::vector<uint8_t> expected = decoderBytes(data, 0);
    ASSERT_FALSE(expected.empty());

    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.insert(tagged.end(), 20, 0);
    tagged.insert(tagged.end(), data.begin(), data.end());
    std::vector<uint8_t> junk(3000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 37 % 251 & 0x7F);
    junk.insert(junk.end(), data.begin(), data.end());

    for (const std::vector<uint8_t>* bytes : {&tagged, &junk}) {
        TONAL_Handle h = TONAL_StreamCreateFile(1, bytes->data(), 0, bytes->size(), TONAL_STREAM_DECODE);
        ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
        EXPECT_EQ(TONAL_ChannelGetLength(h, 0), expected.size());
        EXPECT_TRUE(tonaltest::readChannel(h) == expected);
        TONAL_StreamFree(h);
    }

    std::vector<uint8_t> text(20000, 'a');
    EXPECT_EQ(TONAL_StreamCreateFile(1, text.data(), 0, text.size(), TONAL_STREAM_DECODE), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
}

}  // namespace
