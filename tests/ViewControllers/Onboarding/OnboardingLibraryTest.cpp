// What the end of onboarding says the library holds, read from the application's database.
#include <gtest/gtest.h>

#include "Application/ServerFixture.h"
#include "Model/objects/LibraryFactories.h"
#include "ViewControllers/Onboarding/OnboardingScenes.h"

namespace tonaric::test {
namespace {

class OnboardingLibrary : public ServerFixture {};

// The harvest stores every album with the number of its songs, but of the songs only those
// that lists asked for: the summary counts the albums' songs.
TEST_F(OnboardingLibrary, TheSummaryCountsTheAlbumsSongsNotTheSongsStoredSoFar) {
    auto server = addServer("Home", "http://home.example/", "anna", true);
    auto state = start();
    ASSERT_EQ(state->loadSelectedMediaProvider(), server);
    auto albums = state->albumsRoot();
    ASSERT_TRUE(albums);
    const std::pair<const char*, int> songsOfAlbum[] = {{"al1", 12}, {"al2", 9}, {"al3", 0}};
    main->performAndWait([&] {
        for (const auto& [id, songs] : songsOfAlbum) createAlbum(*main, platform::Value(id), albums)->setChildCount(songs);
        for (int i = 0; i < 4; ++i) createTrack(*main, platform::Value("tr" + std::to_string(i)), state->tracksRoot());
    });
    ASSERT_TRUE(save());

    const auto library = onboardingHarvestProgress(state).library();
    EXPECT_EQ(library.albums, 3u);
    EXPECT_EQ(library.songs, 21u) << "the four songs stored so far were counted";

    // Albums that do not say how many songs they hold: the summary leaves songs out.
    main->performAndWait([&] {
        for (const auto& album : albums->children()) album->setChildCount(0);
    });
    ASSERT_TRUE(save());
    EXPECT_EQ(onboardingHarvestProgress(state).library().songs, 0u);
}

}  // namespace
}  // namespace tonaric::test
