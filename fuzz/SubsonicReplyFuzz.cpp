// Fuzz target over what the client reads of a Subsonic reply: the body as JSON (first byte even)
// or XML (odd), through the reply reader (status, error, version, the records at the key paths
// of the views the client reads) and into the library items on an in-memory store: every
// record updates a new item of the type its view gives (updateFromDict, the playlist and
// bookmark attributes), the user and licence records are read as the client reads them, an
// artist's and an album's information reply fill the information records (biography, notes,
// links, similar artists), and the scan status and lyrics replies are read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/repository/InfoRecordFields.h"
#include "Model/server/SubsonicResponse.h"
#include "Model/server/SubsonicUser.h"
#include "platform/foundation/Json.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using tonaric::AudioEntity;
using tonaric::AudioEntityType;

volatile size_t g_replySink;

struct ReplyView {
    const char* keyPath;
    AudioEntityType type;
};

// The views' record paths and the type of item each record becomes.
constexpr ReplyView kReplyViews[] = {
    {"subsonic-response.musicFolders.musicFolder", tonaric::AudioEntityTypeFolder},
    {"subsonic-response.indexes.index.artist", tonaric::AudioEntityTypeArtist},
    {"subsonic-response.indexes.shortcut", tonaric::AudioEntityTypeArtist},
    {"subsonic-response.artists.index.artist", tonaric::AudioEntityTypeArtist},
    {"subsonic-response.artist.album", tonaric::AudioEntityTypeAlbum},
    {"subsonic-response.albumList.album", tonaric::AudioEntityTypeAlbum},
    {"subsonic-response.album.song", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.directory", tonaric::AudioEntityTypeFolder},
    {"subsonic-response.directory.child", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.directory.parent", tonaric::AudioEntityTypeFolder},
    {"subsonic-response.randomSongs.song", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.songsByGenre.song", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.topSongs.song", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.genres.genre", tonaric::AudioEntityTypeGenre},
    {"subsonic-response.playlists.playlist", tonaric::AudioEntityTypePlaylist},
    {"subsonic-response.playlist", tonaric::AudioEntityTypePlaylist},
    {"subsonic-response.playlist.entry", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.podcasts.channel", tonaric::AudioEntityTypePodcast},
    {"subsonic-response.newestPodcasts.episode", tonaric::AudioEntityTypePodcastEpisode},
    {"subsonic-response.bookmarks.bookmark", tonaric::AudioEntityTypeBookmark},
    {"subsonic-response.internetRadioStations.internetRadioStation", tonaric::AudioEntityTypeRadioStation},
    {"subsonic-response.albumList2.album", tonaric::AudioEntityTypeAlbum},
    {"subsonic-response.starred2.artist", tonaric::AudioEntityTypeArtist},
    {"subsonic-response.starred2.album", tonaric::AudioEntityTypeAlbum},
    {"subsonic-response.starred2.song", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.searchResult3.artist", tonaric::AudioEntityTypeArtist},
    {"subsonic-response.searchResult3.album", tonaric::AudioEntityTypeAlbum},
    {"subsonic-response.searchResult3.song", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.similarSongs2.song", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.artistInfo2.similarArtist", tonaric::AudioEntityTypeArtist},
    {"subsonic-response.jukeboxStatus.entry", tonaric::AudioEntityTypeTrack},
    {"subsonic-response.jukeboxPlaylist.entry", tonaric::AudioEntityTypeTrack},
};

// At most this many records per view: enough to reach every branch, few enough to stay fast.
constexpr size_t kRecordsPerView = 16;

std::shared_ptr<platform::ManagedObjectContext> replyContext() {
    static const std::shared_ptr<platform::ManagedObjectContext> ctx = [] {
        auto model = std::make_shared<platform::ManagedObjectModel>();
        tonaric::describeLibraryModel(*model);
        if (const std::string problem = model->finalize(); !problem.empty()) {
            std::fprintf(stderr, "the library model does not finalize: %s\n", problem.c_str());
            std::abort();
        }
        platform::Error error;
        auto store = platform::PersistentStoreCoordinator::open(model, ":memory:", &error);
        if (!store) {
            std::fprintf(stderr, "no in-memory store: %s\n", error.description().c_str());
            std::abort();
        }
        using CT = platform::ManagedObjectContext::ConcurrencyType;
        return platform::ManagedObjectContext::makeChild(
            CT::PrivateQueue, platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store));
    }();
    return ctx;
}

// The information replies as the repository keeps them: each fills the record of a new item.
size_t readInfoRecords(platform::ManagedObjectContext& ctx, const platform::Value& reply) {
    size_t n = 0;
    const platform::Value& response = reply["subsonic-response"];
    if (const platform::Value& info = response["artistInfo2"]; info.isDictionary()) {
        // The similar artists' ids as the harvester hands them over.
        platform::Array ids;
        for (const platform::Value& a : tonaric::arrayFromKeyPath("similarArtist", info)) ids.push_back(a["id"]);
        std::string similar;
        for (const auto& id : tonaric::stringArrayFromArray(platform::Value(std::move(ids))))
            if (id.isString() && !id.string().empty()) similar += (similar.empty() ? "" : ",") + id.string();
        auto artist = std::static_pointer_cast<AudioEntity>(ctx.insertNewObject(AudioEntity::entityName()));
        artist->setEntityTypeValue(static_cast<std::int16_t>(tonaric::AudioEntityTypeArtist));
        auto record = tonaric::createArtistInfoForArtist(ctx, artist);
        tonaric::fillArtistInfoFromReply(*record, info, similar);
        n += record->biography().size();
        if (auto ids = record->similarArtistIds()) n += ids->size();
    }
    if (const platform::Value& info = response["albumInfo"]; info.isDictionary()) {
        auto album = std::static_pointer_cast<AudioEntity>(ctx.insertNewObject(AudioEntity::entityName()));
        album->setEntityTypeValue(static_cast<std::int16_t>(tonaric::AudioEntityTypeAlbum));
        auto record = tonaric::createAlbumInfoForAlbum(ctx, album);
        tonaric::fillAlbumInfoFromReply(*record, info);
        n += record->notes().size() + record->stringValue("lastFmUrl").size();
    }
    return n;
}

size_t readRecords(const platform::Value& reply) {
    size_t n = 0;
    auto ctx = replyContext();
    const std::string user = "fuzz";
    ctx->performAndWait([&] {
        for (const ReplyView& view : kReplyViews) {
            const platform::Array records = tonaric::arrayFromKeyPath(view.keyPath, reply);
            n += tonaric::stringArrayFromArray(platform::Value(records)).size();
            for (size_t i = 0; i < records.size() && i < kRecordsPerView; ++i) {
                auto item = std::static_pointer_cast<AudioEntity>(ctx->insertNewObject(AudioEntity::entityName()));
                item->setEntityTypeValue(static_cast<std::int16_t>(view.type));
                n += item->updateFromDict(records[i]);
                if (view.type == tonaric::AudioEntityTypePlaylist) item->updatePlaylistAttributesFromDict(records[i], &user);
                if (view.type == tonaric::AudioEntityTypeBookmark) item->updateBookmarkAttributesFromDict(records[i]);
                n += item->nameValue().size() + static_cast<size_t>(item->entityTypeFromServerMediaType());
            }
        }
        n += readInfoRecords(*ctx, reply);
        // nothing is kept from one input to the next
        ctx->reset();
    });
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const platform::Value reply = data[0] % 2 == 0 ? platform::parseJson(body) : tonaric::readSubsonicXmlReply(body);
    size_t n = tonaric::subsonicReplyVersion(reply).size();
    if (auto error = tonaric::subsonicReplyError(reply)) n += error->description().size();
    for (const auto& user : tonaric::arrayFromKeyPath("subsonic-response.user", reply))
        if (auto parsed = tonaric::SubsonicUser::newSubsonicUserFromDict(user)) n += parsed->userDict().isDictionary();
    if (auto license = tonaric::SubsonicServerLicense::newWithDictionary(reply)) n += license->debugDescription().size();
    n += readRecords(reply);
    const platform::Value scan = tonaric::subsonicScanStatus(reply);
    n += static_cast<size_t>(scan["count"].getInteger().value_or(0)) + (scan["scanning"].getBool().value_or(false) ? 1 : 0);
    if (const platform::Value lyrics = tonaric::subsonicLyricsText(reply); lyrics.isString()) n += lyrics.string().size();
    g_replySink = g_replySink + n;
    return 0;
}
