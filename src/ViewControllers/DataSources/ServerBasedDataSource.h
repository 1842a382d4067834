#pragma once
// ServerBasedDataSource: the base of the lists only the server can compute (random songs,
// recently added or played albums, top and similar songs, a server search in one category).
// It asks for the list a page of 20 at a time, only while the last visible row is within 100
// rows of the end, at most one page in flight; a page comes back as server ids that the
// repository turns into children of `audioEntityContainer`, and is merged into the rows with
// an animated insert. A fetch after a re-initialisation (version 2 on) asks again from the
// first page and replaces the rows; rows the new list keeps move to their new places, so a
// row always shows the item a tap on it plays. Subclasses only say how to ask for one page
// (`loadMoreItemsFromIndex`).
//
// The next page starts at the number of ids (or server entries) received so far, kept apart
// from the row count (ids the repository cannot resolve are skipped, so the two differ); a page adds only items
// not yet listed, unless the list draws anew every page (`appendsRepeatedItems`). A failed
// page pauses the list until the next scroll or re-initialisation, so a failing server is not
// asked again in a loop.
//
// Threads: main thread. Completions arrive on the main thread and hold the list weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/foundation/Operation.h"

namespace tonaric {

class ServerBasedDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedDataSource";
    static constexpr std::size_t kPageSize = 20;
    static constexpr std::size_t kLoadAheadRows = 100;
    static constexpr std::int64_t kDefaultPlaylistTrackLimit = 250;

    using OperationPtr = std::shared_ptr<platform::Operation>;
    // Takes a page's server ids, whether the server has nothing after it, and its error. A list
    // whose server entries do not all become ids (entries it could not match) also gives the
    // number of entries the page had, so that the next page starts after all of them.
    class PageCompletion {
    public:
        using Function = std::function<void(std::vector<std::string> ids, bool endOfData,
                                            std::optional<platform::Error> error, std::size_t entries)>;
        PageCompletion() = default;
        explicit PageCompletion(Function function) : function_(std::move(function)) {}
        void operator()(std::vector<std::string> ids, bool endOfData, std::optional<platform::Error> error) const {
            const std::size_t entries = ids.size();
            function_(std::move(ids), endOfData, std::move(error), entries);
        }
        void operator()(std::vector<std::string> ids, bool endOfData, std::optional<platform::Error> error,
                        std::size_t entries) const {
            function_(std::move(ids), endOfData, std::move(error), entries);
        }
        explicit operator bool() const { return static_cast<bool>(function_); }

    private:
        Function function_;
    };

    ServerBasedDataSource(TableViewRef tableView, DelegateRef delegate, AudioEntity::Ptr container,
                          const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    // The limit of the play lists every server list starts (the tweak "playlistTrackLimit").
    static void setPlaylistTrackLimit(std::int64_t limit);
    static std::int64_t playlistTrackLimit();

    AudioEntity::Ptr audioEntityContainer() const { return container_; }
    const std::optional<std::vector<AudioEntity::Ptr>>& items() const { return items_; }
    bool endOfData() const { return endOfData_; }
    std::uint64_t version() const { return version_; }
    // Ids (or server entries) received since the first page: where the next page starts.
    std::size_t receivedIdCount() const { return receivedIds_; }
    bool pausedAfterFailure() const { return pausedAfterFailure_; }

    // ---- the base's questions
    bool isServerBasedDataSource() const override { return true; }
    void reinitFetch() override;
    bool performFetch(platform::Error* error = nullptr) override;
    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int section) const override;
    std::size_t numberOfItems() const override { return items_ ? items_->size() : 0; }
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    void scrollViewDidScroll(platform::ui::ScrollView& scrollView) override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) override;

    // ---- paging
    void loadMoreIfApproachingEnd();
    void loadItemsWithIds(const std::vector<std::string>& ids, std::size_t startIndex, std::function<void(bool)> completion);
    // The same for a page of `entries` server entries, of which `ids` came.
    void loadItemsWithIds(const std::vector<std::string>& ids, std::size_t entries, std::size_t startIndex,
                          std::function<void(bool)> completion);

protected:
    // Starts the request of `count` items from `index`; answers its operation (or none). The
    // completion runs on the main thread. The base asks nothing.
    virtual OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion);
    // Lists whose every page is a new draw (no offset sent) keep what comes, repeats too.
    virtual bool appendsRepeatedItems() const { return false; }
    void setEndOfData(bool end) { endOfData_ = end; }
    // Puts a page's loaded items into the rows: replacing them after a new query, else
    // extending them. `askedFor` is the number of ids the page had.
    void merge(std::vector<AudioEntity::Ptr> loaded, std::size_t askedFor);

private:
    void pageArrived(std::uint64_t version, std::size_t startIndex, std::vector<std::string> ids, bool end,
                     std::optional<platform::Error> error, std::size_t entries);
    void configurePageFooterMessage();
    static platform::ui::TableChanges rowChangesBetween(const std::vector<AudioEntity::Ptr>& before,
                                                        const std::vector<AudioEntity::Ptr>& after);
    void applyRowChanges(const platform::ui::TableChanges& changes, std::size_t oldCount, bool complete);

    AudioEntity::Ptr container_;
    std::optional<std::vector<AudioEntity::Ptr>> items_;
    std::unordered_set<AudioEntity::Ptr> listedItems_;  // the items of `items_`, each once
    bool endOfData_ = false;
    std::uint64_t version_ = 0;
    OperationPtr pendingLoadOperation_;
    bool newSearch_ = false;
    std::size_t receivedIds_ = 0;
    bool pausedAfterFailure_ = false;
};

}  // namespace tonaric
