#pragma once
// The one list of every Subsonic view this client requests: its name, the part of the reply
// it reads, the capability that gates it and how its request is scheduled; and the rules
// every view's parameters follow. Pure data and pure functions: safe on any thread.

#include "Model/server/ServerCapabilities.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WorkerPool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonaric {

enum class SubsonicView {
    ping, getLicense, getUser, getMusicFolders, getArtists, getIndexes, getAlbumList2, getAlbumList, getGenres,
    getPlaylists, getPlaylist, getInternetRadioStations, getArtist, getAlbum, getMusicDirectory, createPlaylist,
    updatePlaylist, deletePlaylist, getSongsByGenre, getRandomSongs, search3, getStarred2, star, unstar,
    getSimilarSongs2, getTopSongs, getArtistInfo2, getAlbumInfo2, getLyrics, scrobble, getBookmarks, createBookmark,
    deleteBookmark, getPodcasts, getNewestPodcasts, downloadPodcastEpisode, jukeboxControl,
    createInternetRadioStation, deleteInternetRadioStation, getScanStatus, startScan,
};

// The capability a view needs.
enum class SubsonicGate { None, genresAPI, getInternetRadioAPI, lyricsAPI, bookmarksAPI, podcastsAPI, internetRadioAPI, scanStatus };

// How a request is started: added to the client's queue, started at once beside it, or
// handed to the harvest graph, which queues it.
enum class SubsonicStart { Queue, AtOnce, Graph };

struct SubsonicViewInfo {
    SubsonicView view;
    const char* name;
    // Dotted key paths of the lists (or records) the reply is read for; empty: status only.
    std::vector<const char*> replyPaths;
    SubsonicGate gate;
    platform::QualityOfService priority;
    SubsonicStart start;
    // A closed gate reports "MediaHarvesterError" 3328 to the completion (the others report
    // nothing). Bookmark writes report it too: their callers keep the write queued on it.
    bool reportsUnsupported;
};

const SubsonicViewInfo& subsonicViewInfo(SubsonicView view);
const std::vector<SubsonicViewInfo>& subsonicViewCatalogue();
const char* subsonicGateName(SubsonicGate gate);
// Whether the capabilities open the gate; a missing capabilities object opens only None.
bool subsonicGateOpen(SubsonicGate gate, const ServerCapabilityProtocol* capabilities);

// View parameters by the shared rules: optional numbers are left out when 0, optional texts
// when absent or empty; lists repeat their key.
class SubsonicViewParams {
public:
    SubsonicViewParams& text(const std::string& key, const std::string& value);  // always sent
    SubsonicViewParams& optionalText(const std::string& key, const std::optional<std::string>& value);
    SubsonicViewParams& number(const std::string& key, std::int64_t value);  // always sent
    SubsonicViewParams& optionalNumber(const std::string& key, std::int64_t value);
    SubsonicViewParams& list(const std::string& key, const std::vector<std::string>& values);  // when any
    platform::Value value() const;
    bool empty() const { return dict_.empty(); }

private:
    platform::Dictionary dict_;
};

// The "search3" query: a server whose variant is "madsonic" gets "*" appended.
std::string subsonicSearchQuery(const std::string& query, bool isMadsonic);

}  // namespace tonaric
