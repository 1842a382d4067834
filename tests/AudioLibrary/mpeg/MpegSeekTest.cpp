// Seeking: exact through the seek table of a full scan, proportional through the Xing
// table of contents or the byte length when the file was not scanned.
#include <cmath>
#include <optional>

#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

namespace tonal::mpeg {
namespace {

using test::decodeAll;

// Remembers where the decoder asked to read from.
class RecordingSource final : public MpegSource {
public:
    RecordingSource(const std::vector<uint8_t>& data) : inner_(data.data(), data.size()), size_(data.size()) {}
    size_t read(void* dst, size_t bytes) override { return inner_.read(dst, bytes); }
    bool seek(uint64_t position) override {
        // The position is noted before the inner source answers, so a seek that fails is recorded
        // too and back() is the latest request.
        seeks.push_back(position);
        return inner_.seek(position);
    }
    uint64_t length() override { return size_; }
    std::vector<uint64_t> seeks;

private:
    MemorySource inner_;
    size_t size_;
};

// With these two constants, 60 s is 60 * 44100 = 2646000 stereo samples, or 10584000 bytes of
// output, the unit that seek() and position() work in.
constexpr uint64_t kMpegRate = 44100;
constexpr uint64_t kFrameBytes = 4;  // 16-bit stereo

// Here `samples` counts single 16-bit values, so 20000 means 10000 stereo pairs. The result is
// shorter than asked when the stream ends first.
std::vector<int16_t> readSome(MpegDecoder& d, size_t samples) {
    std::vector<int16_t> out(samples);
    size_t done = 0;
    while (done < samples) {
        // The end flag shares the return value with the byte count; left in, it would push `done`
        // far past the buffer.
        uint32_t got = d.read(out.data() + done, static_cast<uint32_t>((samples - done) * 2)) & ~kMpegEndFlag;
        if (got == 0) break;
        done += got / 2;
    }
    out.resize(done);
    return out;
}

// Offset (in samples, relative to `near`) where `piece` occurs in `whole` within one step,
// searching +-`range` samples; nullopt when it occurs nowhere.
std::optional<long> locate(const std::vector<int16_t>& whole, const std::vector<int16_t>& piece, size_t near, long range) {
    // Steps of two values keep left on left and right on right, given an even `near` and `range`.
    // The search runs upwards from -range, so the lowest matching offset is returned, not the one
    // nearest to zero.
    for (long k = -range; k <= range; k += 2) {
        long start = static_cast<long>(near) + k;
        // The sign test has to come first, because a negative start cast to size_t would become
        // huge.
        if (start < 0 || static_cast<size_t>(start) + piece.size() > whole.size()) continue;
        bool same = true;
        for (size_t i = 0; i < piece.size() && same; ++i) same = std::abs(int(whole[size_t(start) + i]) - int(piece[i])) <= 1;
        if (same) return k;
    }
    return std::nullopt;
}

TEST(MpegSeek, ScannedSeekLandsOnTheExactSample) {
    for (const char* name : {"long_cbr.mp3", "long_vbr.mp3"}) {
        SCOPED_TRACE(name);
        MPEG_FIXTURE(data, name);
        MemorySource full(data.data(), data.size());
        MpegOpenOptions options;
        options.flags = kCreatePrescan;
        auto reference = MpegDecoder::open(full, 0, options);
        ASSERT_NE(reference, nullptr);
        EXPECT_TRUE(reference->info().exactLength);
        EXPECT_FALSE(reference->seekTable().empty());
        std::vector<int16_t> all = decodeAll<int16_t>(*reference);
        ASSERT_EQ(all.size() * 2, reference->info().lengthBytes);

        // 60 s, a point 12345 samples later that is not a whole number of 1152-sample frames
        // further on, a point less than one frame into the audio, and the very start.
        for (uint64_t sample : {uint64_t{60} * kMpegRate, uint64_t{60} * kMpegRate + 12345, uint64_t{1000}, uint64_t{0}}) {
            SCOPED_TRACE(sample);
            MemorySource source(data.data(), data.size());
            auto decoder = MpegDecoder::open(source, 0, options);
            ASSERT_TRUE(decoder->seek(sample * kFrameBytes));
            EXPECT_EQ(decoder->position(), sample * kFrameBytes);
            std::vector<int16_t> piece = readSome(*decoder, 20000);
            ASSERT_EQ(piece.size(), 20000u);
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), all.begin() + static_cast<std::ptrdiff_t>(sample * 2)));
        }
        MemorySource source(data.data(), data.size());
        auto decoder = MpegDecoder::open(source, 0, options);
        // Four bytes past the length is one stereo sample beyond the end.
        EXPECT_FALSE(decoder->seek(decoder->info().lengthBytes + 4));
    }
}

TEST(MpegSeek, ScanModeExtendsTheTableOfAnUnscannedFile) {
    MPEG_FIXTURE(data, "long_vbr.mp3");
    MemorySource full(data.data(), data.size());
    MpegOpenOptions scanned;
    scanned.flags = kCreatePrescan;
    auto reference = MpegDecoder::open(full, 0, scanned);
    std::vector<int16_t> all = decodeAll<int16_t>(*reference);

    MemorySource source(data.data(), data.size());
    auto decoder = MpegDecoder::open(source, 0, MpegOpenOptions{});
    ASSERT_NE(decoder, nullptr);
    EXPECT_FALSE(decoder->info().exactLength);
    EXPECT_TRUE(decoder->seekTable().empty());
    const uint64_t sample = 60 * kMpegRate;
    // The file was opened without a scan, so the table has to be built during this call; the
    // result must then match the prescanned decode sample for sample.
    ASSERT_TRUE(decoder->seek(sample * kFrameBytes, kSeekScan));
    EXPECT_FALSE(decoder->seekTable().empty());
    std::vector<int16_t> piece = readSome(*decoder, 5000);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), all.begin() + static_cast<std::ptrdiff_t>(sample * 2)));
}

TEST(MpegSeek, UnscannedSeeksLandProportionally) {
    struct Case {
        const char* name;
        bool toc;
    };
    for (Case c : {Case{"long_cbr.mp3", false}, Case{"long_vbr.mp3", true}}) {
        SCOPED_TRACE(c.name);
        MPEG_FIXTURE(data, c.name);
        MemorySource full(data.data(), data.size());
        MpegOpenOptions scanned;
        scanned.flags = kCreatePrescan;
        auto reference = MpegDecoder::open(full, 0, scanned);
        std::vector<int16_t> all = decodeAll<int16_t>(*reference);

        RecordingSource source(data);
        auto decoder = MpegDecoder::open(source, 0, MpegOpenOptions{});
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->hasToc(), c.toc);
        const MpegStreamInfo& info = decoder->info();
        const uint64_t target = 60 * kMpegRate * kFrameBytes;
        // Drops whatever positions were asked for during open, leaving those of the seek under
        // test.
        source.seeks.clear();
        ASSERT_TRUE(decoder->seek(target));
        EXPECT_EQ(decoder->position(), target);
        ASSERT_FALSE(source.seeks.empty());
        // Taken before any audio is read, since further reads could add positions to the list.
        const uint64_t landed = source.seeks.back() - info.dataStart;
        double expected;
        if (c.toc) {
            // the Xing table sits right after the flags, frame count and byte count
            const uint8_t* toc = data.data() + 4 + 32 + 16;
            // Table entries are 256ths of the data length, one per percent of playing time, with
            // linear steps between them. If p were 40.5 and entries 40 and 41 held 100 and 104,
            // the result would be 102/256 of the data.
            double p = 100.0 * double(target) / double(info.lengthBytes);
            int i = static_cast<int>(p);
            expected = double(info.dataLength) / 256.0 * (toc[i] + (p - i) * (toc[i + 1] - toc[i]));
        } else {
            expected = double(info.dataLength) * double(target) / double(info.lengthBytes);
        }
        // One byte of slack covers rounding the fraction to a whole position.
        EXPECT_NEAR(double(landed), expected, 1.0);
        // The audio that follows is the file's own audio close to 60 s (after a few frames
        // to refill the reservoir).
        std::vector<int16_t> piece = readSome(*decoder, 40000);
        // The dropped 20000 values are 10000 stereo samples, which is why the search below is
        // centred on 60 s plus 10000. Its range also counts single values, so 44100 reaches half a
        // second each way.
        std::vector<int16_t> later(piece.begin() + 20000, piece.end());
        std::optional<long> offset = locate(all, later, (60 * kMpegRate + 10000) * 2, static_cast<long>(kMpegRate));
        ASSERT_TRUE(offset.has_value());
        EXPECT_LT(std::labs(*offset), static_cast<long>(kMpegRate));  // within a second
    }
}

}  // namespace
}  // namespace tonal::mpeg
