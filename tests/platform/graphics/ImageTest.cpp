/*
 * Checks the PNG and JPEG codecs, the Bitmap drawing operations and the Image layer above them,
 * with pictures small enough to work out by hand. The helpers build sound files with the encoders,
 * then patch or repeat bytes in them, so that a refusal points at the changed field and not at a
 * broken file. The asset tests write PNG files below TONARIC_HOME before looking them up by name.
 * The asset folders and the preferred scale are static on Image and outlast a test, so each asset
 * test sets both before its first lookup. Tests that count log messages clear the log first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestPictures.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/KitLog.h"

using namespace platform::graphics;

namespace {

// A width x height JPEG of one colour, made with the encoder.
std::string solidJpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    // Packs the colour as 0xRRGGBB: 200, 40, 20 gives 0xC82814. The channels are widened before
    // the shift so that it works on unsigned 32-bit values.
    const std::uint32_t rgb = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
    return tonaric::test::makeJpeg(width, height, [rgb](int, int) { return rgb; }, 95);
}

// TONARIC_HOME must be set, because the path is built straight from the pointer getenv returns.
std::filesystem::path home() { return std::getenv("TONARIC_HOME"); }

// Overwrites four bytes in place, highest first, so the string must already reach at + 4. For
// 20000 (0x4E20) the bytes are 00 00 4E 20.
void putBigEndian32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table: it starts from all ones
// and is inverted at the end.
std::uint32_t crc32Of(const char* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in for set bits without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims another size (its checksum made to match).
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
    Bitmap b(4, 4);
    std::string png = *encodePng(b);
    // signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, CRC
    putBigEndian32(png, 16, width);
    putBigEndian32(png, 20, height);
    // Must come after both sizes are written, since the checksum covers them. It runs over the
    // chunk type and its data, 4 + 13 = 17 bytes from offset 12, and is stored right behind them
    // at 12 + 17 = 29.
    putBigEndian32(png, 29, crc32Of(png.data() + 12, 17));
    return png;
}

// A small JPEG whose frame header claims another size.
std::string jpegDeclaring(std::uint16_t width, std::uint16_t height) {
    std::string jpeg = solidJpeg(16, 16, 10, 20, 30);
    // FF C0 marks a baseline frame header; a progressive file uses FF C2, so this patch suits only
    // what solidJpeg makes.
    const auto sof = jpeg.find("\xFF\xC0");
    // marker, length (2), precision (1), height (2), width (2)
    jpeg[sof + 5] = static_cast<char>(height >> 8), jpeg[sof + 6] = static_cast<char>(height & 0xFF);
    // JPEG stores the height before the width, so the width lies at offsets 7 and 8 from the
    // marker.
    jpeg[sof + 7] = static_cast<char>(width >> 8), jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// A progressive JPEG whose last scan is repeated `times` over: a few kilobytes that would keep
// the decoder going scan after scan.
std::string jpegWithRepeatedScans(int times) {
    const std::string jpeg = tonaric::test::makeJpeg(64, 64, [](int, int) { return 0x808080u; }, 75, true);
    // Inside compressed scan data an FF byte is followed by 00 or a restart marker, so the last FF
    // DA found is a real start of scan.
    const auto lastScan = jpeg.rfind("\xFF\xDA");
    // The scan runs from its marker up to the two-byte end-of-image marker, which is left out here
    // and below and put back once after the copies. The result holds the last scan times + 1
    // times.
    const std::string scan = jpeg.substr(lastScan, jpeg.size() - 2 - lastScan);
    std::string out = jpeg.substr(0, jpeg.size() - 2);
    for (int i = 0; i < times; ++i) out += scan;
    return out + "\xFF\xD9";
}

}  // namespace

TEST(ImageCodecTest, PngRoundTripKeepsEveryPixelIncludingTranslucentOnes) {
    Bitmap b(3, 2);
    b.fill(Rect(0, 0, 1, 2), Color::redColor());
    // Copy stores the translucent colour as it is instead of blending it with what lies below.
    // With the red column and the untouched pixel at (2, 0), the picture has opaque, translucent
    // and empty pixels.
    b.fill(Rect(1, 0, 1, 2), Color::rgba(0, 0, 1, 0.5), Bitmap::Blend::Copy);
    b.fill(Rect(2, 1, 1, 1), Color::rgb255(10, 200, 30, 0.8), Bitmap::Blend::Copy);
    auto png = encodePng(b);
    ASSERT_TRUE(png);
    EXPECT_EQ(sniffImageFormat(*png), ImageFormat::Png);
    auto back = decodePng(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, b);

    // Decoding at scale 2 halves the size in points: 3 x 2 pixels become 1.5 x 1.
    auto image = Image::decode(*png, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{1.5, 1}));
    EXPECT_EQ(image->pngData(), png);
}

TEST(ImageCodecTest, JpegDecodesAndDamagedDataIsAnErrorNamingTheCause) {
    auto jpeg = solidJpeg(8, 4, 200, 40, 20);
    platform::Error error;
    auto image = Image::decode(jpeg, 1, &error);
    ASSERT_TRUE(image) << error.description();
    EXPECT_EQ(image->pixelWidth(), 8);
    EXPECT_EQ(image->pixelHeight(), 4);
    Color c = image->bitmap().colorAt(3, 2);
    // JPEG is lossy, so each channel may be off by 3 of 255; alpha is compared exactly because
    // JPEG stores none.
    EXPECT_NEAR(c.red() * 255, 200, 3);
    EXPECT_NEAR(c.green() * 255, 40, 3);
    EXPECT_NEAR(c.blue() * 255, 20, 3);
    EXPECT_EQ(c.alpha(), 1);

    struct Case {
        std::string bytes;
        long long code;
    };
    // Code 1 stands for bytes of no known format, code 2 for a known format that fails to decode.
    // The 40-byte cut keeps the JPEG's opening marker, and the last case has a true PNG signature.
    // Its length 17 is 8 signature bytes, 8 of text and the literal's closing zero.
    for (const auto& [bytes, code] : {Case{"<html>404</html>", 1}, Case{jpeg.substr(0, 40), 2},
                                      Case{std::string("\x89PNG\r\n\x1a\n garbage", 17), 2}}) {
        platform::Error e;
        EXPECT_FALSE(decodeImage(bytes, &e));
        EXPECT_EQ(e.domain, kImageCodecErrorDomain);
        EXPECT_EQ(e.code, code);
        // These are assertions because the lines after them dereference the result.
        ASSERT_TRUE(e.userInfo);
        ASSERT_TRUE((*e.userInfo)["NSLocalizedDescription"].getString());
        EXPECT_FALSE((*e.userInfo)["NSLocalizedDescription"].getString()->empty());
    }
}

TEST(BitmapTest, ScaledDrawTintBlurAndSubImage) {
    Bitmap dot(2, 2);
    dot.fill(Color::whiteColor());
    Bitmap canvas(8, 8);
    canvas.fill(Color::blackColor());
    // The 2 x 2 dot is stretched over pixels 2 to 5 both ways, so (1, 1) and (6, 6) are the
    // nearest diagonal pixels that must stay black.
    canvas.draw(dot, Rect(2, 2, 4, 4));
    EXPECT_EQ(canvas.colorAt(3, 3), Color::rgba(1, 1, 1, 1));
    EXPECT_EQ(canvas.colorAt(1, 1), Color::rgba(0, 0, 0, 1));
    EXPECT_EQ(canvas.colorAt(6, 6), Color::rgba(0, 0, 0, 1));

    // Half-transparent source over opaque black gives mid grey.
    Bitmap half(1, 1);
    half.fill(Color::rgba(1, 1, 1, 0.5), Bitmap::Blend::Copy);
    Bitmap under(1, 1);
    under.fill(Color::blackColor());
    under.draw(half, Rect(0, 0, 1, 1));
    EXPECT_NEAR(under.colorAt(0, 0).red(), 0.5, 0.01);

    // Source-in tint: the shape and its coverage stay, the colour changes.
    Bitmap shape(2, 1);
    shape.fill(Rect(0, 0, 1, 1), Color::rgba(0.2, 0.3, 0.4, 0.5), Bitmap::Blend::Copy);
    shape.tintSourceIn(Color::redColor());
    EXPECT_NEAR(shape.colorAt(0, 0).alpha(), 0.5, 0.01);
    EXPECT_NEAR(shape.colorAt(0, 0).red(), 1, 0.01);
    // A pixel without coverage must stay fully zero, so the tint cannot leak outside the shape.
    EXPECT_EQ(shape.pixel(1, 0), 0u);

    // A blur keeps a flat colour flat (edges extended) and spreads a point symmetrically.
    Bitmap flat(5, 5);
    flat.fill(Color::rgba(0.2, 0.4, 0.6, 1));
    EXPECT_EQ(flat.gaussianBlurred(2), flat);
    // With an odd side the point at (4, 4) has four pixels on each side, which makes (3, 4) and
    // (5, 4) exact mirror images.
    Bitmap point(9, 9);
    point.fill(Color::blackColor());
    point.fill(Rect(4, 4, 1, 1), Color::whiteColor(), Bitmap::Blend::Copy);
    auto blurred = point.gaussianBlurred(1.5);
    EXPECT_LT(blurred.colorAt(4, 4).red(), 1);
    EXPECT_GT(blurred.colorAt(3, 4).red(), 0);
    EXPECT_EQ(blurred.colorAt(3, 4), blurred.colorAt(5, 4));
    EXPECT_EQ(blurred.colorAt(4, 3), blurred.colorAt(4, 5));

    auto part = canvas.subBitmap({2, 2, 10, 2});  // clipped to the bitmap
    // Columns 2 to 11 are asked for but the canvas ends at 7, which leaves 6. The part has its own
    // origin: its (0, 0) is the canvas's (2, 2), a white pixel.
    EXPECT_EQ(part.width(), 6);
    EXPECT_EQ(part.height(), 2);
    EXPECT_EQ(part.colorAt(0, 0), Color::rgba(1, 1, 1, 1));
}

// Aspect fit: the result always has the size asked for; the picture keeps its proportions,
// centred, with transparent bars where it does not fill the box.
TEST(ImageTest, ScaledToFitKeepsTheAspectCentredInATransparentBox) {
    // 600 x 300 shrinks by 6 to 100 x 50, leaving bars of 25 rows. Row 26 is thus just inside the
    // picture, and rows 10 and 90 lie in the bars.
    Bitmap wide(600, 300);
    wide.fill(Color::redColor());
    auto fitted = Image::withBitmap(std::move(wide))->scaledToFit({100, 100}, 1);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->pixelWidth(), 100);
    EXPECT_EQ(fitted->pixelHeight(), 100);
    EXPECT_EQ(fitted->bitmap().colorAt(50, 50), Color::redColor());
    EXPECT_EQ(fitted->bitmap().colorAt(0, 26), Color::redColor()) << "the picture spans the whole width";
    EXPECT_EQ(fitted->bitmap().colorAt(50, 10).alpha(), 0) << "bar above";
    EXPECT_EQ(fitted->bitmap().colorAt(50, 90).alpha(), 0) << "bar below";

    // A small picture grows to fit; the scale multiplies the pixels, not the points.
    Bitmap tall(10, 20);
    tall.fill(Color::blueColor());
    // The box is 50 x 50 points, or 100 x 100 pixels at scale 2. The 10 x 20 picture grows
    // fivefold to 50 x 100 and covers columns 25 to 74, so column 10 is empty.
    auto retina = Image::withBitmap(std::move(tall))->scaledToFit({50, 50}, 2);
    ASSERT_TRUE(retina);
    EXPECT_EQ(retina->size(), (Size{50, 50}));
    EXPECT_EQ(retina->pixelWidth(), 100);
    EXPECT_EQ(retina->bitmap().colorAt(50, 50), Color::blueColor());
    EXPECT_EQ(retina->bitmap().colorAt(10, 50).alpha(), 0);

    auto image = Image::filled(Color::redColor(), {4, 4});
    // An empty box, a zero scale and a snapshot, which has no pixels to scale, each give null
    // instead of an image.
    EXPECT_FALSE(image->scaledToFit({0, 10}, 1));
    EXPECT_FALSE(image->scaledToFit({10, 10}, 0));
    EXPECT_FALSE(Image::snapshot({4, 4}, 1, "{}")->scaledToFit({10, 10}, 1));
}

// Its size is known at once; the drawing happens once, when the pixels are first asked for,
// for the image and every image derived from it, from whichever threads ask.
TEST(ImageTest, AnImageDrawnWhenNeededIsDrawnOnceOnFirstUse) {
    // Atomic because any of the reader threads may be the one that runs the drawing.
    std::atomic<int> draws{0};
    // The pixel size is known from 3 x 2 points at scale 2, so the callback has to return a 6 x 4
    // bitmap to match it.
    auto image = Image::drawnWhenNeeded({3, 2}, 2, [&draws] {
        ++draws;
        Bitmap b(6, 4);
        b.fill(Color::greenColor());
        return b;
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{3, 2}));
    EXPECT_EQ(image->pixelWidth(), 6);
    EXPECT_EQ(image->pixelHeight(), 4);
    // Derived images share the pending drawing, so changing mode or orientation must not start it.
    // One flat colour keeps the pixel checks independent of orientation.
    auto derived = image->withRenderingMode(ImageRenderingMode::AlwaysOriginal)->withOrientation(ImageOrientation::Down);
    EXPECT_EQ(draws.load(), 0) << "nothing drawn before the pixels are asked for";
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&derived, i] { EXPECT_EQ(derived->bitmap().colorAt(i, i % 4), Color::greenColor()); });
    // The readers hold derived by reference, and the count is final only once they have all ended.
    for (auto& t : readers) t.join();
    EXPECT_EQ(image->bitmap().colorAt(5, 3), Color::greenColor());
    ASSERT_TRUE(image->pngData());
    EXPECT_EQ(draws.load(), 1);
}

TEST(ImageTest, NamedAssetsMayLieInSubFoldersButNeverLeaveTheAssetFolders) {
    auto folder = home() / "assets";
    std::filesystem::create_directories(folder / "appicons" / "blue");
    Bitmap two(2, 2);
    std::ofstream(folder / "appicons" / "blue" / "Icon@2x.png", std::ios::binary) << *encodePng(two);
    // A real picture one level above the asset folder: were a name to climb out, it would find
    // this file, so a null result shows that the name itself was refused.
    std::ofstream(home() / "Outside@2x.png", std::ios::binary) << *encodePng(two);
    Image::setAssetFolders({folder});
    Image::setPreferredAssetScale(2);

    auto icon = Image::named("appicons/blue/Icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), (Size{1, 1}));
    // Cleared after the good lookup, so that the seven refused names account for all messages
    // counted below.
    platform::clearRecentKitLogMessages();
    for (const char* name : {"../Outside", "appicons/../../Outside", "/appicons/blue/Icon", "appicons//blue/Icon",
                             "appicons/./blue/Icon", "appicons\\blue\\Icon", "appicons/blue/"})
        EXPECT_FALSE(Image::named(name)) << name;
    for (const auto& message : platform::recentKitLogMessages()) EXPECT_NE(message.find("[E] no image asset may be named"), std::string::npos) << message;
    EXPECT_EQ(platform::recentKitLogMessages().size(), 7u);
}

TEST(ImageTest, NamedAssetsPreferTheScreenScaleAndAMissingOneIsLoggedOnce) {
    auto folder = home() / "assets";
    std::filesystem::create_directories(folder);
    Bitmap one(1, 1), two(2, 2);
    // Both files measure 1 x 1 point, so it is scale() that tells which was picked. The stream is
    // a temporary and closes at the end of its statement, so the file is complete before it is
    // looked up.
    std::ofstream(folder / "Cover.png", std::ios::binary) << *encodePng(one);
    std::ofstream(folder / "Cover@2x.png", std::ios::binary) << *encodePng(two);
    Image::setAssetFolders({folder});
    Image::setPreferredAssetScale(2);

    auto cover = Image::named("Cover");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->name(), "Cover");
    EXPECT_EQ(cover->scale(), 2);
    EXPECT_EQ(cover->size(), (Size{1, 1}));
    EXPECT_EQ(Image::named("Cover"), cover);  // loaded once while in use

    // Changing the mode gives a new image with its own ref and leaves the shared one as it was;
    // otherwise every user of "Cover" would change with it.
    auto templ = cover->withRenderingMode(ImageRenderingMode::AlwaysTemplate);
    EXPECT_EQ(templ->name(), "Cover");
    EXPECT_EQ(templ->renderingMode(), ImageRenderingMode::AlwaysTemplate);
    EXPECT_EQ(cover->renderingMode(), ImageRenderingMode::Automatic);
    EXPECT_NE(templ->ref(), cover->ref());
    EXPECT_EQ(Image::lookup(templ->ref()), templ);

    platform::clearRecentKitLogMessages();
    EXPECT_FALSE(Image::named("Nope"));
    EXPECT_FALSE(Image::named("Nope"));
    EXPECT_FALSE(Image::named("../etc/passwd"));
    auto logged = platform::recentKitLogMessages();
    // Three failed lookups leave two messages, in order: one warning for both "Nope" calls, then
    // the error for the forbidden path.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "[W] no image asset named \"Nope\"");
    EXPECT_NE(logged[1].find("[E] "), std::string::npos);

    auto snap = Image::snapshot({10, 20}, 2, "{\"class\":\"View\"}");
    EXPECT_TRUE(snap->isSnapshot());
    EXPECT_EQ(snap->size(), (Size{10, 20}));
    EXPECT_FALSE(snap->pngData());

    auto swatch = Image::filled(Color::redColor());
    EXPECT_EQ(swatch->pixelWidth(), 1);
    EXPECT_EQ(swatch->bitmap().colorAt(0, 0), Color::rgba(1, 0, 0, 1));
}

// A header can claim any size: what it claims is checked before pixel memory is taken, and a
// file or a scan count no cover needs is refused, each as "too large" (code 4) with the cause.
TEST(ImageCodecTest, HostileSizesAreRefusedBeforeThePixelsAreRead) {
    struct Case {
        const char* what;
        std::string bytes;
        long long code;
        const char* says;
    };
    // 8193 is one past the side limit, and 4 x 900000 shows that a side is checked even when the
    // area is small. 4000 x 4000 is within the limit but far more than so few bytes can hold. The
    // repeated scans expect code 2, as damaged data does; the other cases expect 4. 33 << 20 is 33
    // MB, just over the limit.
    const Case cases[] = {
        {"PNG of 20000 x 20000", pngDeclaring(20000, 20000), 4, "declares 20000 x 20000"},
        {"PNG of 4 x 900000", pngDeclaring(4, 900000), 4, "declares 4 x 900000"},
        {"PNG of 8193 x 1", pngDeclaring(8193, 1), 4, "more than 8192 x 8192"},
        {"JPEG of 20000 x 20000", jpegDeclaring(20000, 20000), 4, "declares 20000 x 20000"},
        {"JPEG of 65500 x 16", jpegDeclaring(65500, 16), 4, "declares 65500 x 16"},
        {"JPEG of 4000 x 4000 in a few hundred bytes", jpegDeclaring(4000, 4000), 4, "cannot hold 4000 x 4000 pixels"},
        {"JPEG of 2000 repeated scans", jpegWithRepeatedScans(2000), 2, "more than 256 scans"},
        {"33 MB", std::string("\xFF\xD8\xFF") + std::string(33 << 20, 'x'), 4, "more than 32 MB"},
    };
    for (const Case& c : cases) {
        platform::Error e;
        EXPECT_FALSE(decodeImage(c.bytes, &e)) << c.what;
        EXPECT_EQ(e.domain, kImageCodecErrorDomain) << c.what;
        EXPECT_EQ(e.code, c.code) << c.what;
        ASSERT_TRUE(e.userInfo) << c.what;
        const std::string said = (*e.userInfo)["NSLocalizedDescription"].string();
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
    }
    // The same files at sizes a cover has decode; so does a progressive one of few scans.
    EXPECT_TRUE(decodeImage(pngDeclaring(4, 4)));
    // 16 x 16 is the picture's true size, so this shows that the helper patches the right bytes
    // and that the refusals above come from the sizes.
    EXPECT_TRUE(decodeImage(jpegDeclaring(16, 16)));
    EXPECT_TRUE(decodeImage(jpegWithRepeatedScans(3)));
}
