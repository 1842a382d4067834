// The player's information page follows the track that plays and keeps the segment the user
// picked.
#include "PlayerPagesFixture.h"
#include "ViewControllers/DataSources/CurrentTrackInfoDataSource.h"

namespace tonaric::test {
namespace {

using CurrentTrackInfo = PlayerPagesFixture;

// Follows a player's information page across a track change. It starts an album, opens the page,
// switches from the initial lyrics segment to the info segment and skips to the next track. Track,
// presented entity and album must then move on while the segment stays.
TEST_F(CurrentTrackInfo, TheInformationPageFollowsThePlayingTrackAndKeepsTheChosenSegment) {
    auto environment = DataSourceEnvironment::current();
    // The environment is global, so it holds the state weakly and does not keep it alive after the
    // test; lock() then yields null.
    environment.applicationState = [weak = std::weak_ptr<ApplicationState>(state)] { return weak.lock(); };
    DataSourceEnvironment::set(std::move(environment));
    auto tracks = playAlbum({"Quarry", "Strata", "Bedrock"});
    present();
    if (HasFatalFailure()) return;
    auto info = listOf(pages->infoViewController());
    ASSERT_TRUE(info);
    info->loadViewIfNeeded();
    harness.driver().settle();
    auto page = std::dynamic_pointer_cast<CurrentTrackInfoDataSource>(info->dataSource());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->trackEntity(), tracks[0]);
    EXPECT_EQ(page->presentedInfoType(), InfoTypeLyrics);
    page->setPresentedInfoType(InfoTypeInfo);

    auto player = localPlayer();
    ASSERT_TRUE(player);
    player->pause();
    player->playNext();
    // The page may catch up after playNext() returns, so the change is awaited before the rest is
    // compared.
    ASSERT_TRUE(until([&] { return page->trackEntity() == tracks[1]; }));
    EXPECT_EQ(page->presentedInfoType(), InfoTypeInfo) << "the chosen segment stays";
    EXPECT_EQ(page->presentedEntity(), tracks[1]);
    EXPECT_EQ(page->albumEntity(), tracks[1]->parentAlbum());
}

}  // namespace
}  // namespace tonaric::test
