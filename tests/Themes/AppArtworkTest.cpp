// The app's built-in artwork: every image the app names loads at each scale with the size the
// screens lay out for, and is a real picture (a shape on a clear ground, or a full cover).
#include "Themes/AppArtwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "Themes/AppImages.h"
#include "Themes/BuiltInThemes.h"
#include "Themes/NavigationBarTitleTap.h"
#include "platform/graphics/ImageCodecs.h"

namespace tonaric {
namespace {

using platform::graphics::Image;
using platform::graphics::ImageRenderingMode;

struct ArtworkTestFolders {
    ArtworkTestFolders() : previous(Image::assetFolders()) { Image::setAssetFolders({}); }
    ~ArtworkTestFolders() {
        Image::setAssetFolders(previous);
        Image::setPreferredAssetScale(3);
    }
    std::vector<std::filesystem::path> previous;
};

enum class Ground { Clear, Covered };

struct ArtworkCase {
    const char* name;
    double width, height;
    Ground ground;  // a shape on a clear ground, or a picture that covers its whole area
};

const ArtworkCase kArtwork[] = {
    {"DefaultCover", 300, 300, Ground::Covered},
    {"DefaultCoverSmall", 60, 60, Ground::Covered},
    {"DefaultCoverDark2018", 300, 300, Ground::Covered},
    {"DefaultCoverDark2018Small", 60, 60, Ground::Covered},
    {"subsonic-server", 30, 30, Ground::Clear},
    {"madsonic-server", 30, 30, Ground::Clear},
    {"airsonic-server", 30, 30, Ground::Clear},
    {"libresonic-server", 30, 30, Ground::Clear},
    {"ampache-server", 30, 30, Ground::Clear},
    {"funkwhale-server", 30, 30, Ground::Clear},
    {"booksonic-server", 30, 30, Ground::Clear},
    {"navidrome-server", 30, 30, Ground::Clear},
    {"gonic-server", 30, 30, Ground::Clear},
    {"add-server-icon", 30, 30, Ground::Clear},
    {"NavBarDownArrow", 10, 5, Ground::Clear},
};

TEST(AppArtworkTest, EveryNamedImageLoadsAtEachScaleAsAPicture) {
    ArtworkTestFolders folders;
    std::set<std::string> tested;
    for (const auto& c : kArtwork) tested.insert(c.name);
    const auto& named = appArtworkNames();
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), tested) << "a named image without a case here";

    for (int scale : {2, 3}) {
        Image::setPreferredAssetScale(scale);
        Image::setAssetFolders({});  // forgets the images loaded at the other scale
        for (const auto& c : kArtwork) {
            SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(scale) + "x");
            const auto image = appImageNamed(c.name);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->name(), c.name);
            EXPECT_EQ(image->scale(), scale);
            EXPECT_EQ(image->size().width, c.width);
            EXPECT_EQ(image->size().height, c.height);
            const auto& pixels = image->bitmap().pixels();
            const auto alpha = [](std::uint32_t p) { return p >> 24; };
            const auto opaque = std::count_if(pixels.begin(), pixels.end(), [&](auto p) { return alpha(p) == 255; });
            const auto clear = std::count_if(pixels.begin(), pixels.end(), [&](auto p) { return alpha(p) == 0; });
            if (c.ground == Ground::Covered) {
                EXPECT_EQ(opaque, static_cast<long>(pixels.size()));
                // More than one colour: the placeholder shows a disc and a note on its ground.
                EXPECT_GT(std::set<std::uint32_t>(pixels.begin(), pixels.end()).size(), 3u);
            } else {
                EXPECT_GT(opaque, static_cast<long>(pixels.size() / 20)) << "a visible shape";
                EXPECT_GT(clear, 0) << "a shape, not a filled rectangle";
                // The corners stay clear, so that the tint or the cell shows around the shape.
                EXPECT_EQ(alpha(image->bitmap().pixel(0, 0)), 0u);
            }
        }
    }
}

TEST(AppArtworkTest, TheAppsLookupsFindTheirArtwork) {
    ArtworkTestFolders folders;
    const auto day = std::make_shared<TNDefaultTheme>();
    ASSERT_TRUE(day->coverArtPlaceholderImage());
    EXPECT_EQ(day->coverArtPlaceholderImage()->name(), "DefaultCoverSmall");
    ASSERT_TRUE(day->fullsizeCoverArtPlaceholderImage());
    EXPECT_EQ(day->fullsizeCoverArtPlaceholderImage()->name(), "DefaultCover");
    for (const auto& night : std::vector<std::shared_ptr<TNTheme>>{std::make_shared<TNDarkTheme>(),
                                                                    std::make_shared<TNPureBlackTheme>()}) {
        ASSERT_TRUE(night->coverArtPlaceholderImage());
        EXPECT_EQ(night->coverArtPlaceholderImage()->name(), "DefaultCoverDark2018Small");
        EXPECT_EQ(night->fullsizeCoverArtPlaceholderImage()->name(), "DefaultCoverDark2018");
    }
    // The day and night placeholders differ: the night one is darker.
    const auto light = day->coverArtPlaceholderImage()->bitmap().colorAt(1, 1);
    const auto dark = TNDarkTheme().coverArtPlaceholderImage()->bitmap().colorAt(1, 1);
    EXPECT_GT(light.red(), dark.red() + 0.3);

    // Variant icons in their own colours; the generic icon as a template in the tint.
    const auto gonic = tn_serverVariantImage("Gonic");
    ASSERT_TRUE(gonic);
    EXPECT_EQ(gonic->name(), "gonic-server");
    EXPECT_EQ(gonic->renderingMode(), ImageRenderingMode::Automatic);
    const auto unknown = tn_serverVariantImage("Some New Server");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->name(), "subsonic-server");
    EXPECT_EQ(unknown->renderingMode(), ImageRenderingMode::AlwaysTemplate);
    EXPECT_NE(tn_serverVariantImage("navidrome")->bitmap(), tn_serverVariantImage("airsonic")->bitmap());
}

TEST(AppArtworkTest, AnAssetFolderOverridesTheBuiltInPicture) {
    ArtworkTestFolders folders;
    const auto folder = std::filesystem::path(std::getenv("TONARIC_HOME")) / "artwork-override";
    std::filesystem::create_directories(folder);
    platform::graphics::Bitmap red(4, 4);
    red.fill(Color::redColor());
    std::ofstream(folder / "gonic-server.png", std::ios::binary) << *platform::graphics::encodePng(red);
    Image::setAssetFolders({folder});
    const auto icon = appImageNamed("gonic-server");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelWidth(), 4);
    Image::setAssetFolders({});
    EXPECT_EQ(appImageNamed("gonic-server")->size().width, 30);
}

}  // namespace
}  // namespace tonaric
