/*
 * Describes how each view is requested, decides whether a server's capabilities permit it, and
 * collects typed arguments into one parameter dictionary. A view's enumerator leads to its table
 * row; the row's gate is what subsonicGateOpen tests, and SubsonicViewParams::value() yields the
 * parameters that the request code merges with the login and encodes. The table is built on first
 * use and only read afterwards, and it is the only state shared here. Its row order is part of the
 * contract, because lookup goes by position and not by name.
 */
#include "Model/server/SubsonicEndpoints.h"

namespace tonaric {

namespace {

using Q = platform::QualityOfService;
using G = SubsonicGate;
using S = SubsonicStart;
using V = SubsonicView;

// Insert, move or remove a row only together with its enumerator. getMusicFolders, for example, is
// enumerator 3 and must stay at index 3; a row missing before it would make every later lookup
// return its neighbour's name, gate and priority, and the compiler would not notice.
std::vector<SubsonicViewInfo> makeCatalogue() {
    // Columns follow SubsonicViewInfo: view, name, reply paths, gate, priority, start,
    // reportsUnsupported. Reply keys don't always match the view's name: getAlbumInfo2 is read at
    // albumInfo, and both scan views at scanStatus. Listing radio stations has a different gate
    // from creating or deleting them, so a server can offer the list without the edits.
    return {
        {V::ping, "ping", {}, G::None, Q::Default, S::Queue, false},
        {V::getLicense, "getLicense", {"subsonic-response.license"}, G::None, Q::Default, S::Queue, false},
        {V::getUser, "getUser", {"subsonic-response.user"}, G::None, Q::Default, S::Queue, false},
        {V::getMusicFolders, "getMusicFolders", {"subsonic-response.musicFolders.musicFolder"}, G::None, Q::Background, S::Graph, false},
        {V::getArtists, "getArtists", {"subsonic-response.artists.index.artist"}, G::None, Q::Background, S::Graph, false},
        {V::getIndexes, "getIndexes",
         {"subsonic-response.indexes.index.artist", "subsonic-response.indexes.shortcut", "subsonic-response.indexes.ignoredArticles"},
         G::None, Q::Background, S::Graph, false},
        {V::getAlbumList2, "getAlbumList2", {"subsonic-response.albumList2.album"}, G::None, Q::Background, S::Graph, false},
        {V::getAlbumList, "getAlbumList", {"subsonic-response.albumList.album"}, G::None, Q::Background, S::Queue, false},
        {V::getGenres, "getGenres", {"subsonic-response.genres.genre"}, G::genresAPI, Q::UserInitiated, S::Graph, false},
        {V::getPlaylists, "getPlaylists", {"subsonic-response.playlists.playlist"}, G::None, Q::Background, S::Graph, false},
        {V::getPlaylist, "getPlaylist", {"subsonic-response.playlist", "subsonic-response.playlist.entry"}, G::None, Q::Background, S::Graph, false},
        {V::getInternetRadioStations, "getInternetRadioStations",
         {"subsonic-response.internetRadioStations.internetRadioStation"}, G::getInternetRadioAPI, Q::Background, S::Graph, false},
        {V::getArtist, "getArtist", {"subsonic-response.artist.album"}, G::None, Q::UserInitiated, S::Queue, false},
        {V::getAlbum, "getAlbum", {"subsonic-response.album.song"}, G::None, Q::UserInitiated, S::Queue, false},
        {V::getMusicDirectory, "getMusicDirectory", {"subsonic-response.directory", "subsonic-response.directory.child"},
         G::None, Q::UserInitiated, S::Queue, false},
        {V::createPlaylist, "createPlaylist", {"subsonic-response.playlist"}, G::None, Q::Background, S::AtOnce, false},
        {V::updatePlaylist, "updatePlaylist", {}, G::None, Q::Background, S::AtOnce, false},
        {V::deletePlaylist, "deletePlaylist", {}, G::None, Q::Background, S::AtOnce, false},
        {V::getSongsByGenre, "getSongsByGenre", {"subsonic-response.songsByGenre.song"}, G::None, Q::UserInitiated, S::Queue, false},
        {V::getRandomSongs, "getRandomSongs", {"subsonic-response.randomSongs.song"}, G::None, Q::UserInitiated, S::Queue, false},
        {V::search3, "search3",
         {"subsonic-response.searchResult3.artist", "subsonic-response.searchResult3.album", "subsonic-response.searchResult3.song"},
         G::None, Q::UserInitiated, S::Queue, false},
        {V::getStarred2, "getStarred2",
         {"subsonic-response.starred2.artist", "subsonic-response.starred2.album", "subsonic-response.starred2.song"},
         G::None, Q::UserInitiated, S::Queue, false},
        {V::star, "star", {}, G::None, Q::Background, S::Queue, false},
        {V::unstar, "unstar", {}, G::None, Q::Background, S::Queue, false},
        {V::getSimilarSongs2, "getSimilarSongs2", {"subsonic-response.similarSongs2.song"}, G::None, Q::Background, S::AtOnce, false},
        {V::getTopSongs, "getTopSongs", {"subsonic-response.topSongs.song"}, G::None, Q::Background, S::AtOnce, false},
        {V::getArtistInfo2, "getArtistInfo2", {"subsonic-response.artistInfo2", "subsonic-response.artistInfo2.similarArtist"},
         G::None, Q::Background, S::AtOnce, false},
        {V::getAlbumInfo2, "getAlbumInfo2", {"subsonic-response.albumInfo"}, G::None, Q::Background, S::AtOnce, false},
        {V::getLyrics, "getLyrics", {"subsonic-response.lyrics.value"}, G::lyricsAPI, Q::Background, S::AtOnce, true},
        {V::scrobble, "scrobble", {}, G::None, Q::Background, S::Queue, false},
        {V::getBookmarks, "getBookmarks", {"subsonic-response.bookmarks.bookmark"}, G::bookmarksAPI, Q::UserInitiated, S::Queue, false},
        {V::createBookmark, "createBookmark", {}, G::bookmarksAPI, Q::Background, S::Queue, true},
        {V::deleteBookmark, "deleteBookmark", {}, G::bookmarksAPI, Q::Background, S::Queue, true},
        {V::getPodcasts, "getPodcasts", {"subsonic-response.podcasts.channel"}, G::podcastsAPI, Q::UserInitiated, S::Queue, false},
        {V::getNewestPodcasts, "getNewestPodcasts", {"subsonic-response.newestPodcasts.episode"}, G::podcastsAPI,
         Q::UserInitiated, S::Queue, false},
        {V::downloadPodcastEpisode, "downloadPodcastEpisode", {}, G::podcastsAPI, Q::UserInitiated, S::Queue, false},
        {V::jukeboxControl, "jukeboxControl", {"subsonic-response.jukeboxStatus", "subsonic-response.jukeboxPlaylist"},
         G::None, Q::UserInitiated, S::Queue, false},
        {V::createInternetRadioStation, "createInternetRadioStation", {}, G::internetRadioAPI, Q::Background, S::Queue, true},
        {V::deleteInternetRadioStation, "deleteInternetRadioStation", {}, G::internetRadioAPI, Q::Background, S::Queue, true},
        {V::getScanStatus, "getScanStatus", {"subsonic-response.scanStatus"}, G::scanStatus, Q::Background, S::Queue, true},
        {V::startScan, "startScan", {"subsonic-response.scanStatus"}, G::scanStatus, Q::Background, S::Queue, true},
    };
}

}  // namespace

const std::vector<SubsonicViewInfo>& subsonicViewCatalogue() {
    // Initialisation of a local static is thread-safe, so simultaneous first calls still build a
    // single table. Nothing changes the vector later, which keeps references to its rows valid
    // between calls.
    static const std::vector<SubsonicViewInfo> catalogue = makeCatalogue();
    return catalogue;
}

// The view must be a declared enumerator: the index is not range-checked, so a number cast to
// SubsonicView from elsewhere has to be validated first.
const SubsonicViewInfo& subsonicViewInfo(SubsonicView view) {
    // The table lists the views in the enumeration's order.
    return subsonicViewCatalogue()[static_cast<std::size_t>(view)];
}

// Returns string literals, which the caller must not free. An ungated view gives empty text rather
// than a null pointer.
const char* subsonicGateName(SubsonicGate gate) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a gate is added.
    switch (gate) {
        case G::None: return "";
        case G::genresAPI: return "genresAPI";
        case G::getInternetRadioAPI: return "getInternetRadioAPI";
        case G::lyricsAPI: return "lyricsAPI";
        case G::bookmarksAPI: return "bookmarksAPI";
        case G::podcastsAPI: return "podcastsAPI";
        case G::internetRadioAPI: return "internetRadioAPI";
        case G::scanStatus: return "scanStatus";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

// Each gate maps to one capability query, asked anew on each call, so a change in the capabilities
// object takes effect at the next check.
bool subsonicGateOpen(SubsonicGate gate, const ServerCapabilityProtocol* c) {
    // Tested before the null check so that ungated views such as ping can go out while nothing is
    // known about the server.
    if (gate == G::None) return true;
    if (c == nullptr) return false;
    switch (gate) {
        case G::None: return true;
        case G::genresAPI: return c->genresAPI();
        case G::getInternetRadioAPI: return c->getInternetRadioAPI();
        case G::lyricsAPI: return c->lyricsAPI();
        case G::bookmarksAPI: return c->bookmarksAPI();
        case G::podcastsAPI: return c->podcastsAPI();
        case G::internetRadioAPI: return c->internetRadioAPI();
        case G::scanStatus: return c->scanStatus();
    }
    // A gate value outside the enumeration counts as closed.
    return false;
}

// An empty value is stored too. Like the other setters it returns the builder, so calls can be
// chained.
SubsonicViewParams& SubsonicViewParams::text(const std::string& key, const std::string& value) {
    dict_.set(key, platform::Value(value));
    return *this;
}

SubsonicViewParams& SubsonicViewParams::optionalText(const std::string& key, const std::optional<std::string>& value) {
    // Absent and empty are treated alike, so a caller that must send an empty value, for instance
    // to clear a field, needs text() instead.
    if (value && !value->empty()) dict_.set(key, platform::Value(*value));
    return *this;
}

// Zero is stored like any other number; use this where 0 means something to the server, such as a
// position at the very start.
SubsonicViewParams& SubsonicViewParams::number(const std::string& key, std::int64_t value) {
    dict_.set(key, platform::Value(value));
    return *this;
}

SubsonicViewParams& SubsonicViewParams::optionalNumber(const std::string& key, std::int64_t value) {
    // Only 0 is dropped: an offset of 0 adds no key, while 50 or -1 is stored as given.
    if (value != 0) dict_.set(key, platform::Value(value));
    return *this;
}

// The values stay together as one array under the key, and encodeSubsonicFormBody later writes a
// pair for each: songId with 12 and 15 becomes songId=12&songId=15.
SubsonicViewParams& SubsonicViewParams::list(const std::string& key, const std::vector<std::string>& values) {
    // With no values the key is not added at all.
    if (values.empty()) return *this;
    platform::Array items;
    items.reserve(values.size());
    for (const auto& v : values) items.emplace_back(v);
    dict_.set(key, platform::Value(std::move(items)));
    return *this;
}

platform::Value SubsonicViewParams::value() const {
    // Without parameters the result is a default Value, not an empty dictionary.
    // subsonicRequestParams accepts both and starts its merge from nothing in either case.
    if (dict_.empty()) return platform::Value();
    return platform::Value(dict_);
}

std::string subsonicSearchQuery(const std::string& query, bool isMadsonic) {
    // An asterisk already at the end is not doubled. For madsonic "beat" becomes "beat*", "beat*"
    // stays, and an empty query becomes "*"; for other servers even an empty query passes through
    // unchanged.
    if (!isMadsonic || (!query.empty() && query.back() == '*')) return query;
    return query + "*";
}

}  // namespace tonaric
