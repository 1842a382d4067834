// Pictures larger than what they are read for: refused when their bytes cannot hold what
// their header claims, else read scaled down, row by row, without a copy of their full size.

#include <gtest/gtest.h>

#include "TestPictures.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/DecodeBudget.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"
#include "support/PeakHeap.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform::graphics;
using tonaric::test::makeJpeg;
using tonaric::test::makePng;
using tonaric::test::paddedPng;
using tonaric::test::PeakHeap;
using tonaric::test::zeroRowsPng;

namespace {

std::string described(const platform::Error& e) {
    return e.userInfo ? (*e.userInfo)["NSLocalizedDescription"].string() : std::string();
}

// Red on the left half, blue on the right.
std::uint32_t halves(int x, int) { return x < 1500 ? 0xE01010u : 0x1010E0u; }

void expectColour(const Bitmap& b, int x, int y, std::uint32_t rgb, const std::string& what) {
    const std::uint32_t p = b.pixel(x, y);
    const int got[3] = {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)};
    const int want[3] = {int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 12) << what << " at " << x << "," << y << " channel " << c;
    EXPECT_EQ(p >> 24, 255u) << what;
}

}  // namespace

// A 1-bit PNG of zero rows claims 64 M pixels in 8 KB (16 M in 2 KB): expanding it took
// seconds and half a gigabyte. Padded with a text chunk to as many bytes as a flat picture of
// its size has, the 8192 x 8192 one was read whole (every pixel inflated, converted and summed:
// seconds of CPU a cover). Both are refused before a pixel is read; flat pictures of real
// depths and sizes still decode.
TEST(ImageCodecTest, APngOfMorePixelsThanACoverHasOrItsBytesHoldIsRefused) {
    struct Hostile {
        const char* what;
        std::string png;
        std::string says;
    };
    const std::string small = zeroRowsPng(4096, 4096), large = zeroRowsPng(8192, 8192);
    const Hostile hostile[] = {
        {"8192 x 8192 in 8 KB", large, "has 8192 x 8192 pixels, more than the 16 M pixels"},
        {"8192 x 8192 padded to 16 400 bytes", paddedPng(large, 16400),
         "has 8192 x 8192 pixels, more than the 16 M pixels"},
        {"4096 x 4096 in 2 KB", small, std::to_string(small.size()) + " bytes cannot hold 4096 x 4096 pixels"},
    };
    for (const Hostile& h : hostile) {
        platform::Error e;
        const auto run = PeakHeap::within(1 << 20, [&] { return !decodeImage(h.png, &e, kMaxCoverSide); });
        EXPECT_TRUE(run.ok) << h.what << " (" << h.png.size() << " bytes) was read, or held " << run.peakBytes << " bytes";
        EXPECT_EQ(e.code, 4) << h.what;
        EXPECT_NE(described(e).find(h.says), std::string::npos) << h.what << ": " << described(e);
    }
    struct Flat {
        const char* what;
        tonaric::test::PngShape shape;
    };
    const Flat flats[] = {
        {"1-bit 2048 x 2048", {2048, 2048, 1, PNG_COLOR_TYPE_GRAY, false}},
        {"8-bit grey 4096 x 4096", {4096, 4096, 8, PNG_COLOR_TYPE_GRAY, false}},
        {"4-bit palette 3000 x 3000", {3000, 3000, 4, PNG_COLOR_TYPE_PALETTE, false}},
        {"8-bit RGB 3000 x 3000", {3000, 3000, 8, PNG_COLOR_TYPE_RGB, false}},
    };
    for (const Flat& flat : flats) {
        const std::string png = makePng(flat.shape, [](int, int) { return 0xFFFFFFu; });
        platform::Error e;
        auto decoded = decodeImage(png, &e, kMaxCoverSide);
        ASSERT_TRUE(decoded) << flat.what << " (" << png.size() << " bytes): " << described(e);
        EXPECT_EQ(decoded->width(), std::min(flat.shape.width, kMaxCoverSide)) << flat.what;
        expectColour(*decoded, decoded->width() / 2, decoded->height() / 2, 0xFFFFFF, flat.what);
    }
}

// A cover of 3000 x 2000 asked for at most 1536 a side comes as 1536 x 1024 with its colours
// where they were, and no copy of its 24 MB of full-size pixels is held on the way (the rows
// of an interlaced PNG come in seven passes, so its sums are kept whole, at the small size).
TEST(ImageCodecTest, LargePicturesAreReadScaledDownRowByRow) {
    struct Case {
        const char* what;
        std::string bytes;
        long long heapBound;
    };
    const Case cases[] = {
        {"PNG", makePng({3000, 2000, 8, PNG_COLOR_TYPE_RGB, false}, halves), 12 << 20},
        {"interlaced PNG", makePng({3000, 2000, 8, PNG_COLOR_TYPE_RGB, true}, halves), 36 << 20},
        {"JPEG", makeJpeg(3000, 2000, halves), 12 << 20},
        // every coefficient of the picture kept until the last scan: 18 MB at 4:2:0
        {"progressive JPEG", makeJpeg(3000, 2000, halves, 90, true), 28 << 20},
    };
    for (const Case& c : cases) {
        std::optional<Bitmap> decoded;
        platform::Error e;
        const auto run = PeakHeap::within(c.heapBound, [&] {
            decoded = decodeImage(c.bytes, &e, kMaxCoverSide);
            return decoded.has_value();
        });
        ASSERT_TRUE(decoded) << c.what << ": " << described(e);
        EXPECT_TRUE(run.ok) << c.what << " held " << run.peakBytes << " bytes at once";
        ASSERT_EQ(decoded->width(), 1536) << c.what;
        ASSERT_EQ(decoded->height(), 1024) << c.what;
        for (int y : {0, 500, 1023}) {
            expectColour(*decoded, 10, y, 0xE01010, c.what);
            expectColour(*decoded, 740, y, 0xE01010, c.what);
            expectColour(*decoded, 800, y, 0x1010E0, c.what);
            expectColour(*decoded, 1535, y, 0x1010E0, c.what);
        }
        // The same bytes without a smaller size asked for come whole.
        auto whole = decodeImage(c.bytes);
        ASSERT_TRUE(whole) << c.what;
        EXPECT_EQ(whole->width(), 3000) << c.what;
        expectColour(*whole, 1460, 1999, 0xE01010, c.what);
        expectColour(*whole, 1540, 0, 0x1010E0, c.what);
    }
}

TEST(ImageTest, APictureReadSmallerKeepsItsSizeInPoints) {
    const std::string png = makePng({3000, 2000, 8, PNG_COLOR_TYPE_RGB, false}, halves);
    auto image = Image::decode(png, 3, nullptr, kMaxCoverSide);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 1536);
    EXPECT_NEAR(image->size().width, 1000, 1e-9);
    EXPECT_NEAR(image->size().height, 2000.0 / 3, 1e-9);
    auto small = Image::decode(makePng({30, 20, 8, PNG_COLOR_TYPE_RGB, false}, halves), 3, nullptr, kMaxCoverSide);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->scale(), 3);
}

// A JPEG in several scans keeps every coefficient of the picture at full size until its last
// scan, whatever size it is read at: 8192 x 8192 held 200 MB (384 MB at 4:4:4) in a file of
// 67 KB padded with comments, or in a real picture of one colour. What a decode would hold is
// worked out from the header and refused past what a cover needs, before any of it is taken.
TEST(ImageCodecTest, AJpegThatWouldHoldMoreThanACoverNeedsIsRefusedBeforeItIsRead) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"progressive 8192 x 8192 padded to 67 KB", tonaric::test::makeJpegDeclaring(8192, 8192, 67813, true)},
        {"progressive 8192 x 8192 of one colour", tonaric::test::flatJpeg(8192, 8192, 0x3060A0, true)},
    };
    for (const Case& c : cases) {
        for (const int side : {kMaxCoverSide, 64}) {
            platform::Error e;
            const auto run = PeakHeap::within(4 << 20, [&] { return !decodeImage(c.bytes, &e, side); });
            EXPECT_TRUE(run.ok) << c.what << " at " << side << " was read, or held " << run.peakBytes << " bytes";
            EXPECT_EQ(e.code, 4) << c.what;
            EXPECT_NE(described(e).find("decoding a JPEG in several scans of 8192 x 8192 pixels would hold"),
                      std::string::npos)
                << c.what << ": " << described(e);
        }
    }
    // The baseline one of the same size and bytes is read a row of blocks at a time.
    auto baseline = decodeImage(tonaric::test::makeJpegDeclaring(8192, 8192, 67813), nullptr, kMaxCoverSide);
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->width(), kMaxCoverSide);
}

// Covers come by the screenful, each read on a worker of its own: a dozen hostile ones of
// about 10 MB a decode, read at once, held 130 MB. Decodes wait for room in one budget
// instead, and each still gives its picture.
TEST(ImageCodecTest, AScreenfulOfCoversReadAtOnceHoldsNoMoreThanTheDecodeBudget) {
    const std::string jpeg = tonaric::test::makeJpegDeclaring(8192, 8192, 67813);
    constexpr int kCovers = 12;
    std::atomic<int> read{0};
    const auto run = PeakHeap::within(static_cast<long long>(kMaxDecodeBytes) + (2 << 20), [&] {
        std::vector<std::thread> workers;
        for (int i = 0; i < kCovers; ++i)
            workers.emplace_back([&] {
                auto image = Image::decode(jpeg, 3, nullptr, kMaxCoverSide);
                if (image && image->pixelWidth() == kMaxCoverSide) ++read;
            });
        for (auto& w : workers) w.join();
        return true;
    });
    EXPECT_TRUE(run.ok) << "held " << run.peakBytes << " bytes at once";
    EXPECT_EQ(read.load(), kCovers);
    EXPECT_EQ(DecodeBudget::shared().held(), 0u);
}

// Turns come in order of arrival: a decode that does not fit waits, and a smaller one that
// would fit behind it waits too rather than pass it (a stream of covers would keep a large one
// waiting for good); one alone always runs, whatever it holds, and a small one (an icon on the
// main thread) never waits.
TEST(DecodeBudgetTest, DecodesWaitForRoomInTheOrderTheyCame) {
    DecodeBudget budget(100, 5);
    auto waitingBecomes = [&](std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (budget.waiting() != n && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return budget.waiting() == n;
    };
    auto first = budget.take(60);
    DecodeBudget::Lease large, small;
    std::thread a([&] { large = budget.take(50); });
    EXPECT_TRUE(waitingBecomes(1));
    std::thread b([&] { small = budget.take(10); });
    EXPECT_TRUE(waitingBecomes(2)) << "the smaller decode passed the large one";
    EXPECT_EQ(budget.held(), 60u);
    {
        auto icon = budget.take(5);
        EXPECT_EQ(budget.held(), 65u);
    }
    first.release();
    a.join();
    b.join();
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_EQ(budget.mostHeld(), 65u);
    large.release();
    small.release();
    EXPECT_EQ(budget.held(), 0u);
    auto alone = budget.take(500);
    EXPECT_EQ(budget.held(), 500u);
}
