/*
 * Builds a made-up music library from a few sizes and answers a fake server's views with it. No
 * records are stored: artists, albums and songs are computed from their numbers, with album a
 * belonging to artist a % artists, so the views agree with each other. The constructor registers
 * fixed texts and per-request handlers, which parse the number out of an id and build JSON or XML.
 * Requests share the set of removed albums and the position in the random order, both guarded by
 * mutex_. A separate lifetime lock lets the server outlive the library.
 */
#include "support/lib/FakeSubsonicLibrary.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <vector>

namespace testsupport {

namespace {

std::string q(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// The lambda owns a share of the Lifetime, so its mutex and flag still exist when the server calls
// the handler after the library has been destroyed. The shared lock is held while the handler
// runs: several requests can be answered at once, but the destructor has to wait for them. The
// flag must be tested before calling the handler, because the handler uses the library's this
// pointer.
void FakeSubsonicLibrary::handle(const std::string& view, FakeHttpServer::Handler handler) {
    server_.setViewHandler(view, [lifetime = lifetime_, handler = std::move(handler)](const FakeRequest& r) {
        std::shared_lock<std::shared_mutex> lock(lifetime->mutex);
        if (!lifetime->alive) return FakeReply::text(503, "the library is gone");
        return handler(r);
    });
}

// Taking the lock exclusively waits until no handler holds it shared. A request that comes later
// finds alive false and gets the 503. Destroying the library from inside one of its own handlers
// would wait for itself.
FakeSubsonicLibrary::~FakeSubsonicLibrary() {
    std::unique_lock<std::shared_mutex> lock(lifetime_->mutex);
    lifetime_->alive = false;
}

// Views with fixed content are given to the server as text and need nothing from the library
// afterwards. Those that depend on request parameters or on removed albums go through handle().
// Setting a view replaces what the server had for it, so a test that wants its own answer sets it
// after constructing the library.
FakeSubsonicLibrary::FakeSubsonicLibrary(FakeSubsonicServer& server, Options options)
    : server_(server), options_(options) {
    std::string folders;
    for (int i = 0; i < options_.musicFolders; ++i) {
        folders += (i ? "," : "");
        // The id is written without quotes and so is a JSON number, unlike the quoted ids of
        // artists and albums.
        folders += std::string("{\"id\":") + musicFolderId(i) + ",\"name\":\"Folder " + std::to_string(i) + "\"}";
    }
    server_.setView("getMusicFolders", "\"musicFolders\":{\"musicFolder\":[" + folders + "]}");
    handle("getArtists", [this](const FakeRequest&) {
        return FakeReply::json(server_.okJson(artistsJson()));
    });
    handle("getIndexes", [this](const FakeRequest& r) {
        return FakeReply::json(server_.okJson(indexesJson(r.param("musicFolderId").value_or(""))));
    });
    handle("getAlbumList2", [this](const FakeRequest& r) {
        return FakeReply::json(server_.okJson(albumListJson(r)));
    });
    handle("getAlbum", [this](const FakeRequest& r) {
        return FakeReply::json(server_.okJson(albumWithSongsJson(r.param("id").value_or(""))));
    });
    handle("getArtist", [this](const FakeRequest& r) {
        std::string id = r.param("id").value_or("");
        // Skips the two-letter prefix: "ar5" gives 5. A missing id or one of at most two
        // characters falls back to artist 0.
        int artist = id.size() > 2 ? std::atoi(id.c_str() + 2) : 0;
        std::string albums;
        // Inverse of artistOfAlbum: stepping by the number of artists visits exactly this artist's
        // albums. With 300 artists and 1200 albums, artist 5 has albums 5, 305, 605 and 905.
        for (int a = artist; a < options_.albums; a += options_.artists) {
            albums += albums.empty() ? "" : ",";
            albums += albumJson(a);
        }
        return FakeReply::json(server_.okJson("\"artist\":{\"id\":" + q(id) + ",\"name\":" + q(artistName(artist)) +
                                              ",\"album\":[" + albums + "]}"));
    });
    // Answers in XML whatever format the request asks for, as getPlaylist below does too.
    handle("getMusicDirectory", [this](const FakeRequest& r) {
        return FakeReply::text(200, server_.okXml(directoryXml(r.param("id").value_or(""))), "text/xml");
    });
    std::string playlists;
    for (int i = 0; i < options_.playlists; ++i) {
        playlists += (i ? "," : "");
        playlists += std::string("{\"id\":\"pl") + std::to_string(i) + "\",\"name\":\"List " + std::to_string(i) +
                     "\",\"owner\":\"admin\",\"public\":false,\"songCount\":0}";
    }
    server_.setView("getPlaylists", "\"playlists\":{\"playlist\":[" + playlists + "]}");
    // Every id gets an empty playlist named "List"; the id is echoed, not checked against the
    // playlists listed above.
    handle("getPlaylist", [this](const FakeRequest& r) {
        std::string id = r.param("id").value_or("");
        return FakeReply::text(200, server_.okXml("<playlist id=\"" + id + "\" name=\"List\" owner=\"admin\" public=\"false\"/>"),
                               "text/xml");
    });
    server_.setView("getGenres", "\"genres\":{\"genre\":[{\"value\":\"Rock\",\"songCount\":1,\"albumCount\":1}]}");
    handle("getTopSongs", [this](const FakeRequest& r) {
        return FakeReply::json(server_.okJson("\"topSongs\":{\"song\":[" + topSongsJson(r) + "]}"));
    });
    handle("getSimilarSongs2", [this](const FakeRequest& r) {
        return FakeReply::json(server_.okJson("\"similarSongs2\":{\"song\":[" + similarSongsJson(r) + "]}"));
    });
    handle("getRandomSongs", [this](const FakeRequest& r) {
        return FakeReply::json(server_.okJson("\"randomSongs\":{\"song\":[" + randomSongsJson(r) + "]}"));
    });
    handle("search3", [this](const FakeRequest& r) {
        return FakeReply::json(server_.okJson("\"searchResult3\":" + searchJson(r)));
    });
    server_.setView("getInternetRadioStations", "\"internetRadioStations\":{}");
    server_.setView("getPodcasts", "\"podcasts\":{}");
}

// Only the album list consults this set. The album's own view, its songs, the search and the
// artists' album counts still include it. Removing the same album twice changes nothing.
void FakeSubsonicLibrary::removeAlbum(int album) {
    std::lock_guard<std::mutex> lock(mutex_);
    removed_.insert(album);
}

std::string FakeSubsonicLibrary::artistsJson() const {
    std::string out = "\"artists\":{\"ignoredArticles\":\"The El La\",\"index\":[{\"name\":\"A\",\"artist\":[";
    for (int i = 0; i < options_.artists; ++i) {
        // Albums are dealt out in turn, so the first albums % artists artists hold one more. With
        // 10 albums and 3 artists the counts are 4, 3 and 3, matching albums 0, 3, 6 and 9 for
        // artist 0.
        int albums = options_.albums / options_.artists + (i < options_.albums % options_.artists ? 1 : 0);
        out += (i ? "," : "");
        out += std::string("{\"id\":") + q(artistId(i)) + ",\"name\":" + q(artistName(i)) +
               ",\"coverArt\":" + q("cover-" + artistId(i)) + ",\"albumCount\":" + std::to_string(albums) + "}";
    }
    return out + "]}]}";
}

std::string FakeSubsonicLibrary::indexesJson(const std::string& musicFolderId) const {
    // One top-level folder per artist, named like it; with a music folder: its half of them.
    std::string out = "\"indexes\":{\"ignoredArticles\":\"The El La\",\"lastModified\":1,\"index\":[{\"name\":\"A\",\"artist\":[";
    // The loop index cannot decide the comma here, since artist 0 may be filtered out: with two
    // folders, folder "2" starts at artist 1.
    bool first = true;
    for (int i = 0; i < options_.artists; ++i) {
        // Artists alternate between the music folders, and ids start at 1: with two folders, "1"
        // takes artists 0, 2, 4 and "2" takes 1, 3, 5. An empty id lists them all.
        if (!musicFolderId.empty() && std::to_string(i % options_.musicFolders + 1) != musicFolderId) continue;
        out += (first ? "" : ",");
        out += std::string("{\"id\":") + q("fo" + std::to_string(i)) + ",\"name\":" +
               q(artistName(i)) + "}";
        first = false;
    }
    return out + "]}]}";
}

// Must end with the object's closing brace, which albumWithSongsJson removes to append the songs.
std::string FakeSubsonicLibrary::albumJson(int a) const {
    return "{\"id\":" + q(albumId(a)) + ",\"name\":" + q(albumName(a)) + ",\"artist\":" + q(artistName(artistOfAlbum(a))) +
           ",\"artistId\":" + q(artistId(artistOfAlbum(a))) + ",\"coverArt\":" + q("cover-" + albumId(a)) +
           ",\"songCount\":" + std::to_string(options_.songsPerAlbum) + ",\"duration\":" +
           std::to_string(durationOfAlbum(a)) + ",\"year\":" + std::to_string(yearOfAlbum(a)) +
           ",\"genre\":\"Rock\",\"created\":\"2020-01-01T00:00:00.000Z\"}";
}

std::string FakeSubsonicLibrary::albumListJson(const FakeRequest& r) const {
    int size = std::stoi(r.param("size").value_or("10"));
    int offset = std::stoi(r.param("offset").value_or("0"));
    std::string folder = r.param("musicFolderId").value_or("");
    std::vector<int> listed;
    {
        // The lock covers just the walk that reads removed_; the JSON is built afterwards from the
        // local copy.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int a = options_.albums - 1; a >= 0; --a) {  // newest first
            if (removed_.count(a)) continue;
            // The folder follows from the album's number, not from its artist's. Both give the
            // same folder when the number of artists is a multiple of the number of folders, as
            // with 300 and 2.
            if (!folder.empty() && musicFolderId(musicFolderOfAlbum(a)) != folder) continue;
            listed.push_back(a);
        }
    }
    std::string out = "\"albumList2\":{\"album\":[";
    // Pages are cut after filtering, so a removed album leaves no gap and the older ones move up
    // by one position. With 1200 albums, size 500 and offset 1000 the loop covers positions 1000
    // to 1199, which are albums 199 down to 0. An offset past the end gives an empty list.
    for (int i = offset; i < std::min<int>(offset + size, static_cast<int>(listed.size())); ++i) {
        out += (i > offset ? "," : "");
        out += albumJson(listed[static_cast<std::size_t>(i)]);
    }
    return out + "]}";
}

std::string FakeSubsonicLibrary::songJson(int a, int s) const {
    // Album 7's first song is "al7-0" with the title "Song al7-0" and track 1. searchJson and
    // directoryXml build the same title themselves, so a change here has to be made there as well.
    std::string sid = songId(a, s);
    return std::string("{\"id\":") + q(sid) + ",\"parent\":" + q(albumFolderId(a)) + ",\"title\":" + q("Song " + sid) +
           ",\"album\":" + q(albumName(a)) + ",\"artist\":" + q(artistName(artistOfAlbum(a))) + ",\"albumId\":" +
           q(albumId(a)) + ",\"artistId\":" + q(artistId(artistOfAlbum(a))) + ",\"isDir\":false,\"track\":" +
           std::to_string(s + 1) + ",\"year\":" + std::to_string(yearOfAlbum(a)) +
           ",\"duration\":" + std::to_string(options_.songSeconds) + ",\"suffix\":\"mp3\",\"contentType\":\"audio/mpeg\",\"type\":\"music\"}";
}

std::string FakeSubsonicLibrary::albumWithSongsJson(const std::string& id) const {
    int a = id.size() > 2 ? std::atoi(id.c_str() + 2) : 0;
    std::string album = albumJson(a);
    // Reopens the album object by dropping its closing brace; the return line closes the song
    // array and then the object.
    album.pop_back();
    album += ",\"song\":[";
    for (int s = 0; s < options_.songsPerAlbum; ++s) {
        album += (s ? "," : "");
        album += songJson(a, s);
    }
    return "\"album\":" + album + "]}";
}

int FakeSubsonicLibrary::countOf(const FakeRequest& r, int fallback, const char* name) {
    auto count = r.param(name);
    return count ? std::stoi(*count) : fallback;
}

std::vector<std::pair<int, int>> FakeSubsonicLibrary::topSongs(int artist) const {
    // The last song of each of the artist's albums first, then the others.
    std::vector<std::pair<int, int>> out;
    // Songs form the outer loop so that the albums take turns. With 2 artists, 4 albums and 2
    // songs each, artist 1 gets (1,1), (3,1), (1,0), (3,0).
    for (int s = options_.songsPerAlbum - 1; s >= 0; --s)
        for (int a = artist; a < options_.albums; a += options_.artists) out.emplace_back(a, s);
    return out;
}

std::string FakeSubsonicLibrary::topSongsJson(const FakeRequest& r) const {
    std::string name = r.param("artist").value_or("");
    std::string out;
    for (int i = 0; i < options_.artists; ++i) {
        // This view identifies the artist by its exact name, not by id. An unknown name leaves the
        // list empty.
        if (artistName(i) != name) continue;
        auto songs = topSongs(i);
        const int n = std::min<int>(countOf(r, 50), static_cast<int>(songs.size()));
        for (int k = 0; k < n; ++k) {
            out += (k ? "," : "");
            out += songJson(songs[static_cast<std::size_t>(k)].first, songs[static_cast<std::size_t>(k)].second);
        }
    }
    return out;
}

std::string FakeSubsonicLibrary::randomSongsJson(const FakeRequest& r) {
    const int total = options_.albums * options_.songsPerAlbum;
    // Without songs there is nothing to draw, and the modulo below would divide by zero.
    if (total == 0) return {};
    // The shuffle and the position change with each draw, so the lock is held for the whole reply
    // and concurrent requests get successive stretches of the order.
    std::lock_guard<std::mutex> lock(mutex_);
    if (randomOrder_.empty()) {
        for (int i = 0; i < total; ++i) randomOrder_.push_back(i);
        // The fixed seed makes the order repeatable from run to run. It is built once, at the
        // first draw, which works because the sizes do not change after construction.
        std::shuffle(randomOrder_.begin(), randomOrder_.end(), std::mt19937(20261215));
    }
    std::string out;
    // Capped at the total, so that one reply never holds a song twice.
    const int n = std::min(countOf(r, 10, "size"), total);
    for (int k = 0; k < n; ++k) {
        const int song = randomOrder_[static_cast<std::size_t>(nextRandom_)];
        // The position carries over between requests and wraps round. With 30 songs and size 20,
        // the first reply takes positions 0 to 19 and the second 20 to 29, then 0 to 9.
        nextRandom_ = (nextRandom_ + 1) % total;
        out += (k ? "," : "");
        // Song numbers run through album after album: with 10 songs per album, 37 is song 7 of
        // album 3.
        out += songJson(song / options_.songsPerAlbum, song % options_.songsPerAlbum);
    }
    return out;
}

std::string FakeSubsonicLibrary::similarSongsJson(const FakeRequest& r) const {
    // The first song of every album of the other artists.
    std::string id = r.param("id").value_or("");
    int artist = id.size() > 2 ? std::atoi(id.c_str() + 2) : -1;
    // The id has to be exactly what artistId makes of the parsed number, so an album id such as
    // "al5" gives no songs.
    if (id != artistId(artist) || options_.songsPerAlbum == 0) return {};
    std::string out;
    int n = countOf(r, 50);
    for (int a = 0; a < options_.albums && n > 0; ++a) {
        if (artistOfAlbum(a) == artist) continue;
        out += (out.empty() ? "" : ",");
        out += songJson(a, 0);
        --n;
    }
    return out;
}

std::string FakeSubsonicLibrary::searchJson(const FakeRequest& r) const {
    // Case-blind "contains" over artist and album names and song titles.
    auto lower = [](std::string s) {
        // The unsigned char parameter matters: tolower is undefined for negative values, which
        // bytes above 127 would be where char is signed.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    std::string query = lower(r.param("query").value_or(""));
    // An empty query is ruled out first, because find would report it in every text and the reply
    // would hold the whole library.
    auto matches = [&](const std::string& text) { return !query.empty() && lower(text).find(query) != std::string::npos; };
    std::string artists, albums, songs;
    for (int i = 0; i < options_.artists; ++i)
        if (matches(artistName(i)))
            artists += (artists.empty() ? "" : ",") + ("{\"id\":" + q(artistId(i)) + ",\"name\":" + q(artistName(i)) + "}");
    for (int a = 0; a < options_.albums; ++a) {
        if (matches(albumName(a))) albums += (albums.empty() ? "" : ",") + albumJson(a);
        for (int s = 0; s < options_.songsPerAlbum; ++s)
            if (matches("Song " + songId(a, s))) songs += (songs.empty() ? "" : ",") + songJson(a, s);
    }
    return "{\"artist\":[" + artists + "],\"album\":[" + albums + "],\"song\":[" + songs + "]}";
}

std::string FakeSubsonicLibrary::directoryXml(const std::string& id) const {
    std::string out;
    // The prefix decides the level: "md" lists artists' folders, "fo" lists albums' folders and
    // "fa" lists songs, so a client can walk down by following child ids.
    if (id.rfind("fa", 0) == 0) {  // an album's folder: its songs
        int a = std::atoi(id.c_str() + 2);
        out = "<directory id=\"" + id + "\" parent=\"fo" + std::to_string(artistOfAlbum(a)) + "\" name=\"" + albumName(a) + "\">";
        for (int s = 0; s < options_.songsPerAlbum; ++s)
            out += "<child id=\"" + songId(a, s) + "\" parent=\"" + id + "\" isDir=\"false\" title=\"Song " + songId(a, s) +
                   "\" albumId=\"" + albumId(a) + "\" artistId=\"" + artistId(artistOfAlbum(a)) + "\" year=\"" +
                   std::to_string(yearOfAlbum(a)) + "\" suffix=\"mp3\" type=\"music\"/>";
    } else if (id.rfind("md", 0) == 0) {  // a music folder's directory: its artists' folders
        // Directory ids count from 1 and folders from 0, so "md1" is folder 0.
        const int folder = std::atoi(id.c_str() + 2) - 1;
        out = "<directory id=\"" + id + "\" name=\"Folder " + std::to_string(folder) + "\">";
        for (int artist = 0; artist < options_.artists; ++artist)
            if (artist % options_.musicFolders == folder)
                out += "<child id=\"" + artistFolderId(artist) + "\" parent=\"" + id + "\" isDir=\"true\" title=\"" +
                       artistName(artist) + "\"/>";
    } else {  // an artist's folder: the folders of its albums
        int artist = id.size() > 2 ? std::atoi(id.c_str() + 2) : 0;
        // With two music folders, artist 3 names "md2" as its parent, because 3 % 2 is 1 and the
        // id adds one. This has to agree with the filter in the branch above, or parent and child
        // would contradict each other.
        const std::string parent = options_.musicFolderDirectories
                                       ? " parent=\"" + musicFolderDirectoryId(artist % options_.musicFolders) + "\""
                                       : std::string();
        out = "<directory id=\"" + id + "\"" + parent + " name=\"" + artistName(artist) + "\">";
        for (int a = artist; a < options_.albums; a += options_.artists)
            out += "<child id=\"" + albumFolderId(a) + "\" parent=\"" + id + "\" isDir=\"true\" title=\"" + albumName(a) + "\"/>";
    }
    return out + "</directory>";
}

}  // namespace testsupport
