// Encoder delay and padding: lame's information frame, the iTunes comment, the decoder's
// own delay; files that must come out exactly as long as what was encoded.
#include <cmath>

#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

namespace tonal::mpeg {
namespace {

using test::decodeAll;

// Samples of a 16-bit PCM WAV file written by sox (44-byte header).
std::vector<int16_t> wavSamples(const std::string& path) {
    std::vector<uint8_t> bytes = test::readFile(path);
    if (bytes.size() < 44) return {};
    std::vector<int16_t> out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

std::unique_ptr<MpegDecoder> openBytes(MemorySource& source, uint32_t flags, const std::vector<uint8_t>* id3 = nullptr) {
    MpegOpenOptions options;
    options.flags = flags;
    if (id3) {
        options.id3v2 = id3->data();
        options.id3v2Size = id3->size();
    }
    return MpegDecoder::open(source, 0, options);
}

struct GaplessCase {
    const char* name;
    int channels;
};

TEST(MpegGapless, LameFilesComeOutExactlyAsLongAsTheirSourceAndMatchTheReference) {
    for (GaplessCase c : {GaplessCase{"gapless_44100", 2}, GaplessCase{"gapless_22050_mono", 1}}) {
        SCOPED_TRACE(c.name);
        MPEG_FIXTURE(data, std::string(c.name) + ".mp3");
        const std::vector<int16_t> original = wavSamples(test::fixturePath(std::string(c.name) + ".wav"));
        const std::vector<int16_t> reference = test::readSamples<int16_t>(test::fixturePath(std::string(c.name) + ".ref.raw"));
        ASSERT_FALSE(original.empty());
        for (uint32_t prescan : {0u, uint32_t{kCreatePrescan}}) {
            MemorySource source(data.data(), data.size());
            auto decoder = openBytes(source, prescan);
            ASSERT_NE(decoder, nullptr);
            const MpegStreamInfo& info = decoder->info();
            EXPECT_EQ(info.lengthBytes, original.size() * 2);
            std::vector<int16_t> ours = decodeAll<int16_t>(*decoder);
            ASSERT_EQ(ours.size(), original.size());
            ASSERT_EQ(ours.size(), reference.size());
            EXPECT_LE(test::compare16(ours, reference, 0).maxAbs, 1);
        }
    }
}

TEST(MpegGapless, DelayAndPaddingFollowTheLameTag) {
    MPEG_FIXTURE(data, "gapless_44100.mp3");
    const std::vector<int16_t> original = wavSamples(test::fixturePath("gapless_44100.wav"));
    MemorySource source(data.data(), data.size());
    auto decoder = openBytes(source, kCreatePrescan);
    ASSERT_NE(decoder, nullptr);
    const MpegStreamInfo& info = decoder->info();
    // lame's own delay is 576 samples; the decoder adds 529 and takes them off the padding
    EXPECT_EQ(info.delaySamples, 576u + 529u);
    const uint64_t samples = original.size() / 2;
    EXPECT_EQ(info.frames * 1152 - info.delaySamples - info.paddingSamples, samples);
    EXPECT_GT(info.dataStart, 0u);  // the information frame is not played

    // Ignoring the delay: only the decoder's 529 samples go, nothing at the end.
    MemorySource raw(data.data(), data.size());
    auto plain = openBytes(raw, kCreatePrescan | kCreateIgnoreDelay);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->info().delaySamples, 529u);
    EXPECT_EQ(plain->info().paddingSamples, 0u);
    std::vector<int16_t> all = decodeAll<int16_t>(*plain);
    EXPECT_EQ(all.size(), (info.frames * 1152 - 529) * 2);
}

// An ID3v2 block holding an iTunes gapless comment with `text` after its key.
std::vector<uint8_t> itunesTag(const std::string& text) {
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'C', 'O', 'M', 'M', 0, 0, 0, 0, 0, 0, 0};
    const char key[] = "iTunSMPB";
    tag.reserve(tag.size() + sizeof key + text.size() + 120);
    tag.insert(tag.end(), key, key + 9);  // with its NUL
    tag.insert(tag.end(), text.begin(), text.end());
    tag.resize(tag.size() + 120, 0);
    return tag;
}

TEST(MpegGapless, ItunesCommentGivesDelayAndPadding) {
    MPEG_FIXTURE(data, "l3_44100_s_b128.mp3");  // no information frame
    std::vector<uint8_t> tag = itunesTag(" 00000000 00000840 00000374 0000000000A1B2C3 00000000");
    MemorySource source(data.data(), data.size());
    auto decoder = openBytes(source, kCreatePrescan, &tag);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->info().delaySamples, 0x840u + 529u);
    EXPECT_EQ(decoder->info().paddingSamples, 0x374u - 529u);
    std::vector<int16_t> pcm = decodeAll<int16_t>(*decoder);
    EXPECT_EQ(pcm.size(), (decoder->info().frames * 1152 - 0x840 - 0x374) * 2);

    // a comment whose first number is not 0 carries no gapless information
    std::vector<uint8_t> other = itunesTag(" 00000001 00000840 00000374");
    MemorySource again(data.data(), data.size());
    auto plain = openBytes(again, kCreatePrescan, &other);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->info().delaySamples, 529u);
    EXPECT_EQ(plain->info().paddingSamples, 0u);
}

TEST(MpegGapless, TwoPartsOfOneSineJoinWithoutGapOrClick) {
    MPEG_FIXTURE(partA, "sine_a.mp3");
    MPEG_FIXTURE(partB, "sine_b.mp3");
    const std::vector<int16_t> whole = wavSamples(test::fixturePath("sine_whole.wav"));
    const size_t firstLength = 77700 * 2;
    std::vector<int16_t> joined;
    for (const std::vector<uint8_t>* part : {&partA, &partB}) {
        MemorySource source(part->data(), part->size());
        auto decoder = openBytes(source, kCreatePrescan);
        ASSERT_NE(decoder, nullptr);
        std::vector<int16_t> pcm = decodeAll<int16_t>(*decoder);
        joined.insert(joined.end(), pcm.begin(), pcm.end());
        if (part == &partA) {
            EXPECT_EQ(joined.size(), firstLength);
        }
    }
    ASSERT_EQ(joined.size(), whole.size());
    // Each part lines up with the original tone (a gap or an overlap would shift the
    // second one)...
    auto misfit = [&](size_t from, long lag) {
        double sum = 0;
        for (size_t i = from; i < from + 20000; i += 2) sum += std::abs(int(joined[i]) - int(whole[size_t(long(i) + 2 * lag)]));
        return sum;
    };
    for (size_t from : {size_t{20000}, firstLength + 20000}) {
        long best = 0;
        for (long lag = -6; lag <= 6; ++lag)
            if (misfit(from, lag) < misfit(from, best)) best = lag;
        EXPECT_EQ(best, 0) << "part starting near sample " << from / 2;
    }
    // ...and the join itself is no worse than the coding error elsewhere (no click).
    int worstAtJoin = 0, worstElsewhere = 0;
    for (size_t i = 4000; i + 4000 < joined.size(); ++i) {
        int e = std::abs(int(joined[i]) - int(whole[i]));
        bool nearJoin = i + 800 > firstLength && i < firstLength + 800;
        int& worst = nearJoin ? worstAtJoin : worstElsewhere;
        worst = std::max(worst, e);
    }
    EXPECT_GT(worstElsewhere, 0);
    EXPECT_LE(worstAtJoin, worstElsewhere + worstElsewhere / 4);
}

}  // namespace
}  // namespace tonal::mpeg

namespace tonal::mpeg {
namespace {

// A VBRI header (as Fraunhofer's encoder writes it) placed into the first frame of a file.
std::vector<uint8_t> withVbri(std::vector<uint8_t> data, uint16_t delay, uint32_t frames, bool mpeg1Stereo) {
    const size_t at = 4 + 32;
    EXPECT_TRUE(mpeg1Stereo);
    const uint8_t head[18] = {'V', 'B', 'R', 'I', 0, 1, uint8_t(delay >> 8), uint8_t(delay), 0, 75,
                              0, 0, 0, 0, uint8_t(frames >> 24), uint8_t(frames >> 16), uint8_t(frames >> 8), uint8_t(frames)};
    std::memcpy(data.data() + at, head, sizeof head);
    return data;
}

TEST(MpegGaplessVbri, VbriHeaderGivesDelayAndFrameCountWhenEstimating) {
    MPEG_FIXTURE(data, "l3_44100_s_b128.mp3");
    std::vector<uint8_t> tagged = withVbri(data, 1000, 123, true);
    MemorySource source(tagged.data(), tagged.size());
    auto decoder = MpegDecoder::open(source, 0, MpegOpenOptions{});
    ASSERT_NE(decoder, nullptr);
    const MpegStreamInfo& info = decoder->info();
    // the decoder's own 529 samples are already part of the VBRI delay
    EXPECT_EQ(info.delaySamples, 1000u);
    EXPECT_EQ(info.frames, 123u);
    EXPECT_TRUE(info.variableBitrate);
    EXPECT_EQ(info.dataStart, 0u);  // the VBRI frame is decoded as audio
    EXPECT_EQ(info.lengthBytes, (123u * 1152u - 1000u) * 4u);

    // a full scan counts the frames itself
    MemorySource again(tagged.data(), tagged.size());
    MpegOpenOptions scanned;
    scanned.flags = kCreatePrescan;
    auto counted = MpegDecoder::open(again, 0, scanned);
    ASSERT_NE(counted, nullptr);
    EXPECT_GT(counted->info().frames, 123u);
    EXPECT_EQ(counted->info().delaySamples, 1000u);
}

}  // namespace
}  // namespace tonal::mpeg
