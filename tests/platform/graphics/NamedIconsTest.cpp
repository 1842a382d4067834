/*
 * Holds the built-in icons and symbols against the catalog text file in the source tree, then
 * checks how Image serves them by name. The catalog is parsed into entries, and each entry is
 * fetched at both scales, decoded and measured. The other tests go through Image::named and
 * Image::systemNamed, covering template rendering, overriding from an asset folder, symbol sizes
 * and the logging of unknown names. Preferred scale and asset folders are static on Image, so a
 * value set in one test is still there in the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/graphics/KitLog.h"
#include "platform/graphics/NamedIcons.h"

using namespace platform::graphics;

namespace {

// One catalog line: kind is "image" or "symbol", and points is the side of the square picture.
struct CatalogEntry {
    std::string kind, name;
    double points = 0;
};

// Needs TONARIC_SOURCE_DIR to be set. A file that cannot be opened gives an empty list, which the
// caller catches by asserting a minimum count.
std::vector<CatalogEntry> readCatalog() {
    std::ifstream in(std::string(std::getenv("TONARIC_SOURCE_DIR")) + "/src/platform/graphics/icons/catalog.txt");
    std::vector<CatalogEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        CatalogEntry e;
        // Blank lines, comment lines and lines short of a field are skipped without a message. A
        // built-in picture whose line was dropped this way still fails the comparison of names.
        if (fields >> e.kind >> e.name >> e.points) entries.push_back(e);
    }
    return entries;
}

// How much of the picture is drawn (pixels with some coverage), 0..1.
double coverage(const Image& image) {
    const Bitmap& b = image.bitmap();
    int drawn = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) drawn += (b.pixel(x, y) >> 24) > 0 ? 1 : 0;
    // An empty bitmap counts as 0, which avoids dividing by zero and fails the lower bound in the
    // test.
    return b.width() * b.height() == 0 ? 0 : static_cast<double>(drawn) / (b.width() * b.height());
}

}  // namespace

// The catalog is the table; what is built in must be exactly what it lists, at both scales.
TEST(NamedIcons, TheBuiltInPicturesAreExactlyTheCatalogsAtBothScales) {
    const auto catalog = readCatalog();
    ASSERT_GT(catalog.size(), 100u);
    std::set<std::string> images, symbols;
    for (const auto& e : catalog) {
        ASSERT_TRUE(e.kind == "image" || e.kind == "symbol") << e.name;
        // Images and symbols are separate sets, so a name may occur once in each.
        auto& names = e.kind == "image" ? images : symbols;
        EXPECT_TRUE(names.insert(e.name).second) << e.name << " is listed twice";
        for (double scale : {2.0, 3.0}) {
            auto file = e.kind == "image" ? namedIconFile(e.name, scale) : systemSymbolFile(e.name, scale);
            ASSERT_TRUE(file) << e.kind << " " << e.name;
            EXPECT_EQ(file->scale, scale) << e.name;
            auto image = Image::decode(file->bytes, file->scale);
            ASSERT_TRUE(image) << e.name;
            // Sizes are in points, so they must agree at both scales: a 20-point icon has 40
            // pixels at 2 and 60 at 3.
            EXPECT_DOUBLE_EQ(image->size().width, e.points) << e.name << " @" << scale;
            EXPECT_DOUBLE_EQ(image->size().height, e.points) << e.name << " @" << scale;
            // Something is drawn, and it is a shape, not a filled square.
            const double drawn = coverage(*image);
            EXPECT_GT(drawn, 0.02) << e.name;
            EXPECT_LT(drawn, 0.95) << e.name;
        }
    }
    // A set iterates in sorted order without duplicates, so the built-in lists must be sorted too.
    // Equality works both ways: a picture built in but not listed fails as well.
    EXPECT_EQ(std::vector<std::string>(images.begin(), images.end()), namedIconNames());
    EXPECT_EQ(std::vector<std::string>(symbols.begin(), symbols.end()), systemSymbolNames());
}

TEST(NamedIcons, NamedIconsAreTemplatesAtTheScreensScale) {
    Image::setPreferredAssetScale(2);
    {
        auto star = Image::named("star-small");
        ASSERT_TRUE(star);
        EXPECT_EQ(star->renderingMode(), ImageRenderingMode::AlwaysTemplate);
        EXPECT_EQ(star->scale(), 2);
        EXPECT_EQ(star->size().width, 20);
        EXPECT_EQ(star->name(), "star-small");
        // A template's colour is its tint's: the drawing itself is coverage only.
        const Bitmap& b = star->bitmap();
        // Alpha is the top byte, so the mask checks that red, green and blue are zero whatever the
        // coverage.
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                ASSERT_EQ(b.pixel(x, y) & 0xffffffu, 0u) << x << "," << y;
    }
    // The block above has let go of its star by now; an image still in use may be handed out
    // again, and that one has scale 2.
    Image::setPreferredAssetScale(3);
    EXPECT_EQ(Image::named("star-small")->scale(), 3);
}

TEST(NamedIcons, AnAssetFolderCanStillOverrideAnIcon) {
    const std::string folder = std::string(std::getenv("TONARIC_HOME")) + "/assets";
    std::filesystem::create_directories(folder);
    // 7 points at scale 2 are 14 pixels. The built-in gear is 28 points wide, so the width tells
    // which of the two was found, and the file must be read at its own scale whatever the
    // preferred one is.
    auto red = Image::filled(Color::rgba(1, 0, 0), {7, 7}, 2);
    std::ofstream(folder + "/gear@2x.png", std::ios::binary) << *red->pngData();
    Image::setAssetFolders({folder});
    auto gear = Image::named("gear");
    ASSERT_TRUE(gear);
    EXPECT_EQ(gear->size().width, 7);
    EXPECT_NE(gear->renderingMode(), ImageRenderingMode::AlwaysTemplate);
    // Takes the folder away again, so that later tests get the built-in gear.
    Image::setAssetFolders({});
    // The red gear is still held here, so an image in use must not be handed out once the folders
    // have changed.
    EXPECT_EQ(Image::named("gear")->size().width, 28);
}

TEST(NamedIcons, ASymbolIsAsLargeAsItsFontAndUnknownOnesAreNullAndLogged) {
    auto play = Image::systemNamed("play.circle.fill", 36);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->renderingMode(), ImageRenderingMode::AlwaysTemplate);
    EXPECT_DOUBLE_EQ(play->size().width, 36);
    EXPECT_DOUBLE_EQ(play->size().height, 36);
    EXPECT_EQ(play->name(), "play.circle.fill");
    auto small = Image::systemNamed("play.circle.fill", 12);
    EXPECT_DOUBLE_EQ(small->size().width, 12);
    // Both sizes have equal pixel widths, so the size in points comes from the scale alone: at 12
    // points it is three times that at 36.
    EXPECT_EQ(small->pixelWidth(), play->pixelWidth());  // the same drawing, at another size
    EXPECT_DOUBLE_EQ(Image::systemNamed("star.fill")->size().width, Image::kDefaultSymbolPointSize);

    platform::clearRecentKitLogMessages();
    EXPECT_EQ(Image::systemNamed("no.such.symbol"), nullptr);
    EXPECT_EQ(Image::systemNamed("no.such.symbol"), nullptr);
    // Symbols and images are apart, as on the phone: an image name is no symbol.
    EXPECT_EQ(Image::systemNamed("star-small"), nullptr);
    EXPECT_EQ(Image::named("play.circle.fill"), nullptr);
    const auto log = platform::recentKitLogMessages();
    // Counts this one message instead of the whole log, because the two lookups of names from the
    // wrong set may add their own.
    EXPECT_EQ(std::count(log.begin(), log.end(), "[W] no system symbol named \"no.such.symbol\""), 1);
    // The widgets' fallback is there.
    EXPECT_TRUE(Image::systemNamed("questionmark.circle"));
}
