// A playlist made on the device, written to supysonic and then edited and deleted there: after
// each step the peer's playlist list and the playlist itself show what the device holds.
#include "PeerFixture.h"

#include "Model/objects/LibraryFactories.h"
#include "Model/server/SubsonicResponse.h"

#include <vector>

using namespace tonaric;
using platform::Value;

namespace {

class PlaylistsPeer : public peer_test::HarvestedPeer {
protected:
    static constexpr const char* kName = "Peer trip";

    AudioEntity::Ptr childNamed(const AudioEntity::Ptr& parent, const std::string& name) {
        for (const auto& c : parent->children())
            if (c->nameValue() == name && !c->isDeleted()) return c;
        return nullptr;
    }

    Value peerView(const std::string& view, const Value& params) {
        Value reply;
        bool answered = false;
        client->executeSubsonicView(view, params, [&](const Value& r) { reply = r, answered = true; },
                                    [&](const platform::Error& e) {
                                        ADD_FAILURE() << view << ": " << e.description();
                                        answered = true;
                                    });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(30)));
        return reply;
    }

    // The peer's playlists of that name, as ids.
    std::vector<std::string> peerPlaylistsNamed(const std::string& name) {
        std::vector<std::string> ids;
        for (const Value& p : arrayFromKeyPath("subsonic-response.playlists.playlist", peerView("getPlaylists", Value())))
            if (p["name"].string() == name) ids.push_back(p["id"].string());
        return ids;
    }

    std::vector<std::string> peerEntries(const std::string& id) {
        std::vector<std::string> out;
        Value params;
        params.set("id", id);
        for (const Value& e : arrayFromKeyPath("subsonic-response.playlist.entry", peerView("getPlaylist", params)))
            out.push_back(e["id"].string());
        return out;
    }

    // The peer holds exactly the device's playlist: one of its name, with its entries in order.
    void expectPeerHolds(const AudioEntity::Ptr& playlist) {
        const auto ids = peerPlaylistsNamed(playlist->nameValue());
        ASSERT_EQ(ids.size(), 1u) << playlist->nameValue();
        EXPECT_EQ(ids[0], playlist->providerIdValue());
        EXPECT_EQ(peerEntries(ids[0]), playlist->playlist_trackIds());
    }

    // Sends the playlist's write and waits for its result, which must be a success.
    void write(const AudioEntity::Ptr& playlist, void (MediaHarvesterBase::*verb)(const AudioEntity::Ptr&,
                                                                                  MediaHarvesterBase::PlaylistResult)) {
        bool done = false;
        ((*client).*verb)(playlist, [&](const AudioEntity::Ptr&, const OptionalError& error) {
            EXPECT_FALSE(error) << error->description();
            done = true;
        });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
        ASSERT_TRUE(ctx->save());
    }

    // The playlist list and then the named playlist's entries, fresh from the peer. Each
    // refresh renames a marker playlist on the peer first: once the device shows the new
    // name, that refresh's list has been stored in full.
    AudioEntity::Ptr refresh(const std::string& name) {
        const std::string marker = "Peer marker " + std::to_string(++refreshes_);
        Value params;
        params.set("name", marker);
        if (markerId_.empty()) {
            peerView("createPlaylist", params);
            const auto ids = peerPlaylistsNamed(marker);
            if (ids.size() != 1) {
                ADD_FAILURE() << "the marker playlist was not created";
                return nullptr;
            }
            markerId_ = ids[0];
        } else {
            params.set("playlistId", markerId_);
            peerView("updatePlaylist", params);
        }
        client->resetRefreshFlags();
        client->refreshPlaylists();
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return childNamed(server->playlistContainer(), marker) != nullptr; },
                                                       std::chrono::seconds(30)));
        platform::RunLoop::main().runUntilIdle();
        auto playlist = childNamed(server->playlistContainer(), name);
        if (!playlist || playlist->providerIdValue().empty()) return nullptr;
        if (!playlist->fullyLoadedValue()) client->loadPlaylist(playlist);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return playlist->fullyLoadedValue(); },
                                                       std::chrono::seconds(30)));
        platform::RunLoop::main().runUntilIdle();
        return playlist;
    }

    void TearDown() override {
        if (!markerId_.empty()) {
            Value params;
            params.set("id", markerId_);
            peerView("deletePlaylist", params);
        }
        peer_test::HarvestedPeer::TearDown();
    }

    int refreshes_ = 0;
    std::string markerId_;
};

}  // namespace

TEST_F(PlaylistsPeer, APlaylistMadeOnTheDeviceFollowsEachEditToThePeer) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    bool knowsUser = false;
    client->getUser([&](auto&&, auto&&, auto&&) { knowsUser = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return knowsUser; }, std::chrono::seconds(30)));
    AudioEntity::Ptr firstLight;
    loadAlbum("First Light", firstLight);
    if (HasFatalFailure()) return;
    auto dawn = childNamed(firstLight, "Dawn");
    auto morning = childNamed(firstLight, "Morning");
    ASSERT_TRUE(dawn && morning);
    AudioEntity::Ptr third;
    for (const auto& t : firstLight->children())
        if (t != dawn && t != morning) third = t;
    ASSERT_TRUE(third);

    // Made on the device: the peer's create answers without naming it, so the device keeps
    // it until the refresh that lists it brings the peer's copy in its place.
    auto made = createPlaylistNamed(*ctx, kName, "", false, server->playlistContainer());
    made->appendPlaylistTracks({dawn, morning});
    ASSERT_TRUE(ctx->save());
    ASSERT_TRUE(peerPlaylistsNamed(kName).empty()) << "left over from an earlier run";
    write(made, &MediaHarvesterBase::syncPlaylist);
    if (HasFatalFailure()) return;
    auto playlist = refresh(kName);
    ASSERT_TRUE(playlist);
    EXPECT_TRUE(made->isDeleted()) << "one copy on the device";
    EXPECT_EQ(playlist->playlist_trackIds(), (std::vector<std::string>{dawn->providerIdValue(), morning->providerIdValue()}));
    EXPECT_TRUE(playlist->isOwnedPlaylist());
    expectPeerHolds(playlist);

    // Renamed.
    playlist->setName(std::string("Peer trip, renamed"));
    playlist->playlist_markSyncNeeded();
    write(playlist, &MediaHarvesterBase::updatePlaylist);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(playlist->needServerSync());
    expectPeerHolds(playlist);

    // One entry more, then one fewer.
    playlist->appendPlaylistTracks({third});
    write(playlist, &MediaHarvesterBase::syncPlaylist);
    if (HasFatalFailure()) return;
    expectPeerHolds(playlist);
    ASSERT_TRUE(playlist->playlist_removeTrack(dawn));
    write(playlist, &MediaHarvesterBase::syncPlaylist);
    if (HasFatalFailure()) return;
    EXPECT_EQ(playlist->playlist_trackIds(), (std::vector<std::string>{morning->providerIdValue(), third->providerIdValue()}));
    expectPeerHolds(playlist);
    // A refresh from the peer leaves the device's playlist as it is.
    auto again = refresh("Peer trip, renamed");
    ASSERT_EQ(again, playlist);
    EXPECT_EQ(playlist->playlist_trackIds(), (std::vector<std::string>{morning->providerIdValue(), third->providerIdValue()}));

    // Deleted.
    playlist->playlist_markDeleted();
    ASSERT_TRUE(ctx->save());
    write(playlist, &MediaHarvesterBase::deletePlaylist);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(peerPlaylistsNamed("Peer trip, renamed").empty());
    EXPECT_TRUE(playlist->hasFlag(AudioEntityFlagPendingDeletion)) << "to be removed from the device";
}
