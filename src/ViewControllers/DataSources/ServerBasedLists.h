#pragma once
// The lists only the server can compute, each a paged server list (ServerBasedDataSource) that
// only says how one page is asked for: recently added, recently played and frequently played
// albums (under the albums root), random songs, an artist's top songs and songs similar to an
// artist (under the tracks root).
//
// Threads: main thread; the server client and the library answer on the main thread, and the
// genre fallback of the random songs moves its answer there itself.

#include <memory>
#include <string>
#include <vector>

#include "ViewControllers/DataSources/ServerBasedDataSource.h"

namespace tonaric {

class MediaHarvesterBase;

// The album lists, by the name of the server's album list they page through.
class ServerBasedAlbumListDataSource : public ServerBasedDataSource {
public:
    ServerBasedAlbumListDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter,
                                   std::string listType);

protected:
    OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion) override;

private:
    std::string listType_;
};

class ServerBasedRecentlyPlayedAlbumsDataSource final : public ServerBasedAlbumListDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedRecentlyPlayedAlbumsDataSource";
    ServerBasedRecentlyPlayedAlbumsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter)
        : ServerBasedAlbumListDataSource(std::move(tableView), std::move(delegate), filter, "recent") {}
    const char* className() const override { return kClassName; }
};

class ServerBasedFrequentlyPlayedAlbumsDataSource final : public ServerBasedAlbumListDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedFrequentlyPlayedAlbumsDataSource";
    ServerBasedFrequentlyPlayedAlbumsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    std::optional<std::string> title() const override { return "Frequently played albums"; }
};

// The server's "newest" folder list, matched to the library's albums by name and artist; the
// first page waits for the album list's refresh when the server client starts one.
class ServerBasedRecentlyAddedAlbumsDataSource final : public ServerBasedDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedRecentlyAddedAlbumsDataSource";
    ServerBasedRecentlyAddedAlbumsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    OperationPtr albumListRefreshOp() const { return albumListRefreshOp_; }

protected:
    OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion) override;

private:
    OperationPtr reallyLoadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion,
                                              OperationPtr operation);
    OperationPtr albumListRefreshOp_;
};

// Every page a new draw of the server's random songs (no offset is sent); with only a genre
// set and no answer from the server, the library's songs of the genre, shuffled, page by page.
class ServerBasedRandomSongsDataSource final : public ServerBasedDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedRandomSongsDataSource";
    ServerBasedRandomSongsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    const std::optional<std::vector<std::string>>& randomSongIds() const { return randomSongIds_; }

protected:
    OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion) override;
    bool appendsRepeatedItems() const override { return true; }

private:
    void workaroundLoadRandomSongs(std::size_t count, const std::optional<std::string>& genre, PageCompletion completion);
    void consumeTracksIds(std::size_t count, const PageCompletion& completion);
    std::optional<std::vector<std::string>> randomSongIds_;
};

class ServerBasedTopSongsDataSource final : public ServerBasedDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedTopSongsDataSource";
    static constexpr std::size_t kTopSongsCount = 50;
    ServerBasedTopSongsDataSource(AudioEntity::Ptr artist, TableViewRef tableView, DelegateRef delegate,
                                  const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

protected:
    OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion) override;

private:
    AudioEntity::Ptr artist_;
};

class ServerBasedSimilarSongsDataSource final : public ServerBasedDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedSimilarSongsDataSource";
    ServerBasedSimilarSongsDataSource(AudioEntity::Ptr artist, TableViewRef tableView, DelegateRef delegate,
                                      const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

protected:
    OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion) override;
    bool appendsRepeatedItems() const override { return true; }

private:
    AudioEntity::Ptr artist_;
};

}  // namespace tonaric
