// What the list screen asks of the server client beside the refresh of its item: the request
// a data source's refresh hint stands for, and an artist's information (then its picture)
// while the artist has none stored.
#include "BrowseScreenFixture.h"

#include "Application/CoverArt/CoverArtLoading.h"
#include "Application/UITweaks.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/LibraryFactories.h"
#include "support/lib/FakeHttpServer.h"

namespace tonaric {
namespace {

using test::BrowseScreenFixture;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

class BrowseServerHints : public BrowseScreenFixture {
protected:
    std::vector<std::string> askedFrom(std::size_t first) const {
        return std::vector<std::string>(client->asked.begin() + static_cast<std::ptrdiff_t>(first), client->asked.end());
    }
};

TEST_F(BrowseServerHints, EachRefreshHintAsksForWhatItStandsFor) {
    online();
    insert(AudioEntityTypeRadioStation, "r1")->addParent(state->radioStations());
    ASSERT_TRUE(save());
    std::vector<std::vector<std::string>> iconsResolved;
    state->connectivityServices().resolveRadioStationIcons = [&](const std::vector<AudioEntity::Ptr>& stations) {
        std::vector<std::string> ids;
        for (const auto& s : stations) ids.push_back(s->providerIdValue());
        iconsResolved.push_back(ids);
    };
    auto list = open(state->albumsRoot(), containerClass());
    ASSERT_TRUE(list->dataSource());
    struct Case {
        const char* what;
        std::uint64_t hint;
        std::vector<std::string> asked;
        bool radioIcons;
    } cases[] = {
        {"starred items", DataSourceRefreshHintStarredItems, {"refreshStarred"}, false},
        {"albums", DataSourceRefreshHintAlbums, {"albumList newest *"}, false},
        {"podcasts", DataSourceRefreshHintPodcasts, {"browsePodcasts"}, false},
        {"radio stations", DataSourceRefreshHintRadioStations, {"browseRadioStations"}, true},
        {"a hint nobody knows", 99, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client->resetRefreshFlags();
        iconsResolved.clear();
        const std::size_t before = client->asked.size();
        list->dataSourceRefreshHint(*list->dataSource(), c.hint);
        EXPECT_EQ(askedFrom(before), c.asked);
        if (c.radioIcons)
            EXPECT_EQ(iconsResolved, (std::vector<std::vector<std::string>>{{"r1"}})) << "the server's stations";
        else
            EXPECT_TRUE(iconsResolved.empty());
    }
    // A hint while the server client's refresh flag is fresh asks nothing again.
    list->dataSourceRefreshHint(*list->dataSource(), DataSourceRefreshHintStarredItems);
    const std::size_t before = client->asked.size();
    list->dataSourceRefreshHint(*list->dataSource(), DataSourceRefreshHintStarredItems);
    EXPECT_EQ(askedFrom(before), std::vector<std::string>{});
}

// An artist opened while online without stored information: the screen asks for it and, once
// it is there, loads the picture it names into the header (full size, from the picture's own
// server). With information stored, offline, or with a server that has none to give, it asks
// nothing.
TEST_F(BrowseServerHints, AnArtistWithoutInformationAsksForItAndThenShowsItsPicture) {
    FakeHttpServer pictures;
    platform::graphics::Bitmap bitmap(9, 4);
    bitmap.fill(platform::graphics::Color::redColor());
    const std::string png = *platform::graphics::Image::withBitmap(std::move(bitmap))->pngData();
    pictures.setHandler([png](const FakeRequest&) { return FakeReply::text(200, png, "image/png"); });
    const std::string picture = pictures.baseUrl() + "basalt.png";
    state->tweaks()->setArtistImagesFromLastFm(1);
    online();
    client->storeArtistInfo = [&](const AudioEntity::Ptr& artist) {
        auto info = createArtistInfoForArtist(*main, artist);
        info->setValue("mediumImageUrl", picture);
        info->setValue("largeImageUrl", picture);
        info->setRefreshDate(platform::Date::now());
        ASSERT_TRUE(save());
    };

    struct Case {
        const char* what;
        bool capable, infoStored, offline;
        bool asks;
    } cases[] = {
        // First: the controller, once made for a server, is kept for it.
        {"a server without artist information", false, false, false, false},
        {"no information yet", true, false, false, true},
        {"information stored", true, true, false, false},
        {"offline", true, false, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client->capabilities = c.capable ? SubsonicServerCapabilities::subsonic614() : SubsonicServerCapabilities::subsonic47();
        state->connectivityManagerDidSetOfflineMode(c.offline);
        const std::string id = "ar" + std::to_string(++n);
        auto artist = insert(AudioEntityTypeArtist, id, "Basalt " + id);
        artist->addParent(state->mediaRoot());
        if (c.infoStored) createArtistInfoForArtist(*main, artist)->setRefreshDate(platform::Date::now());
        ASSERT_TRUE(save());
        const std::size_t requestsBefore = pictures.requestCount();
        auto list = open(artist, containerClass());
        const auto asked = [&] { return std::count(client->asked.begin(), client->asked.end(), "artistInfo " + id); };
        if (!c.asks) {
            list->checkShouldLoadArtistImage();
            kit->driver().settle();
            EXPECT_EQ(asked(), 0);
            EXPECT_EQ(pictures.requestCount(), requestsBefore);
            continue;
        }
        ASSERT_TRUE(pump([&] { return asked() == 1; }));
        auto image = list->headerImageView();
        ASSERT_TRUE(image);
        ASSERT_TRUE(pump([&] {
            auto shown = image->image();
            return shown && shown->pixelWidth() == 9 && shown->pixelHeight() == 4;
        })) << "the artist's picture in the header";
        ASSERT_GT(pictures.requestCount(), requestsBefore);
        EXPECT_EQ(pictures.requests().back().path, "/basalt.png");
        EXPECT_TRUE(artist->object("artistInfo"));
    }
    pictures.stop();
}

}  // namespace
}  // namespace tonaric
