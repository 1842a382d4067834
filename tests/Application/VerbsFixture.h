#pragma once
// A selected server in the real library database with a small library (an album of tracks
// under the tracks root), a player that records what the verbs ask of it, and a server client
// whose answers the test scripts.

#include <algorithm>
#include <array>
#include <map>

#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Model/server/ServerCapabilities.h"
#include "ServerFixture.h"

namespace tonaric::test {

class ListPlayer final : public CallRecordingPlayer, public PlaylistPlayerTarget {
public:
    BasePlaylist::Ptr list;
    double playedSeconds = 0;
    // moveNext moves the list on (and answers whether it could) instead of always answering YES.
    bool listMoves = false;

    PlaylistPlayerTarget* playlistPlayer() override { return this; }
    int category() const override { return 1; }
    bool isPlaying() const override { return false; }
    void setPlayedSecondsUpdateInterval(double) override {}

    BasePlaylist::Ptr playlist() const override { return list; }
    void setPlaylist(const BasePlaylist::Ptr& l) override {
        list = l;
        calls.push_back("setPlaylist");
    }
    void playPlaylist(const BasePlaylist::Ptr& l) override {
        list = l;
        calls.push_back("playPlaylist");
    }
    void queuePlaylist(const BasePlaylist::Ptr& l, bool atEnd) override {
        queued.push_back({l, atEnd});
        calls.push_back(atEnd ? "queue" : "queueNext");
    }
    void play() override { calls.push_back("play"); }
    void pause() override { calls.push_back("pause"); }
    bool togglePlayPause() override {
        calls.push_back("togglePlayPause");
        return true;
    }
    bool moveNext() override {
        calls.push_back("moveNext");
        return listMoves && list ? list->moveNext() : true;
    }
    bool movePrev() override {
        calls.push_back("movePrev");
        return true;
    }
    void seekTo(double s) override { calls.push_back("seek " + std::to_string(s)); }
    double currentItemPlayedSeconds() const override { return playedSeconds; }

    struct Queued {
        BasePlaylist::Ptr list;
        bool atEnd;
    };
    std::vector<Queued> queued;
};

class SavingPlayQueue final : public PlayQueueStateTarget {
public:
    int saves = 0;
    void setPlayer(const std::shared_ptr<AudioPlayerTarget>&) override {}
    void setPlayQueue(const std::shared_ptr<AudioEntity>&) override {}
    void restorePlayerPlaylist() override {}
    void saveChangedPlayQueue() override { ++saves; }
};

// Answers the generated-list requests with the song identifiers the test gives, and notes the
// requests (and the browse and refresh calls) in order.
class ScriptedClient final : public MediaHarvesterBase {
public:
    using MediaHarvesterBase::MediaHarvesterBase;
    std::vector<std::string> asked;
    platform::Array songIds;
    // getUser answers with this user, or fails without one.
    std::shared_ptr<UserProtocol> user;
    // What the server is said to support (none: nothing known).
    std::shared_ptr<ServerCapabilityProtocol> capabilities;
    std::shared_ptr<ServerCapabilityProtocol> serverCapabilities() override { return capabilities; }
    bool licenseFails = false;

protected:
    // The request has been answered when it returns, so its operation has finished, as a
    // server client's does once the answer came (and then lets go of its completion blocks).
    OperationPtr answer(ResultCompletion c) {
        auto op = std::make_shared<platform::Operation>("scripted");
        c(platform::Value(songIds), std::nullopt);
        op->start();
        return op;
    }
    OperationPtr impl_loadRandomSongs(std::uint64_t n, const OptionalId& folder, std::uint64_t from, std::uint64_t to,
                                      const OptionalId&, ResultCompletion c) override {
        asked.push_back("random " + std::to_string(n) + " " + folder.value_or("*") + " " + std::to_string(from) + "-" +
                        std::to_string(to));
        return answer(std::move(c));
    }
    OperationPtr impl_loadSimilarSongsForArtist(const std::string& id, std::uint64_t n, ResultCompletion c) override {
        asked.push_back("similar " + id + " " + std::to_string(n));
        return answer(std::move(c));
    }
    OperationPtr impl_loadTopSongsForArtistNamed(const std::string& name, std::uint64_t n, ResultCompletion c) override {
        asked.push_back("top " + name + " " + std::to_string(n));
        return answer(std::move(c));
    }
    void impl_browseArtists(const EntityPtr&) override { asked.push_back("browseArtists"); }
    void impl_browseArtist(const EntityPtr&) override { asked.push_back("browseArtist"); }
    void impl_browseAlbum(const EntityPtr&) override { asked.push_back("browseAlbum"); }
    void impl_browseGenres(const EntityPtr&) override { asked.push_back("browseGenres"); }
    void impl_browsePodcasts(const EntityPtr&) override { asked.push_back("browsePodcasts"); }
    void impl_browsePodcast(const EntityPtr&, const EntityPtr&) override { asked.push_back("browsePodcast"); }
    void impl_browseBookmarks(const EntityPtr&) override { asked.push_back("browseBookmarks"); }
    void impl_browseRootFolder(const EntityPtr&, const OptionalId& id) override {
        asked.push_back("browseRootFolder " + id.value_or("*"));
    }
    void impl_browseFolder(const EntityPtr&) override { asked.push_back("browseFolder"); }
    void impl_browsePlaylists(const EntityPtr&) override { asked.push_back("browsePlaylists"); }
    void impl_browsePlaylist(const EntityPtr&) override { asked.push_back("browsePlaylist"); }
    void impl_browseRadioStations(const EntityPtr&) override { asked.push_back("browseRadioStations"); }
    OperationPtr impl_refreshStarredItemsWithCompletion(ResultCompletion) override {
        asked.push_back("refreshStarred");
        return nullptr;
    }
    OperationPtr impl_getArtistInfo(const EntityPtr& artist, ResultCompletion c) override {
        asked.push_back("artistInfo " + artist->providerIdValue());
        if (storeArtistInfo) storeArtistInfo(artist);
        return answer(std::move(c));
    }
    void impl_refreshPlaylists() override { asked.push_back("refreshPlaylists"); }
    void impl_getMedia(const ConsumerPtr&) override { asked.push_back("getMedia"); }
    void impl_getUpdatedMedia(const std::string&, const ConsumerPtr&) override { asked.push_back("getUpdatedMedia"); }
    void impl_ping(HookSuccess ok, HookFailure) override { ok(platform::Value()); }
    void impl_getUser(const OptionalId&, UserCallback c) override {
        asked.push_back("getUser");
        if (user)
            c(mediaProvider(), user, std::nullopt);
        else
            c(mediaProvider(), nullptr, platform::Error("test", 1));
    }
    void impl_getLicense(HookSuccess ok, HookFailure fail) override {
        asked.push_back("getLicense");
        if (licenseFails) {
            fail(platform::Error("test", 2));
            return;
        }
        platform::Value reply;
        platform::Value license;
        license.set("valid", true);
        license.set("email", "me@example.org");
        platform::Value body;
        body.set("license", license);
        reply.set("subsonic-response", body);
        ok(reply);
    }
    void impl_syncPlaylist(const OptionalId&, const std::string& name, const std::vector<std::optional<std::string>>&,
                           PlaylistHookResult) override {
        asked.push_back("syncPlaylist " + name);
    }
    void impl_deletePlaylist(const std::string& id, PlaylistHookResult) override { asked.push_back("deletePlaylist " + id); }
    void impl_cancelMediaHarvesting() override { asked.push_back("cancel"); }
    OperationPtr impl_loadAlbumList2(const std::string& type, const OptionalId& folder, std::uint64_t, std::uint64_t,
                                     std::uint64_t, std::uint64_t, const OptionalId&, ResultCompletion c) override {
        asked.push_back("albumList " + type + " " + folder.value_or("*"));
        return albumList2Answer ? albumList2Answer(std::move(c)) : nullptr;
    }
    // The folder-based album list: its entries, or a failure.
    OperationPtr impl_loadAlbumList(const std::string& type, const OptionalId& folder, std::uint64_t count,
                                    std::uint64_t index, std::uint64_t, std::uint64_t, const OptionalId&,
                                    ResultCompletion c) override {
        asked.push_back("folderAlbumList " + type + " " + folder.value_or("*") + " " + std::to_string(count) + " " +
                        std::to_string(index));
        auto op = std::make_shared<platform::Operation>("scripted");
        if (albumListFails)
            c(platform::Value(), platform::Error("test", 3));
        else
            c(platform::Value(albumEntriesPage ? albumEntriesPage(count, index) : albumEntries), std::nullopt);
        op->start();
        return op;
    }

    // A search as the server client makes it: without a text nothing is asked and the
    // answer comes at once; otherwise the request is recorded and answered by `searchAnswer`
    // (three id lists) or failed, at once or, with `holdSearches`, when the test releases it.
    OperationPtr impl_searchFor(const SearchRequest& r, ResultCompletion c) override {
        auto found = [](platform::Array artists, platform::Array albums, platform::Array tracks) {
            platform::Value d;
            d.set("artistIds", platform::Value(std::move(artists)));
            d.set("albumIds", platform::Value(std::move(albums)));
            d.set("trackIds", platform::Value(std::move(tracks)));
            return d;
        };
        if (r.query.empty()) {
            c(found({}, {}, {}), std::nullopt);
            return nullptr;
        }
        asked.push_back("search " + r.query + " " + r.musicFolderId.value_or("*") + " ar" + std::to_string(r.artistCount) +
                        "@" + std::to_string(r.artistIndex) + " al" + std::to_string(r.albumCount) + "@" +
                        std::to_string(r.albumIndex) + " s" + std::to_string(r.songCount) + "@" +
                        std::to_string(r.songIndex));
        auto op = std::make_shared<platform::Operation>("scripted search");
        auto reply = [op, c, found, r, this] {
            if (searchFails) {
                c(found({}, {}, {}), platform::Error("test", 4));
            } else {
                auto ids = [](int n, const std::string& prefix, std::uint64_t from) {
                    platform::Array out;
                    for (int i = 0; i < n; ++i) out.push_back(platform::Value(prefix + std::to_string(from + i)));
                    return out;
                };
                auto n = searchAnswer ? searchAnswer(r) : std::array<int, 3>{0, 0, 0};
                c(found(ids(n[0], "ar", r.artistIndex), ids(n[1], "al", r.albumIndex), ids(n[2], "s", r.songIndex)),
                  std::nullopt);
            }
            op->start();
        };
        if (holdSearches)
            heldSearches.push_back(reply);
        else
            reply();
        return op;
    }

public:
    // Stores what the server answers to an artist information request, before the answer.
    std::function<void(const EntityPtr&)> storeArtistInfo;
    // How many artists, albums and songs a search finds (ids "ar<i>", "al<i>", "s<i>" from the
    // request's offsets); none finds nothing.
    std::function<std::array<int, 3>(const SearchRequest&)> searchAnswer;
    bool searchFails = false, holdSearches = false;
    std::vector<std::function<void()>> heldSearches;
    // When set, answers the album-list-by-tag request (else it stays unanswered).
    std::function<OperationPtr(ResultCompletion)> albumList2Answer;
    platform::Array albumEntries;
    // The folder-based album list by page (count, index), when set; else `albumEntries`.
    std::function<platform::Array(std::uint64_t, std::uint64_t)> albumEntriesPage;
    bool albumListFails = false;
};

class VerbsFixture : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        server = addServer("Home", "http://127.0.0.1:1/", "me", true);
        state = startWithServices();
        state->services().makeIosAudioPlayer = [this] { return player; };
        state->services().makePlayQueueState = [this] { return queue; };
        state->services().makeMediaHarvester = [this](const MediaProvider::Ptr& p) {
            client = std::make_shared<ScriptedClient>(p);
            return client;
        };
        state->loadSelectedMediaProvider();
        std::weak_ptr<ApplicationState> weak = state;
        PlaylistFactory::setTracksRootProvider([weak]() -> AudioEntity::Ptr {
            auto s = weak.lock();
            return s ? s->tracksRoot() : nullptr;
        });
    }
    void TearDown() override { PlaylistFactory::setTracksRootProvider(nullptr); }

    AudioEntity::Ptr insert(AudioEntityType type, const std::string& id, const std::string& name = "") {
        auto e = std::static_pointer_cast<AudioEntity>(main->insertNewObject(AudioEntity::entityName()));
        e->setEntityTypeValue(static_cast<std::int16_t>(type));
        e->setCreatedTime(platform::Date::distantFuture());
        if (!id.empty()) e->setProviderId(id);
        e->setNameAndSortingForms(name.empty() ? id : name);
        return e;
    }

    // An album of n tracks "<id>-0" .. under the tracks root, track i with saved position 10 * i.
    AudioEntity::Ptr album(const std::string& id, int n, std::vector<AudioEntity::Ptr>* out = nullptr) {
        auto a = insert(AudioEntityTypeAlbum, id, "Album " + id);
        a->addParent(state->albumsRoot());
        for (int i = 0; i < n; ++i) {
            auto t = insert(AudioEntityTypeTrack, id + "-" + std::to_string(i));
            t->setTrackNo(i + 1);
            t->setDuration(200);
            t->setPlaybackPosition(10 * i);
            t->addParent(state->tracksRoot());
            t->addParent(a);
            if (out) out->push_back(t);
        }
        return a;
    }

    // The client as after a successful probe: it has an active address.
    void online() {
        state->mediaHarvester();
        ASSERT_TRUE(client);
        bool done = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool finished) { done = finished; });
        ASSERT_TRUE(pump([&] { return done; }));
        ASSERT_TRUE(client->isOnline());
    }

    static std::vector<std::string> ids(const BasePlaylist::Items& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i ? i->providerIdValue() : "(null)");
        return out;
    }

    MediaProvider::Ptr server;
    std::shared_ptr<ApplicationState> state;
    std::shared_ptr<ListPlayer> player = std::make_shared<ListPlayer>();
    std::shared_ptr<SavingPlayQueue> queue = std::make_shared<SavingPlayQueue>();
    std::shared_ptr<ScriptedClient> client;
};

}  // namespace tonaric::test
