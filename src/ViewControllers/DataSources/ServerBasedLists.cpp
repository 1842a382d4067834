/*
 * Turns requests for one page into calls on the server client and hands each answer to the page
 * completion as ids, an end flag and an error. The simple lists read the ids straight from the
 * answer. Two lists take a longer path: recently added albums may first wait for a refresh and
 * then match the server's folders with library albums, and random songs may fall back to a
 * shuffled genre kept in randomSongIds_. Callbacks that need the data source hold it weakly,
 * because an answer can arrive after the list is gone.
 */
#include "ViewControllers/DataSources/ServerBasedLists.h"

#include <algorithm>
#include <random>

#include "Application/ApplicationState.h"
#include "Categories/OperationChaining.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

namespace {

using OperationPtr = ServerBasedDataSource::OperationPtr;

// Null when there is no application state; the constructors below pass that null on to the base as
// the root.
AudioEntity::Ptr albumsRoot() {
    auto state = DataSourceEnvironment::application();
    return state ? state->albumsRoot() : nullptr;
}

AudioEntity::Ptr tracksRoot() {
    auto state = DataSourceEnvironment::application();
    return state ? state->tracksRoot() : nullptr;
}

// Looked up again for each request instead of being kept, so one page may find a client and the
// next may not. Callers check for null before they use it.
std::shared_ptr<MediaHarvesterBase> harvester() {
    auto state = DataSourceEnvironment::application();
    return state ? state->mediaHarvester() : nullptr;
}

// The ids of the server's answer: plain ids, or entries with an "id".
std::vector<std::string> idsOf(const platform::Value& answer) {
    // Server order and duplicates are kept. An entry of neither form is skipped and an answer that
    // is no array gives no ids, so the result can be shorter than the answer.
    std::vector<std::string> ids;
    if (const auto* entries = answer.getArray())
        for (const auto& entry : *entries) {
            if (const auto* id = entry.getString())
                ids.push_back(*id);
            else if (const auto* inner = entry["id"].getString())
                ids.push_back(*inner);
        }
    return ids;
}

// Counts the entries as sent, including those idsOf drops, so that a skipped entry does not make a
// full page look short.
std::size_t entryCount(const platform::Value& answer) {
    const auto* entries = answer.getArray();
    return entries ? entries->size() : 0;
}

// A failure without an answer ends nothing; a short answer is the last page.
void pass(const ServerBasedDataSource::PageCompletion& completion,
          std::size_t count, const platform::Value& answer,
          const std::optional<platform::Error>& error) {
    // With 20 asked and 20 entries of which 19 have an id, 19 ids go out and the list stays open,
    // since 20 < 20 is false. With 12 entries, or none, and no error, the list ends.
    const auto ids = idsOf(answer);
    completion(ids, !error && entryCount(answer) < count, error);
}

}  // namespace

// ---- album lists

ServerBasedAlbumListDataSource::ServerBasedAlbumListDataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter, std::string listType)
    : ServerBasedDataSource(std::move(tableView), std::move(delegate), albumsRoot(), filter), listType_(std::move(listType)) {}

OperationPtr ServerBasedAlbumListDataSource::loadMoreItemsFromIndex(std::size_t index, std::size_t count,
                                                                    PageCompletion completion) {
    auto client = harvester();
    if (!client) return nullptr;
    auto done = [completion, count](const platform::Value& answer, const std::optional<platform::Error>& error) {
        pass(completion, count, answer, error);
    };
    const auto& folder = mediaFilterState().mediaFolderId();
    // Only the exact text "frequent" picks the first call; any other list type gets the recently
    // played albums. The client takes the count before the index.
    return listType_ == "frequent" ? client->loadFrequentlyPlayedAlbums(count, index, folder, done)
                                   : client->loadRecentlyPlayedAlbums(count, index, folder, done);
}

ServerBasedFrequentlyPlayedAlbumsDataSource::ServerBasedFrequentlyPlayedAlbumsDataSource(TableViewRef tableView,
                                                                                         DelegateRef delegate,
                                                                                         const MediaFilterState& filter)
    : ServerBasedAlbumListDataSource(std::move(tableView), std::move(delegate), filter, "frequent") {
    setNavigationTitle("Frequently played albums");
}

// ---- recently added albums

ServerBasedRecentlyAddedAlbumsDataSource::ServerBasedRecentlyAddedAlbumsDataSource(TableViewRef tableView,
                                                                                   DelegateRef delegate,
                                                                                   const MediaFilterState& filter)
    : ServerBasedDataSource(std::move(tableView), std::move(delegate), albumsRoot(), filter) {}

OperationPtr ServerBasedRecentlyAddedAlbumsDataSource::loadMoreItemsFromIndex(std::size_t index, std::size_t count,
                                                                              PageCompletion completion) {
    auto client = harvester();
    if (!client) return nullptr;
    // Only a first page can start the refresh, and only while no refresh operation is stored.
    // Nothing resets the stored one, so a later return to index 0 loads directly. If the client
    // gives no operation, the page is loaded below without waiting.
    if (!albumListRefreshOp_ && index == 0) {
        // The page waits for the album list's refresh, so that it finds the newest albums in
        // the library; the base sees its load end once the page is delivered.
        auto waiting = std::make_shared<platform::Operation>("ServerBasedRecentlyAddedAlbumsDataSource.loadMoreItemsFromIndex");
        std::weak_ptr<BrowseViewControllerDataSource> weak = weakDataSource();
        // The answer and error of the refresh are not looked at: the page is requested whenever
        // this callback runs while the data source still exists.
        albumListRefreshOp_ = client->refreshAlbumsWithMusicFolderId(
            mediaFilterState().mediaFolderId(), [weak, index, count, completion, waiting](const platform::Value&, const auto&) {
                if (auto self = std::static_pointer_cast<ServerBasedRecentlyAddedAlbumsDataSource>(weak.lock()))
                    self->reallyLoadMoreItemsFromIndex(index, count, completion, waiting);
            });
        if (albumListRefreshOp_) return waiting;
    }
    return reallyLoadMoreItemsFromIndex(index, count, std::move(completion), nullptr);
}

OperationPtr ServerBasedRecentlyAddedAlbumsDataSource::reallyLoadMoreItemsFromIndex(std::size_t index, std::size_t count,
                                                                                    PageCompletion completion,
                                                                                    OperationPtr operation) {
    // Asked for again because this may run long after the first check, once the refresh has
    // answered.
    auto client = harvester();
    if (!client) return nullptr;
    return client->loadRecentlyAddedFolderAlbums(
        count, index, mediaFilterState().mediaFolderId(),
        [completion, count, operation](const platform::Value& answer, const std::optional<platform::Error>& error) {
            auto state = DataSourceEnvironment::application();
            auto repository = state ? state->audioEntityRepository() : nullptr;
            const auto* entries = answer.getArray();
            const std::size_t raw = entries ? entries->size() : 0;
            // Shared by the early exit and the library's answer, so both report in the same way.
            // The values are captured by copy, which lets it run after this callback has returned.
            // With 20 asked, 20 entries and 17 matched albums, the completion gets 17 ids, no end,
            // and 20 as the distance to the next page.
            auto finish = [completion, count, raw, error, operation](const AudioEntityRepository::Items& albums) {
                std::vector<std::string> ids;
                for (const auto& album : albums)
                    if (album) ids.push_back(album->providerIdValue());
                // A failed page passes its error on: the list waits instead of ending. The next
                // page starts after every entry of this one, matched or not.
                completion(ids, !error && raw < count, error, raw);
                // Null for a page that did not wait for the refresh; there the caller already
                // holds the client's own operation.
                if (operation) operation->start();
            };
            // Nothing can be matched here, but the completion must still run, or the page would
            // never be delivered. Without a repository the raw count still decides the end.
            if (!repository || !entries || entries->empty()) {
                finish({});
                return;
            }
            repository->fetchAlbumsForFolders(*entries, finish);
        });
}

// ---- random songs

ServerBasedRandomSongsDataSource::ServerBasedRandomSongsDataSource(TableViewRef tableView, DelegateRef delegate,
                                                                   const MediaFilterState& filter)
    : ServerBasedDataSource(std::move(tableView), std::move(delegate), tracksRoot(), filter) {}

// The index goes unused, since a random draw has no position to continue from.
OperationPtr ServerBasedRandomSongsDataSource::loadMoreItemsFromIndex(std::size_t, std::size_t count,
                                                                      PageCompletion completion) {
    auto client = harvester();
    if (!client) return nullptr;
    const auto& filter = mediaFilterState();
    // The last year sent is one below toYear(): a filter of 1990 and 2000 asks for 1990 to 1999. A
    // toYear() of 0 means no upper limit and stays 0 instead of being lowered.
    const std::uint64_t from = filter.fromYear(), to = filter.toYear() == 0 ? 0 : filter.toYear() - 1;
    const bool yearRange = filter.fromYear() != 0 || filter.toYear() != 0;
    const auto genre = this->genre();
    std::weak_ptr<BrowseViewControllerDataSource> weak = weakDataSource();
    return client->loadRandomSongs(
        count, filter.mediaFolderId(), from, to, genre,
        [weak, count, completion, yearRange, genre](const platform::Value& answer, const std::optional<platform::Error>& error) {
            const auto ids = idsOf(answer);
            // Ids or an error settle the page at once: with 20 asked, 20 ids keep the list open, 7
            // end it, and an error never ends it. Only an empty answer without an error goes on to
            // the cases below.
            if (!ids.empty() || error) {
                completion(ids, !error && ids.size() < count, error);
            } else if (yearRange) {
                // Nothing in these years: an empty last page, so the busy footer goes.
                completion({}, true, std::nullopt);
            } else if (auto self = std::static_pointer_cast<ServerBasedRandomSongsDataSource>(weak.lock())) {
                self->workaroundLoadRandomSongs(count, genre, completion);
            }
        });
}

// The first call loads and shuffles the genre; later calls take their pages from what is left.
// Once the ids are used up, another call loads and shuffles the genre again.
void ServerBasedRandomSongsDataSource::workaroundLoadRandomSongs(std::size_t count, const std::optional<std::string>& genreName,
                                                                 PageCompletion completion) {
    if (randomSongIds_ && !randomSongIds_->empty()) {
        consumeTracksIds(count, completion);
        return;
    }
    auto state = DataSourceEnvironment::application();
    auto genres = state ? state->genresRoot() : nullptr;
    // Stays null without a library, without a genre name or when the genre is not found. The page
    // then ends the list empty, so the caller still gets its answer.
    auto genre = genres && genreName ? genres->fetchGenreWithId(platform::Value(*genreName)) : nullptr;
    auto client = harvester();
    if (!genre || !client) {
        completion({}, true, std::nullopt);
        return;
    }
    auto load = client->loadGenre(genre);
    // When the client has nothing to run, an empty operation takes its place, so that both cases
    // deliver the page through the same completion block.
    const bool made = !load;
    if (made) load = std::make_shared<platform::Operation>("ServerBasedRandomSongsDataSource.genre");
    std::weak_ptr<BrowseViewControllerDataSource> weak = weakDataSource();
    // The track ids are read inside the block, after the load, because before it the genre may not
    // have them yet. The jump to the main queue keeps randomSongIds_ on one thread, wherever the
    // operation ends.
    kwx_addCompletionBlock(load, [weak, genre, count, completion] {
        platform::DispatchQueue::main().async([weak, genre, count, completion] {
            auto self = std::static_pointer_cast<ServerBasedRandomSongsDataSource>(weak.lock());
            if (!self) return;
            std::vector<std::string> ids;
            for (const auto& id : genre->providerIdsForTrackList())
                if (id) ids.push_back(*id);
            std::shuffle(ids.begin(), ids.end(), std::mt19937{std::random_device{}()});
            self->randomSongIds_ = std::move(ids);
            self->consumeTracksIds(count, completion);
        });
    });
    // Started only after the block is attached, so its end cannot be missed. An operation that
    // came from the client is not started here.
    if (made) load->start();
}

// Takes one page off the front, so no position has to be kept. With 45 ids and a count of 20 the
// pages hold 20, 20 and 5, and the third is the last. With 40 ids the second page already ends the
// list, as nothing is left.
void ServerBasedRandomSongsDataSource::consumeTracksIds(std::size_t count, const PageCompletion& completion) {
    if (!randomSongIds_) return;
    auto& left = *randomSongIds_;
    const std::size_t n = std::min(count, left.size());
    // Copied out before the erase, which would otherwise remove the ids being delivered.
    std::vector<std::string> page(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    completion(page, left.empty(), std::nullopt);
}

// ---- top and similar songs

ServerBasedTopSongsDataSource::ServerBasedTopSongsDataSource(AudioEntity::Ptr artist, TableViewRef tableView,
                                                             DelegateRef delegate, const MediaFilterState& filter)
    : ServerBasedDataSource(std::move(tableView), std::move(delegate), tracksRoot(), filter), artist_(std::move(artist)) {
    setNoDataTableFooterMessage("No top songs found");
}

OperationPtr ServerBasedTopSongsDataSource::loadMoreItemsFromIndex(std::size_t, std::size_t, PageCompletion completion) {
    auto client = harvester();
    // Checked before the end is set, so a list without a client or an artist is not marked as
    // complete.
    if (!client || !artist_) return nullptr;
    // One request of the whole list: the end is set before the answer, so nothing follows.
    setEndOfData(true);
    return client->loadTopSongsForArtistNamed(
        artist_->nameValue(), kTopSongsCount,
        [completion](const platform::Value& answer, const std::optional<platform::Error>& error) {
            // The page counts as the last one even with an error, unlike in pass, because there is
            // no second page to ask for.
            completion(idsOf(answer), true, error);
        });
}

ServerBasedSimilarSongsDataSource::ServerBasedSimilarSongsDataSource(AudioEntity::Ptr artist, TableViewRef tableView,
                                                                     DelegateRef delegate, const MediaFilterState& filter)
    : ServerBasedDataSource(std::move(tableView), std::move(delegate), tracksRoot(), filter), artist_(std::move(artist)) {}

// The index is not sent, so a later page asks the same question again and may bring the same
// songs. The list ends when an answer has fewer entries than asked for.
OperationPtr ServerBasedSimilarSongsDataSource::loadMoreItemsFromIndex(std::size_t, std::size_t count,
                                                                       PageCompletion completion) {
    auto client = harvester();
    if (!client || !artist_) return nullptr;
    return client->loadSimilarSongsForArtist(
        artist_->providerIdValue(), count,
        [completion, count](const platform::Value& answer, const std::optional<platform::Error>& error) {
            pass(completion, count, answer, error);
        });
}

}  // namespace tonaric
