#pragma once
// A generated library served by a FakeSubsonicServer: music folders, artists (with cover
// art), a folder index per music folder, albums listed newest first in pages, playlists,
// genres, each album's songs, random songs, an artist's top and similar songs, and a search
// over names.
// Sizes are chosen by the test; albums can be removed from the server between two harvests.
//
// Threads: configure before requests run; removeAlbum may be called between requests.

#include "support/lib/FakeSubsonicServer.h"

#include <mutex>
#include <set>
#include <string>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace testsupport {

class FakeSubsonicLibrary {
public:
    struct Options {
        int musicFolders = 2;
        int artists = 300;
        int albums = 1200;
        int playlists = 0;
        int songsPerAlbum = 0;
        int songSeconds = 200;  // every song's duration
        // The artists' folders name their music folder's own directory as their parent, as
        // real servers do (a directory the index does not list); without it they have none.
        bool musicFolderDirectories = false;
    };

    FakeSubsonicLibrary(FakeSubsonicServer& server, Options options);
    // The server may still be answering a request through this library on its own thread: the
    // views answer 503 from then on, and a request being answered is waited for.
    ~FakeSubsonicLibrary();
    FakeSubsonicLibrary(const FakeSubsonicLibrary&) = delete;
    FakeSubsonicLibrary& operator=(const FakeSubsonicLibrary&) = delete;

    // Ids and names of the generated records.
    static std::string musicFolderId(int i) { return std::to_string(i + 1); }
    static std::string artistId(int i) { return "ar" + std::to_string(i); }
    static std::string artistName(int i) { return "Artist " + std::to_string(i); }
    static std::string albumId(int i) { return "al" + std::to_string(i); }
    static std::string albumName(int i) { return "Album " + std::to_string(i); }
    int artistOfAlbum(int album) const { return album % options_.artists; }
    int musicFolderOfAlbum(int album) const { return album % options_.musicFolders; }
    static int yearOfAlbum(int album) { return 1970 + album % 50; }
    static int durationOfAlbum(int album) { return 1000 + album; }
    const Options& options() const { return options_; }

    void removeAlbum(int album);
    // An artist's top songs as "getTopSongs" lists them: the last song of each of its albums,
    // then the one before, and so on (album, song).
    std::vector<std::pair<int, int>> topSongs(int artist) const;
    // Songs live in a folder per album ("fa<album>") below a folder per artist ("fo<artist>").
    static std::string albumFolderId(int album) { return "fa" + std::to_string(album); }
    static std::string artistFolderId(int artist) { return "fo" + std::to_string(artist); }
    // The directory of music folder i (with musicFolderDirectories).
    static std::string musicFolderDirectoryId(int i) { return "md" + std::to_string(i + 1); }
    static std::string songId(int album, int song) { return albumId(album) + "-" + std::to_string(song); }

private:
    std::string artistsJson() const;
    std::string indexesJson(const std::string& musicFolderId) const;
    std::string albumJson(int album) const;
    std::string albumListJson(const FakeRequest& r) const;
    std::string albumWithSongsJson(const std::string& id) const;
    std::string songJson(int album, int song) const;
    std::string directoryXml(const std::string& id) const;
    static int countOf(const FakeRequest& r, int fallback, const char* name = "count");
    std::string topSongsJson(const FakeRequest& r) const;
    std::string similarSongsJson(const FakeRequest& r) const;
    // Draws walk one fixed shuffle of every song: no song comes twice until all have come.
    std::string randomSongsJson(const FakeRequest& r);
    std::string searchJson(const FakeRequest& r) const;

    // A view answered by this library, for as long as it lives.
    void handle(const std::string& view, FakeHttpServer::Handler handler);
    struct Lifetime {
        std::shared_mutex mutex;
        bool alive = true;
    };

    FakeSubsonicServer& server_;
    Options options_;
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
    mutable std::mutex mutex_;
    std::set<int> removed_;
    std::vector<int> randomOrder_;
    int nextRandom_ = 0;
};

}  // namespace testsupport
