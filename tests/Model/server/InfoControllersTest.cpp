// The album and artist information controllers against the loopback fake server, on the
// virtual clock so that a record's age is exact.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../repository/HarvestedLibraryFixture.h"
#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/AlbumInfoController.h"
#include "Model/server/ArtistInfoController.h"
#include "platform/foundation/Clock.h"

namespace tonaric {
namespace {

using testsupport::FakeSubsonicLibrary;

// The canned replies carry the text "From the server" and stored records carry "Stored", so a test
// can tell where an answer's information came from.
class InfoControllersTest : public test::HarvestedLibraryFixture {
protected:
    InfoControllersTest() : HarvestedLibraryFixture({.musicFolders = 1, .artists = 3, .albums = 3, .songsPerAlbum = 1}) {}

    void SetUp() override {
        HarvestedLibraryFixture::SetUp();
        // The virtual clock is started only after the library has been set up. From then on the
        // stored refresh date and the controller's idea of now come from the same clock.
        clock.emplace();
        fake.setView("getAlbumInfo2", R"("albumInfo":{"notes":"From the server"})");
        fake.setView("getArtistInfo2", R"("artistInfo2":{"biography":"From the server"})");
    }
    void TearDown() override { clock.reset(); }

    // The two fields are independent: offline without a record both are empty, and when a refresh
    // fails the stored record and the error come together.
    struct Answer {
        std::shared_ptr<AlbumInfo> info;
        OptionalError error;
    };
    // Asks for the album's information and collects every answer until things settle.
    std::vector<Answer> fetchAlbum(const AudioEntity::Ptr& album, std::size_t expected) {
        // The number expected is a minimum to wait for, not a limit. Afterwards the repository's
        // batch operations and the run loop are drained, so that an answer too many also lands in
        // the list and fails the caller's size check. The controller is held by a local variable
        // and so lives through all of this.
        auto controller = AlbumInfoController::albumInfoControllerForServer(client, repo);
        std::vector<Answer> answers;
        controller->fetchInfoForAlbum(album, [&](const AudioEntity::Ptr& item, const std::shared_ptr<AlbumInfo>& info,
                                                 const OptionalError& error) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            EXPECT_EQ(item, album);
            answers.push_back({info, error});
        });
        EXPECT_TRUE(pump([&] { return answers.size() >= expected; }));
        // This pump's result is not checked, because it only gives pending work time to end.
        pump([&] { return repo->batchOperationCount() == 0; });
        platform::RunLoop::main().runUntilIdle();
        return answers;
    }
    // Makes a record whose age is set by moving its refresh date back from the virtual now; an age
    // of 86400 gives a date exactly one day ago. It is saved before the fetch begins.
    std::shared_ptr<AlbumInfo> storedRecord(const AudioEntity::Ptr& album, double ageSeconds) {
        auto info = createAlbumInfoForAlbum(*ctx, album);
        info->setNotes("Stored");
        info->setRefreshDate(platform::Date::now().addingSeconds(-ageSeconds));
        EXPECT_TRUE(ctx->save());
        return info;
    }
    // Counts over the whole test, which tells an answer from the stored record apart from one that
    // needed the server.
    std::size_t albumInfoRequests() { return fake.requests("getAlbumInfo2").size(); }

    // An optional, so that virtual time begins in SetUp and ends in TearDown and does not span the
    // fixture's whole life.
    std::optional<platform::ScopedVirtualClock> clock;
};

TEST_F(InfoControllersTest, OfflineWithoutARecordAnswersOnceWithNothing) {
    // Having nothing to show is not an error here: the caller gets one answer with neither
    // information nor error, and no request goes out.
    client->setOfflineMode(true);
    const auto answers = fetchAlbum(album(0), 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].info);
    EXPECT_FALSE(answers[0].error);
    EXPECT_EQ(albumInfoRequests(), 0u);
}

TEST_F(InfoControllersTest, ARecordOfADayOrLessIsNotAskedForAgain) {
    // 86400 seconds are exactly 24 hours. The limit itself still counts as fresh; the next test
    // goes one second beyond it.
    auto stored = storedRecord(album(0), 86400);
    const auto answers = fetchAlbum(album(0), 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].info, stored);
    EXPECT_FALSE(answers[0].error);
    EXPECT_EQ(albumInfoRequests(), 0u);
}

TEST_F(InfoControllersTest, AnOlderRecordIsAnsweredThenRefreshed) {
    // One second over the day: the stored record is answered first, so the caller has something to
    // show, and a second answer follows once the server has replied.
    storedRecord(album(0), 86401);
    const auto answers = fetchAlbum(album(0), 2);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].info);
    EXPECT_FALSE(answers[0].error);
    ASSERT_TRUE(answers[1].info);
    EXPECT_EQ(answers[1].info->notes(), "From the server");
    EXPECT_FALSE(answers[1].error);
    EXPECT_EQ(albumInfoRequests(), 1u);
}

TEST_F(InfoControllersTest, WithoutARecordOnlineTheServersAnswerComesOnce) {
    // No record exists for this album, and the caller is not given an empty answer first: the one
    // answer is the server's.
    const auto answers = fetchAlbum(album(1), 1);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].info);
    EXPECT_EQ(answers[0].info->notes(), "From the server");
    EXPECT_EQ(albumInfoRequests(), 1u);
}

TEST_F(InfoControllersTest, AServerFailureComesWithTheStoredRecord) {
    // 90000 seconds is more than a day, so the controller does ask the server. The first answer is
    // the stored record; the second brings the same record again, now with the error.
    auto stored = storedRecord(album(2), 90000);
    fake.setViewError("getAlbumInfo2", 0, "Out of order");
    const auto answers = fetchAlbum(album(2), 2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].info, stored);
    ASSERT_TRUE(answers[1].error);
}

// A server interface that has no information view at all.
class ClientWithoutInformation final : public MediaHarvesterBase {
public:
    // Adds nothing but the constructor, so a request for information ends up in what the base
    // class does by default.
    explicit ClientWithoutInformation(ProviderPtr p) : MediaHarvesterBase(std::move(p)) {}
};

TEST_F(InfoControllersTest, AServerThatCannotAskStillAnswersWithTheReason) {
    auto bare = std::make_shared<ClientWithoutInformation>(server);
    auto controller = AlbumInfoController::albumInfoControllerForServer(bare, repo);
    std::vector<OptionalError> errors;
    // There is no stored record for this album either, so the error is the whole answer. It comes
    // from the controller's own error domain, not from the server.
    controller->fetchInfoForAlbum(album(0), [&](const AudioEntity::Ptr&, const std::shared_ptr<AlbumInfo>& info,
                                                const OptionalError& error) {
        EXPECT_FALSE(info);
        errors.push_back(error);
    });
    ASSERT_TRUE(pump([&] { return !errors.empty(); }));
    platform::RunLoop::main().runUntilIdle();
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(errors[0]);
    EXPECT_TRUE(errors[0]->is("ItemInfoController", 2));
}

TEST_F(InfoControllersTest, ArtistInformationAndSimilarArtists) {
    // at(0) throws if the harvest did not store the artist, where an index would read past the
    // end.
    auto artist = server->rootEntity()->childrenWithProviderIds({FakeSubsonicLibrary::artistId(0)}).at(0);
    auto controller = ArtistInfoController::artistInfoControllerForServer(client, repo);
    std::vector<std::shared_ptr<ArtistInfo>> infos;
    controller->fetchInfoForArtist(artist, [&](const AudioEntity::Ptr&, const std::shared_ptr<ArtistInfo>& info,
                                               const OptionalError& error) {
        EXPECT_FALSE(error);
        infos.push_back(info);
    });
    ASSERT_TRUE(pump([&] { return !infos.empty(); }));
    ASSERT_TRUE(infos[0]);
    EXPECT_EQ(infos[0]->biography(), "From the server");

    // Without a record: an empty list at once.
    bool answered = false;
    // Nothing is pumped between this call and the check of answered, so the completion has to run
    // before the call returns.
    controller->fetchSimilarArtistsUsingArtistInfo(nullptr, [&](const std::shared_ptr<ArtistInfo>& info,
                                                                const std::vector<AudioEntity::Ptr>& artists,
                                                                const OptionalError& error) {
        EXPECT_FALSE(info);
        EXPECT_TRUE(artists.empty());
        EXPECT_FALSE(error);
        answered = true;
    });
    EXPECT_TRUE(answered);

    // With one: the library's artists among its similar ones, in the record's order.
    infos[0]->setSimilarArtistIdCSV(FakeSubsonicLibrary::artistId(2) + ",unknown," + FakeSubsonicLibrary::artistId(1));
    ASSERT_TRUE(ctx->save());
    std::vector<std::string> similar;
    // Must be reset, or the pump below would stop at once on the earlier answer. Unlike the call
    // without a record, this one may answer later.
    answered = false;
    controller->fetchSimilarArtistsUsingArtistInfo(infos[0], [&](const std::shared_ptr<ArtistInfo>& info,
                                                                 const std::vector<AudioEntity::Ptr>& artists,
                                                                 const OptionalError&) {
        EXPECT_EQ(info, infos[0]);
        for (const auto& a : artists) similar.push_back(a->providerIdValue());
        answered = true;
    });
    ASSERT_TRUE(pump([&] { return answered; }));
    // The record lists artist 2, an unknown id and artist 1. The unknown one is left out and the
    // others are not sorted, so 2 stays ahead of 1.
    EXPECT_EQ(similar, (std::vector<std::string>{FakeSubsonicLibrary::artistId(2), FakeSubsonicLibrary::artistId(1)}));
}

}  // namespace
}  // namespace tonaric
