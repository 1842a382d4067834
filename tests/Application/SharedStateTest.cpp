/*
 * Checks that the shared application state is what UITweaks uses as its hooks and what the
 * playlist factory relies on to find the server. An album with two tracks is stored first and
 * gives no playlist. Once loadSelectedMediaProvider has returned the server, the same album gives
 * a list of its tracks in order.
 */
#include <gtest/gtest.h>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "ServerFixture.h"

namespace tonaric {
namespace {

using test::ServerFixture;
class SharedState : public ServerFixture {};

TEST_F(SharedState, TheSharedStateServesTheTweaksAndThePlayListFactory) {
    auto server = addServer("A", "http://a.example/", "u", true);
    auto s = ApplicationState::sharedInstance();
    ASSERT_EQ(s, ApplicationState::sharedInstance());
    EXPECT_EQ(UITweaks::hooks(), s);

    AudioEntity::Ptr album;
    std::vector<AudioEntity::Ptr> tracks;
    main->performAndWait([&] {
        album = std::static_pointer_cast<AudioEntity>(main->insertNewObject(AudioEntity::entityName()));
        album->setEntityTypeValue(AudioEntityTypeAlbum);
        album->setProviderId(std::string("al"));
        for (int i = 0; i < 2; ++i) {
            auto t = std::static_pointer_cast<AudioEntity>(main->insertNewObject(AudioEntity::entityName()));
            t->setEntityTypeValue(AudioEntityTypeTrack);
            t->setProviderId("t" + std::to_string(i));
            t->setTrackNo(i + 1);
            // Each track gets two parents: the album, whose playlist is asked for below, and the
            // server's root for tracks.
            t->addParent(album);
            t->addParent(server->tracksRoot());
            tracks.push_back(t);
        }
    });
    ASSERT_TRUE(save());
    EXPECT_EQ(PlaylistFactory::playlistForAudioEntity(album), nullptr) << "no server selected yet";
    ASSERT_EQ(s->loadSelectedMediaProvider(), server);
    BasePlaylist::Ptr list;
    main->performAndWait([&] { list = PlaylistFactory::playlistForAudioEntity(album); });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->allItems(), tracks);
}

}  // namespace
}  // namespace tonaric
