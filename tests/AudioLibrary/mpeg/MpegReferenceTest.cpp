// Decoded output against mpg123's on files made by lame and ffmpeg: every sample within one
// step at 16 bits, float output within an RMS error of 1e-4.
#include <cmath>

#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

namespace tonal::mpeg {
namespace {

using test::compare16;
using test::decodeAll;

// Opens each fixture from memory with MpegDecoder, reads it to the end through decodeAll and holds
// the result against a stored reference decode. Layer III output starts 529 samples per channel
// into the reference, so the comparisons there begin at that offset, counted in interleaved
// values. The parameterized suite covers layers, rates and channel counts at 16 bits; separate
// tests cover float output, the mono mix and different read sizes. Lengths are asserted before
// samples, because a shifted or shortened decode would make the sample differences meaningless.
struct ReferenceCase {
    const char* file;
    int layer;
    int sampleRate;
    int channels;
};

class MpegReference : public ::testing::TestWithParam<ReferenceCase> {};

// The layer picks the file extension, and the same base name leads to the reference, so a new case
// needs both files in the fixture directory.
TEST_P(MpegReference, Matches16BitOutputWithinOneStep) {
    const ReferenceCase& c = GetParam();
    MPEG_FIXTURE(data, std::string(c.file) + (c.layer == 3 ? ".mp3" : ".mp2"));
    const std::vector<int16_t> reference = test::readSamples<int16_t>(test::fixturePath(std::string(c.file) + ".ref.raw"));
    // Without this, an empty reference would match an empty Layer II decode, where nothing is
    // skipped.
    ASSERT_FALSE(reference.empty());

    MemorySource source(data.data(), data.size());
    MpegOpenOptions options;
    options.flags = kCreateIgnoreDelay;  // these files carry no delay information
    auto decoder = MpegDecoder::open(source, 0, options);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->info().layer, c.layer);
    EXPECT_EQ(decoder->info().sampleRate, c.sampleRate);
    EXPECT_EQ(decoder->info().channels, c.channels);

    // The odd read size is no multiple of a frame's output, so reads stop inside frames and the
    // decoder has to carry the rest over.
    std::vector<int16_t> ours = decodeAll<int16_t>(*decoder, 7777);
    // Layer III drops the decoder's own 529-sample delay even when ignoring the encoder's.
    const size_t skip = c.layer == 3 ? 529u * static_cast<size_t>(c.channels) : 0u;
    // For stereo Layer III, skip is 529 * 2 = 1058 values; for mono it is 529.
    ASSERT_EQ(ours.size() + skip, reference.size());
    test::Difference d = compare16(ours, reference, skip);
    EXPECT_LE(d.maxAbs, 1);
    // A small maximum proves little if only part was compared, so the count must cover the whole
    // output.
    EXPECT_EQ(d.compared, ours.size());
}

// The sampling rates reach MPEG-1 (32000 and up), MPEG-2 (16000 to 24000) and, for Layer III only,
// MPEG 2.5 (8000 and 11025). The lambda turns the file name into the test name, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MpegReference,
    ::testing::Values(ReferenceCase{"l3_44100_js_v2", 3, 44100, 2}, ReferenceCase{"l3_44100_s_b128", 3, 44100, 2},
                      ReferenceCase{"l3_48000_js_b320", 3, 48000, 2}, ReferenceCase{"l3_32000_m_b64", 3, 32000, 1},
                      ReferenceCase{"l3_22050_js_b64", 3, 22050, 2}, ReferenceCase{"l3_24000_s_v0", 3, 24000, 2},
                      ReferenceCase{"l3_16000_m_v5", 3, 16000, 1}, ReferenceCase{"l3_11025_js_v7", 3, 11025, 2},
                      ReferenceCase{"l3_8000_m_b16", 3, 8000, 1}, ReferenceCase{"l2_44100_s_192k", 2, 44100, 2},
                      ReferenceCase{"l2_48000_s_384k", 2, 48000, 2}, ReferenceCase{"l2_48000_m_48k", 2, 48000, 1},
                      ReferenceCase{"l2_32000_s_64k", 2, 32000, 2}, ReferenceCase{"l2_22050_s_96k", 2, 22050, 2},
                      ReferenceCase{"l2_16000_m_32k", 2, 16000, 1}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.file); });

TEST(MpegReferenceFloat, FloatOutputWithinRmsBound) {
    for (const char* name : {"l3_44100_js_v2", "l3_22050_js_b64"}) {
        SCOPED_TRACE(name);
        MPEG_FIXTURE(data, std::string(name) + ".mp3");
        const std::vector<float> reference = test::readSamples<float>(test::fixturePath(std::string(name) + ".ref.f32"));
        ASSERT_FALSE(reference.empty());
        MemorySource source(data.data(), data.size());
        MpegOpenOptions options;
        options.flags = kCreateIgnoreDelay | kCreateFloat;
        auto decoder = MpegDecoder::open(source, 0, options);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->info().bytesPerSample, 4);
        std::vector<float> ours = decodeAll<float>(*decoder);
        // Both files are stereo; a mono file in the list would need 529 here.
        const size_t skip = 529u * 2;
        ASSERT_EQ(ours.size() + skip, reference.size());
        double sum = 0, peak = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            double e = double(ours[i]) - double(reference[i + skip]);
            sum += e * e;
            peak = std::max(peak, std::abs(double(reference[i + skip])));
        }
        // If nothing was decoded this is 0 / 0, a NaN, and the check fails as it should.
        EXPECT_LT(std::sqrt(sum / double(ours.size())), 1e-4);
        EXPECT_GT(peak, 0.1);  // the comparison saw real signal
    }
}

TEST(MpegReferenceMono, MixToMonoMatchesReferenceDownmix) {
    MPEG_FIXTURE(data, "l3_44100_s_b128.mp3");
    const std::vector<int16_t> reference = test::readSamples<int16_t>(test::fixturePath("l3_44100_s_b128.mono.raw"));
    MemorySource source(data.data(), data.size());
    MpegOpenOptions options;
    options.flags = kCreateIgnoreDelay | kCreateMono;
    auto decoder = MpegDecoder::open(source, 0, options);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->info().outputChannels, 1);
    std::vector<int16_t> ours = decodeAll<int16_t>(*decoder);
    // The source is stereo, but mixing leaves one value per sample, so the offset is 529 and not
    // 1058. An empty reference fails here too.
    ASSERT_EQ(ours.size() + 529, reference.size());
    EXPECT_LE(compare16(ours, reference, 529).maxAbs, 1);
}

TEST(MpegReferenceChunks, OutputDoesNotDependOnReadSizes) {
    MPEG_FIXTURE(data, "l3_22050_js_b64.mp3");
    std::vector<int16_t> runs[3];
    const uint32_t chunks[3] = {4, 1000, 65536};
    for (int r = 0; r < 3; ++r) {
        // Each run needs its own source and decoder, since decoding moves through the stream.
        MemorySource source(data.data(), data.size());
        MpegOpenOptions options;
        auto decoder = MpegDecoder::open(source, 0, options);
        ASSERT_NE(decoder, nullptr);
        runs[r] = decodeAll<int16_t>(*decoder, chunks[r]);
    }
    // Three empty runs would also be equal to each other.
    EXPECT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
}

}  // namespace
}  // namespace tonal::mpeg
