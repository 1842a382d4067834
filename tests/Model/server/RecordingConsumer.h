/*
 * Flattens the callbacks of a harvest into one ordered list of short strings, so that a test can
 * compare a whole run by its text. Payloads shrink to ids, counts and error codes, while the
 * entries of an index without a folder id and the finish errors are also kept whole. The client
 * argument is ignored, so one recorder shared by two harvests would mix their lines.
 */
#pragma once
// A harvest consumer that writes down every callback as a line, for order checks.

#include "Model/server/MediaHarvesterBase.h"

#include <string>
#include <vector>

namespace tonaric::test {

class RecordingConsumer : public MediaHarvesterDelegate {
public:
    std::vector<std::string> lines;
    std::vector<OptionalError> finishes;
    platform::Array folderEntries;  // of the first folder index

    // A missing id becomes "-", so three entries found without a folder id are recorded as
    // "folders - 3".
    static std::string folderText(const OptionalId& id) { return id ? *id : "-"; }

    void harvesterWillBegin(Client&) override { lines.push_back("begin"); }
    void harvesterFoundMediaFolders(Client&, const Array& a) override { lines.push_back("mediaFolders " + std::to_string(a.size())); }
    void harvesterFoundArtists(Client&, const Array& a) override { lines.push_back("artists " + std::to_string(a.size())); }
    void harvesterFoundFolders(Client&, const Array& a, const OptionalId& id) override {
        // A later call without an id replaces the entries kept here.
        if (!id) folderEntries = a;
        lines.push_back("folders " + folderText(id) + " " + std::to_string(a.size()));
    }
    void harvesterDidBeginAlbumHarvest(Client&) override { lines.push_back("albumsBegin"); }
    void harvesterFoundAlbums(Client&, const Array& a, const OptionalId& id) override {
        lines.push_back("albums " + folderText(id) + " " + std::to_string(a.size()));
    }
    void harvesterDidFinishAlbumHarvest(Client&) override { lines.push_back("albumsEnd"); }
    void harvesterFoundRadioStations(Client&, const Array& a) override { lines.push_back("radio " + std::to_string(a.size())); }
    void harvesterFoundPlaylists(Client&, const Array& a) override { lines.push_back("playlists " + std::to_string(a.size())); }
    void harvesterFoundPlaylist(Client&, const Value& info, const Array&) override {
        // The pointer is null when the id is missing or not a string; the line then reads
        // "playlist ?".
        const std::string* id = info["id"].getString();
        lines.push_back("playlist " + (id ? *id : std::string("?")));
    }
    void harvesterFoundGenres(Client&, const Array& a) override { lines.push_back("genres " + std::to_string(a.size())); }
    void harvesterFoundPodcasts(Client&, const Array& a) override { lines.push_back("podcasts " + std::to_string(a.size())); }
    // Success adds an empty optional, so the size of finishes counts every ending; an error of
    // code 40 reads "finish 40".
    void harvesterDidFinish(Client&, const OptionalError& e) override {
        finishes.push_back(e);
        lines.push_back(e ? "finish " + std::to_string(e->code) : "finish");
    }
};

}  // namespace tonaric::test
