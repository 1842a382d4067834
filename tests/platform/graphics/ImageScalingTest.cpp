// Pictures larger than what they are read for: refused when their bytes cannot hold what
// their header claims, else read scaled down, row by row, without a copy of their full size.

#include <gtest/gtest.h>

#include "TestPictures.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"
#include "support/PeakHeap.h"

using namespace platform::graphics;
using tonaric::test::makeJpeg;
using tonaric::test::makePng;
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
// seconds and half a gigabyte. Flat pictures of real depths and sizes still decode.
TEST(ImageCodecTest, APngClaimingFarMorePixelsThanItsBytesHoldIsRefused) {
    for (const auto& [width, height] : {std::pair{8192, 8192}, std::pair{4096, 4096}}) {
        const std::string png = zeroRowsPng(width, height);
        platform::Error e;
        EXPECT_FALSE(decodeImage(png, &e)) << width;
        EXPECT_EQ(e.code, 4) << width;
        EXPECT_NE(described(e).find(std::to_string(png.size()) + " bytes cannot hold " + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels"),
                  std::string::npos)
            << described(e);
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
