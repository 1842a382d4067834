/*
 * Gives a test a selected server, helpers that fill its library, and ways to read what the car
 * would list. A test usually adds records, makes the controller and then compares titles; a source
 * can also be read directly, without going through the tabs. The helpers for artists and albums
 * change the main context without saving, so the test has to call save() itself. waitFor() drives
 * both the main loop and the virtual clock for work that finishes later.
 */
#pragma once
// The car over a library of the selected server made in the test: artists, albums with their
// tracks, playlists, all in the shared application state's database.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CarPlayFixture.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "CarPlaySupport/ContentSources/BrowseViewControllerDataSourceCarPlayContentSource.h"

namespace tonaric::test {

class CarPlayLibraryFixture : public CarPlayFixture {
protected:
    void SetUp() override {
        // The base goes first: it creates the state and the context that addServer() and the
        // selection use.
        CarPlayFixture::SetUp();
        server = addServer("Home");
        state->setSelectedMediaProvider(server);
    }

    // The controller as the app makes it, also the one the factory hands to its sources.
    void makeController() {
        // The hook has to be in place before the state is asked for its controller, since that
        // request goes through it.
        state->services().makeCarPlayController = [] { return CarPlayController::create(); };
        controller = std::dynamic_pointer_cast<CarPlayController>(state->carPlayController());
        ASSERT_TRUE(controller);
    }
    // Fills the slots in order from 0, so {15, 52} stores 15 for the first tab and 52 for the
    // second. Slots beyond the list keep their value.
    void setSlots(std::initializer_list<std::uint64_t> items) {
        std::uint64_t slot = 0;
        for (auto item : items)
            state->defaults().set(CarPlayController::keyForTabIndex(slot++), platform::Value(static_cast<std::int64_t>(item)));
    }
    // The children of the empty path are the tabs. Needs makeController() first.
    std::vector<std::string> tabTitles() {
        std::vector<std::string> titles;
        for (std::int64_t i = 0; i < controller->numberOfChildItemsAtIndexPath({}); ++i)
            titles.push_back(controller->contentItemAtIndexPath({i})->title());
        return titles;
    }

    AudioEntity::Ptr addArtist(const std::string& id, const std::string& name) {
        auto artist = createArtist(*main, platform::Value(id), server->rootEntity());
        artist->setNameAndSortingForms(name);
        return artist;
    }
    // For id "al1" and 3 tracks it makes "al1-0" to "al1-2", numbered and titled from 1, and a
    // duration of 600 s. The artist may be null: the album and its tracks then carry no artist
    // name.
    AudioEntity::Ptr addAlbum(const AudioEntity::Ptr& artist, const std::string& id, const std::string& name, int tracks,
                              std::int16_t year = 1999, std::optional<std::string> genre = std::nullopt) {
        auto album = createAlbum(*main, platform::Value(id), artist);
        // A second parent beside the artist, so the album is found both below its artist and in
        // the server's album list.
        album->addParent(server->albumsRoot());
        album->setNameAndSortingForms(name);
        if (artist) album->setArtistName(artist->nameValue());
        album->setYearValue(year);
        album->setGenre(genre);
        album->setChildCountValue(tracks);
        album->setDurationValue(tracks * 200);
        album->setFullyLoadedValue(true);
        for (int i = 0; i < tracks; ++i) {
            auto track = createTrack(*main, platform::Value(id + "-" + std::to_string(i)), album);
            track->addParent(server->tracksRoot());
            track->setNameAndSortingForms(name + " track " + std::to_string(i + 1));
            track->setTrackNoValue(i + 1);
            track->setDurationValue(200);
            track->setYearValue(year);
            track->setGenre(genre);
            if (artist) track->setArtistName(artist->nameValue());
        }
        // Counts are stored, not derived, so the artist's has to be raised by hand for each album.
        if (artist) artist->setChildCountValue(artist->childCountValue() + 1);
        return album;
    }
    // Runs the main loop, moving the virtual clock on by 0.1 s a turn, until `done` (at most
    // 20 s of real time: work of other threads arrives meanwhile).
    bool waitFor(const std::function<bool()>& done) {
        // The limit uses the real clock, because the virtual one moves only when advance() is
        // called.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            advance(0.1);
            // Advancing runs timers that are due; this short real wait then gives other threads
            // time to post their results. The condition is called many times, so it must have no
            // side effects.
            platform::RunLoop::main().runUntil(done, std::chrono::milliseconds(20));
        }
        return true;
    }
    // The titles of the rows a source lists.
    static std::vector<std::string> titles(CarPlayContentSource& source, const ContentIndexPath& path = {}) {
        std::vector<std::string> out;
        const auto count = source.numberOfChildItemsAtIndexPath(path);
        for (std::int64_t i = 0; i < count; ++i) {
            auto full = path;
            full.push_back(i);
            // The first path is relative to the source and the second counts from the car's root.
            // A source read by itself has no tab above it, so one path serves for both.
            auto item = source.contentItemAtIndexPath(full, full);
            // A null row stays visible in the compared list instead of crashing the test.
            out.push_back(item ? item->title() : "(none)");
        }
        return out;
    }
    BrowseViewControllerDataSourceCarPlayContentSource::Ptr recordSource(const AudioEntity::Ptr& record) {
        using Source = BrowseViewControllerDataSourceCarPlayContentSource;
        return Source::newWithController(controller, Source::listForRecord(record, MediaFilterState()), nullptr, std::nullopt);
    }

    MediaProvider::Ptr server;
};

}  // namespace tonaric::test
