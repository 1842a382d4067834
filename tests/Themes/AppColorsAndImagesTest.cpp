// The app's fixed colours and the shared image operations: tinting, named-and-tinted icons,
// aspect fit at the screen's scale, cut-outs, the server-variant icon and the blurred copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>

#include "Themes/AppColors.h"
#include "Themes/AppImages.h"
#include "Themes/BuiltInThemes.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

using platform::graphics::Bitmap;
using platform::graphics::Image;
using platform::graphics::ImageOrientation;
using platform::graphics::ImageRenderingMode;
using platform::graphics::Rect;
using platform::graphics::Size;

// A 4 x 2 pixel picture: left half red, right half opaque blue, top-right pixel clear.
Bitmap appImagesTwoHalves() {
    Bitmap b(4, 2);
    b.fill(Rect(0, 0, 2, 2), Color::redColor(), Bitmap::Blend::Copy);
    b.fill(Rect(2, 0, 2, 2), Color::blueColor(), Bitmap::Blend::Copy);
    b.fill(Rect(3, 0, 1, 1), Color::clearColor(), Bitmap::Blend::Copy);
    return b;
}

std::filesystem::path appImagesAssetFolder() {
    auto folder = std::filesystem::path(std::getenv("TONARIC_HOME")) / "app-image-assets";
    std::filesystem::create_directories(folder);
    return folder;
}

void appImagesWriteAsset(const std::filesystem::path& folder, const std::string& name, const Color& colour) {
    Bitmap b(2, 2);
    b.fill(colour);
    std::ofstream(folder / (name + ".png"), std::ios::binary) << *platform::graphics::encodePng(b);
}

TEST(AppColorsTest, FixedColoursAndTheDayThemeSlotsTheyFill) {
    // Every fixed colour is listed once, by its own name, and is opaque (they fill slots and
    // swipe actions that must hide what lies under them).
    std::set<std::string> names;
    for (const auto& entry : appColorTable()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second) << "listed twice";
        EXPECT_EQ(entry.color().alpha(), 1.0);
    }
    // The three swipe positions side by side must be told apart.
    EXPECT_NE(tonaric_leftActionColor(), tonaric_middleActionColor());
    EXPECT_NE(tonaric_middleActionColor(), tonaric_rightActionColor());
    EXPECT_NE(tonaric_leftActionColor(), tonaric_rightActionColor());

    TNDefaultTheme day;
    EXPECT_EQ(day.tintColor(), tonaric_blue());
    for (ThemeColor slot : {ThemeColor::titleColor, ThemeColor::cellIconTintColor, ThemeColor::nowPlayingTintColor,
                            ThemeColor::contextMenuHeaderTextColor})
        EXPECT_EQ(day.color(slot), tonaric_black());
    // The app blue wants white text on it, the orange black.
    EXPECT_EQ(tonaric_blue().contrastingTextColor(), Color::whiteColor());
    EXPECT_EQ(tonaric_orange().contrastingTextColor(), Color::blackColor());
}

TEST(AppImagesTest, TintingKeepsShapeSizeAndScaleAndTurnsTheImageUpright) {
    const auto image = Image::withBitmap(appImagesTwoHalves(), 2);
    EXPECT_EQ(tintedImageWithColor(image, std::nullopt), image) << "no colour: the image itself";

    const auto tinted = tintedImageWithColor(image, Color::greenColor());
    ASSERT_TRUE(tinted);
    EXPECT_NE(tinted, image);
    EXPECT_EQ(tinted->pixelWidth(), 4);
    EXPECT_EQ(tinted->pixelHeight(), 2);
    EXPECT_EQ(tinted->scale(), 2);
    EXPECT_EQ(tinted->bitmap().colorAt(0, 0), Color::rgba(0, 1, 0, 1));
    EXPECT_EQ(tinted->bitmap().colorAt(2, 1), Color::rgba(0, 1, 0, 1));
    EXPECT_EQ(tinted->bitmap().pixel(3, 0) >> 24, 0u) << "a clear pixel stays clear";

    // Half-covered pixels keep their coverage; a translucent colour multiplies it.
    Bitmap soft(1, 1);
    soft.fill(Color::rgba(1, 1, 1, 0.5));
    const auto softTinted = tintedImageWithColor(Image::withBitmap(soft), Color::rgba(0, 0, 1, 0.5));
    EXPECT_NEAR(softTinted->bitmap().colorAt(0, 0).alpha(), 0.25, 1 / 255.0);

    // Shown turned (stored sideways): the tinted copy is upright, 2 x 4, and orientation up.
    const auto sideways = Image::withBitmap(appImagesTwoHalves(), 1, ImageOrientation::Right);
    const auto upright = tintedImageWithColor(sideways, Color::greenColor());
    EXPECT_EQ(upright->orientation(), ImageOrientation::Up);
    EXPECT_EQ(upright->size(), (Size{2, 4}));
    EXPECT_EQ(upright->size(), sideways->size());
    // The clear pixel (top right when stored) is bottom right once turned a quarter clockwise.
    EXPECT_EQ(upright->bitmap().pixel(1, 3) >> 24, 0u);
    EXPECT_EQ(upright->bitmap().pixel(0, 0) >> 24, 255u);

    platform::clearRecentKitLogMessages();
    EXPECT_FALSE(tintedImageWithColor(Image::snapshot({4, 4}, 1, "{}"), Color::redColor()));
    EXPECT_FALSE(platform::recentKitLogMessages().empty()) << "a picture without pixels is reported";
}

TEST(AppImagesTest, SwatchFitCutOutAndTheBlurredCopy) {
    platform::ui::ScreenConfiguration screen = platform::ui::ScreenConfiguration::phonePortrait();
    screen.scale = 2;
    platform::ui::KitHarness harness(nullptr, screen);

    const auto swatch = imageWithColor(tonaric_orange());
    EXPECT_EQ(swatch->size(), (Size{1, 1}));
    EXPECT_EQ(swatch->scale(), 1);
    EXPECT_EQ(swatch->bitmap().colorAt(0, 0).toCss(), "rgb(245,166,35)");

    // A 4 x 2 picture fitted into 10 x 10 points at the screen's scale 2: 20 x 20 pixels,
    // the picture 20 x 10 in the middle rows, transparent above and below.
    const auto fitted = imageScaledToFitToSize(Image::withBitmap(appImagesTwoHalves()), {10, 10});
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->scale(), 2);
    EXPECT_EQ(fitted->pixelWidth(), 20);
    EXPECT_EQ(fitted->pixelHeight(), 20);
    EXPECT_EQ(fitted->bitmap().pixel(2, 2) >> 24, 0u);
    EXPECT_EQ(fitted->bitmap().colorAt(2, 10), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(fitted->bitmap().pixel(2, 17) >> 24, 0u);
    EXPECT_FALSE(imageScaledToFitToSize(Image::withBitmap(appImagesTwoHalves()), {0, 10}));

    // Cut-outs are in points and come at scale 1.
    const auto part = subImageWithBounds(Image::withBitmap(appImagesTwoHalves()), Rect(1, 0, 2, 2));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->scale(), 1);
    EXPECT_EQ(part->size(), (Size{2, 2}));
    EXPECT_EQ(part->bitmap().colorAt(0, 1), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(part->bitmap().colorAt(1, 1), Color::rgba(0, 0, 1, 1));
    const auto fromRetina = subImageWithBounds(Image::withBitmap(appImagesTwoHalves(), 2), Rect(1, 0, 1, 1));
    ASSERT_TRUE(fromRetina);
    EXPECT_EQ(fromRetina->pixelWidth(), 1) << "one point of a 2x picture is one pixel of the cut-out";
    EXPECT_EQ(fromRetina->bitmap().colorAt(0, 0).blue(), 1);
    EXPECT_FALSE(subImageWithBounds(Image::withBitmap(appImagesTwoHalves()), Rect(0, 0, 0, 2)));

    // A flat picture stays flat to its very edges (the blur reads an edge-extended copy) and
    // is lightened by a fifth of white: red becomes (255, 51, 51). Point size, scale 1.
    Bitmap flat(16, 8);
    flat.fill(Color::redColor());
    const auto flatBlur = boxblurImage(Image::withBitmap(flat, 2));
    ASSERT_TRUE(flatBlur);
    EXPECT_EQ(flatBlur->scale(), 1);
    EXPECT_EQ(flatBlur->size(), (Size{8, 4}));
    for (auto [x, y] : {std::pair{0, 0}, std::pair{7, 3}, std::pair{4, 2}})
        EXPECT_EQ(flatBlur->bitmap().colorAt(x, y).toCss(), "rgb(255,51,51)") << x << "," << y;

    // Black beside white: the blur spreads across the seam, so the far edges move towards
    // grey, and the result still rises from left to right.
    Bitmap seam(60, 4);
    seam.fill(Color::blackColor());
    seam.fill(Rect(30, 0, 30, 4), Color::whiteColor(), Bitmap::Blend::Copy);
    const auto seamBlur = boxblurImage(Image::withBitmap(seam));
    const auto level = [&](int x) { return seamBlur->bitmap().colorAt(x, 2).red(); };
    EXPECT_GT(level(0), 0.2 + 0.01) << "more than the white cover alone";
    EXPECT_LT(level(59), 1 - 0.01);
    for (int x = 1; x < 60; ++x) EXPECT_GE(level(x), level(x - 1)) << x;
}

TEST(AppImagesTest, ServerVariantIconsComeOnlyFromCleanedNamesAndFallBackToTheTemplate) {
    const auto folder = appImagesAssetFolder();
    appImagesWriteAsset(folder, "subsonic-server", Color::greenColor());
    appImagesWriteAsset(folder, "navidrome-server", Color::blueColor());
    appImagesWriteAsset(folder, "air-sonic2-server", Color::redColor());
    appImagesWriteAsset(folder, "arrow", Color::blackColor());
    const auto previousFolders = Image::assetFolders();
    Image::setAssetFolders({folder});

    struct Case {
        const char* variant;
        const char* asset;
        ImageRenderingMode mode;
    };
    const Case cases[] = {
        {"Navidrome", "navidrome-server", ImageRenderingMode::Automatic},
        {"navidrome", "navidrome-server", ImageRenderingMode::Automatic},
        {" Air-Sonic2 ", "air-sonic2-server", ImageRenderingMode::Automatic},  // blanks dropped
        {"air-sonic2!", "air-sonic2-server", ImageRenderingMode::Automatic},
        {"Gonic", "gonic-server", ImageRenderingMode::Automatic},            // the built-in artwork
        {"Koel", "subsonic-server", ImageRenderingMode::AlwaysTemplate},     // no icon of its own
        {"", "subsonic-server", ImageRenderingMode::AlwaysTemplate},
        {"!!!", "subsonic-server", ImageRenderingMode::AlwaysTemplate},
        {"../arrow", "subsonic-server", ImageRenderingMode::AlwaysTemplate},  // never leaves the name pattern
        {"Subsonic", "subsonic-server", ImageRenderingMode::AlwaysTemplate},   // the generic icon by name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const auto icon = tn_serverVariantImage(c.variant);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->name(), c.asset);
        EXPECT_EQ(icon->renderingMode(), c.mode);
    }
    EXPECT_EQ(serverVariantAssetStem("../Nävi drome/"), "nvidrome");

    const auto none = tn_serverVariantImageForMediaProvider(nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->name(), "subsonic-server");
    EXPECT_EQ(none->renderingMode(), ImageRenderingMode::AlwaysTemplate);

    // Named and tinted: the asset's shape in the colour, drawn in its own colours everywhere.
    const auto tinted = imageNamedTintedWithColor("navidrome-server", Color::yellowColor());
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->renderingMode(), ImageRenderingMode::AlwaysOriginal);
    EXPECT_EQ(tinted->bitmap().colorAt(1, 1), Color::rgba(1, 1, 0, 1));
    EXPECT_EQ(TNTheme::imageNamed("navidrome-server", Color::yellowColor())->bitmap(), tinted->bitmap());
    EXPECT_FALSE(imageNamedTintedWithColor("no-such-asset", Color::yellowColor()));

    Image::setAssetFolders(previousFolders);
}

}  // namespace
}  // namespace tonaric
