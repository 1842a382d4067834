// The collage header: the builder's slots and layouts, and a list that loads covers into it
// (covers are single-colour pictures the test hands out, so each tile's pixels say which
// cover it shows).
#include "DataSourceTestSupport.h"

#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/KWXImageCollageBuilder.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

namespace gfx = platform::graphics;

// Covers here are plain colours, so a pixel of the finished collage tells which slot was drawn
// there. The first test fills a builder directly, while the others let a list choose its covers,
// load them through the fixture's loader and send the collage to the delegate. Rendering finishes
// later on the run loop, so tests wait for a callback or for an image in the delegate's record.
// Cover loads are counted, which shows how many covers a list asked for.
gfx::ImagePtr swatch(int i, gfx::Size size = {20, 20}) {
    // Multiplying by the odd number 37 gives a different red value modulo 256 for each index from
    // 0 to 255, so no two covers here look alike. Index 3, for example, gives 111, 17 and 199.
    return gfx::Image::filled(gfx::Color::rgba((i * 37) % 256 / 255.0, (i * 91) % 256 / 255.0, (i * 53 + 40) % 256 / 255.0),
                              size, 1);
}

class CollageHeader : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        openLibrary();
        // Starts from the current environment and replaces only the cover loader; the other
        // callbacks stay as they are.
        auto environment = DataSourceEnvironment::current();
        environment.loadCoverArt = [this](platform::ui::ImageView& view, const AudioEntity& item, TNCoverArtCompletion done) {
            ++coverLoads;
            // The item's id doubles as the colour index, so albums in these tests need ids that
            // are numbers.
            const int n = std::stoi(item.providerIdValue());
            // Answers within the call itself, so a load is finished as soon as it has been
            // requested.
            done(view, swatch(n), false);
        };
        DataSourceEnvironment::set(environment);
        delegate->optional = true;
    }
    // Creates albums with the ids 0 to albums - 1 and opens a list on all albums. The caller still
    // has to fetch.
    std::shared_ptr<BrowseAudioEntityContainerDataSource> listOf(int albums) {
        for (int i = 0; i < albums; ++i) album(std::to_string(i), "Album " + std::to_string(i));
        EXPECT_TRUE(ctx->save());
        return BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(server->albumsRoot(), {}, delegate, {});
    }
    // The collage the delegate got last, once the rendering is back.
    gfx::ImagePtr waitForCollage() {
        // Waits for any entry that holds a real picture. Entries of another kind and null pictures
        // do not count.
        platform::RunLoop::main().runUntil([this] {
            for (const auto& o : delegate->headerImages)
                if (auto* image = std::get_if<gfx::ImagePtr>(&o); image && *image) return true;
            return false;
        });
        // Searches from the end, since several collages may have been delivered and the latest is
        // wanted.
        for (auto it = delegate->headerImages.rbegin(); it != delegate->headerImages.rend(); ++it)
            if (auto* image = std::get_if<gfx::ImagePtr>(&*it); image && *image) return *image;
        return nullptr;
    }
    // Compares the middle of each tile with the middle of the 20x20 cover in the same slot, which
    // stays clear of edges where tiles meet.
    static void expectTilesShowTheirSlots(const KWXImageCollageBuilder& builder, const gfx::Image& collage) {
        for (std::size_t i = 0; i < builder.images().size(); ++i) {
            const auto tile = builder.layout().rectForIndex(i);
            // A slot can hold a picture without having a tile in the layout, as when three
            // pictures share a layout of one tile.
            if (tile.size.width <= 0) continue;
            const int x = static_cast<int>(tile.origin.x + tile.size.width / 2), y = static_cast<int>(tile.origin.y + tile.size.height / 2);
            ASSERT_TRUE(builder.images()[i]);
            EXPECT_EQ(collage.bitmap().pixel(x, y), builder.images()[i]->bitmap().pixel(10, 10)) << "tile " << i;
        }
    }
    int coverLoads = 0;
};

TEST_F(CollageHeader, TheBuilderKeepsItsSlotsAndDrawsOnlyWhatHasATile) {
    auto builder = KWXImageCollageBuilder::create();
    EXPECT_EQ(builder->pendingImageCount(), 10u);
    EXPECT_EQ(builder->targetImageSize().width, 375);
    // Starts with a picture, so that finding null afterwards proves that the callback delivered
    // it.
    gfx::ImagePtr built = swatch(0);
    bool called = false;
    builder->buildCollageImageWithCompletion([&](gfx::ImagePtr c) { built = c, called = true; });
    platform::RunLoop::main().runUntil([&] { return called; });
    EXPECT_EQ(built, nullptr) << "nothing to draw";

    for (int i = 0; i < 5; ++i) builder->replaceImageAtIndex(static_cast<std::size_t>(i), swatch(i));
    // An empty picture in slot 7, beyond the three slots that remain after the next line.
    builder->replaceImageAtIndex(7, gfx::Image::filled(gfx::Color::rgba(1, 0, 0), {0, 0}, 1));
    // Shrinking from ten slots to three drops the end of the list. Slots 0 to 2 are filled, so
    // nothing is pending any more.
    builder->setImageCount(3);
    EXPECT_EQ(builder->images().size(), 3u);
    EXPECT_EQ(builder->pendingImageCount(), 0u);
    EXPECT_EQ(builder->images()[2]->bitmap().pixel(0, 0), swatch(2)->bitmap().pixel(0, 0)) << "the first three slots stay";
    called = false;
    builder->buildCollageImageWithCompletion([&](gfx::ImagePtr c) { built = c, called = true; });
    platform::RunLoop::main().runUntil([&] { return called; });
    ASSERT_TRUE(built);
    // 375 points at three pixels per point make 1125 pixels.
    EXPECT_EQ(built->pixelWidth(), 1125) << "the screen's scale";
    EXPECT_EQ(built->bitmap().pixel(100, 100), swatch(0)->bitmap().pixel(0, 0)) << "one tile, the first slot";
    // Together with the check above this samples both ends of the diagonal, so a single tile must
    // cover the whole collage.
    EXPECT_EQ(built->bitmap().pixel(1100, 1100), swatch(0)->bitmap().pixel(0, 0));
    EXPECT_EQ(builder->collageImage(), built);

    // Full: a further picture takes a random slot, none stays empty.
    builder->replaceImageAtRandomIndexWithImage(swatch(9));
    EXPECT_EQ(builder->pendingImageCount(), 0u);
    EXPECT_EQ(std::count(builder->images().begin(), builder->images().end(), nullptr), 0);
    builder->replaceImageAtRandomIndexWithImage(nullptr);
    EXPECT_EQ(builder->pendingImageCount(), 0u) << "no picture changes nothing";
}

TEST_F(CollageHeader, ThreeItemsMakeOneTileAndTwentyFiveMakeTenCovers) {
    auto three = listOf(3);
    three->performFetch();
    three->setUseRandomCollageHeaderImage(true);
    // Moves time on so that the list can start its loads before they are counted.
    ASSERT_TRUE(advance(0.1));
    EXPECT_EQ(coverLoads, 3);
    auto collage = waitForCollage();
    ASSERT_TRUE(collage);
    auto builder = three->imageCollageBuilder();
    // The builder begins with ten slots and is cut down to the number of items, since three albums
    // cannot fill ten.
    EXPECT_EQ(builder->images().size(), 3u);
    EXPECT_EQ(builder->layout().rectsForIndexes().size(), 1u);
    expectTilesShowTheirSlots(*builder, *collage);
    EXPECT_EQ(three->activeImageLoadCount(), 0u);

    // The next list uses the same delegate. Without clearing, waitForCollage() would return the
    // old collage at once.
    delegate->headerImages.clear();
    coverLoads = 0;
    // Continues the ids from 3 to 24, which makes 25 albums together with the first three.
    for (int i = 3; i < 25; ++i) album(std::to_string(i), "Album " + std::to_string(i));
    ASSERT_TRUE(ctx->save());
    auto many = BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(server->albumsRoot(), {}, delegate, {});
    many->performFetch();
    many->setUseRandomCollageHeaderImage(true);
    ASSERT_TRUE(advance(0.1));
    // Ten loads for 25 albums: only the covers that get a slot are requested.
    EXPECT_EQ(coverLoads, 10);
    EXPECT_EQ(many->headerImageEntities().size(), 10u) << "ten different covers";
    collage = waitForCollage();
    ASSERT_TRUE(collage);
    EXPECT_EQ(many->imageCollageBuilder()->layout().rectsForIndexes().size(), 10u);
    // With ten tiles for ten slots, every slot is compared here, unlike the single tile above.
    expectTilesShowTheirSlots(*many->imageCollageBuilder(), *collage);
}

TEST_F(CollageHeader, AListThatStaysEmptyAndUnfetchedGetsNoCollage) {
    auto empty = BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(server->albumsRoot(), {}, delegate, {});
    empty->setUseRandomCollageHeaderImage(true);
    // Twenty steps of 0.1 s give a repeated or delayed attempt two seconds to show itself.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(advance(0.1));
    EXPECT_EQ(coverLoads, 0);
    EXPECT_EQ(empty->imageCollageBuilder()->collageImage(), nullptr);
    for (const auto& o : delegate->headerImages) {
        auto* image = std::get_if<gfx::ImagePtr>(&o);
        // The delegate may have been called, but only with something other than a picture or with
        // a null one.
        EXPECT_TRUE(!image || !*image);
    }
}

}  // namespace
}  // namespace tonaric
