/*
 * Builds a list from pages of server ids. performFetch and scrolling both lead to
 * loadMoreIfApproachingEnd, which has the subclass request a page. The answer passes through
 * pageArrived, loadItemsWithIds and merge, after which the next page is asked for if the visible
 * rows are still near the end. version_ tells current answers from outdated ones, and newSearch_
 * makes the next merge replace the rows instead of extending them. For a fresh list reinitFetch
 * must run before performFetch, as it raises the version and lifts a pause.
 */
#include "ViewControllers/DataSources/ServerBasedDataSource.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "Application/ApplicationState.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Model/repository/AudioEntityRepository.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// One limit serves all lists. Being atomic, it can be set and read from different threads without
// a data race.
std::atomic<std::int64_t>& trackLimit() {
    static std::atomic<std::int64_t> limit{ServerBasedDataSource::kDefaultPlaylistTrackLimit};
    return limit;
}
}  // namespace

ServerBasedDataSource::ServerBasedDataSource(TableViewRef tableView, DelegateRef delegate, AudioEntity::Ptr container,
                                             const MediaFilterState& filter)
    : BrowseViewControllerDataSource(std::move(tableView), std::move(delegate), filter), container_(std::move(container)) {}

void ServerBasedDataSource::setPlaylistTrackLimit(std::int64_t limit) { trackLimit() = limit; }
std::int64_t ServerBasedDataSource::playlistTrackLimit() { return trackLimit(); }

// ---- content

int ServerBasedDataSource::numberOfRowsInSection(int section) const {
    return section == 0 ? static_cast<int>(numberOfItems()) : 0;
}

BrowseObject ServerBasedDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    // This also covers items_ being unset, as numberOfItems is then 0 and no row passes.
    if (indexPath.section != 0 || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= numberOfItems()) return {};
    return (*items_)[indexPath.row];
}

std::vector<BrowseObject> ServerBasedDataSource::allItemsInSection(int section) const {
    if (section != 0 || !items_) return {};
    return {items_->begin(), items_->end()};
}

// The playlist gets all loaded rows together with the row asked for. The count argument is ignored
// in favour of the shared limit.
BasePlaylist::Ptr ServerBasedDataSource::playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t) {
    const auto items = items_.value_or(std::vector<AudioEntity::Ptr>{});
    return PlaylistFactory::playlistForAudioEntity(container_, BasePlaylist::Items(items.begin(), items.end()),
                                                   indexPath.row, playlistTrackLimit());
}

// ---- fetching

void ServerBasedDataSource::reinitFetch() {
    // The new version makes pageArrived drop answers to earlier requests. Cancelling alone would
    // not do, since an answer may already be on its way.
    ++version_;
    if (pendingLoadOperation_) pendingLoadOperation_->cancel();
    pausedAfterFailure_ = false;
}

bool ServerBasedDataSource::performFetch(platform::Error*) {
    // At version 0 or 1 the fetch continues after rows that were loaded at construction. Later
    // versions start at 0, and endOfData_ must be cleared or no page would be requested. The old
    // rows stay visible until the first new page is merged.
    if (version_ >= 2) {
        newSearch_ = true;
        endOfData_ = false;
    }
    setDidPerformFetch(true);
    loadMoreIfApproachingEnd();
    // Tells whether there is a list at this moment, not whether the request succeeded, which is
    // known only later.
    return items_.has_value();
}

void ServerBasedDataSource::scrollViewDidScroll(ui::ScrollView&) {
    pausedAfterFailure_ = false;
    loadMoreIfApproachingEnd();
}

void ServerBasedDataSource::loadMoreIfApproachingEnd() {
    if (endOfData_ || pausedAfterFailure_) return;
    // A cancelled operation does not block, so a new search can start right after reinitFetch.
    if (pendingLoadOperation_ && !pendingLoadOperation_->isCancelled() && !pendingLoadOperation_->isFinished()) return;
    auto state = DataSourceEnvironment::application();
    if (state && state->offlineMode()) return;
    // A new search skips the distance check, because the rows on screen belong to the old list.
    if (!newSearch_) {
        const std::size_t n = numberOfItems();
        std::size_t lastVisible = 0;
        if (auto table = tableView())
            for (const auto& path : table->indexPathsForVisibleRows())
                lastVisible = std::max(lastVisible, static_cast<std::size_t>(std::max(path.row, 0)));
        // With row 9 the last visible, 100 rows leave 91 and ask for more, while 120 rows leave
        // 111 and stop. The first test guards the unsigned subtraction and lets an empty list
        // through to its first page.
        if (lastVisible < n && n - lastVisible > kLoadAheadRows) return;
    }
    const std::size_t start = newSearch_ ? 0 : receivedIds_;
    // The answer carries the version it was asked under, to be compared on arrival.
    const std::uint64_t version = version_;
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    std::weak_ptr<BrowseViewControllerDataSource> weak = weakDataSource();
    pendingLoadOperation_ = loadMoreItemsFromIndex(
        start, kPageSize,
        PageCompletion([weak, version, start](std::vector<std::string> ids, bool end, std::optional<platform::Error> error,
                                              std::size_t entries) {
            if (auto self = std::static_pointer_cast<ServerBasedDataSource>(weak.lock()))
                self->pageArrived(version, start, std::move(ids), end, std::move(error), entries);
        }));
}

ServerBasedDataSource::OperationPtr ServerBasedDataSource::loadMoreItemsFromIndex(std::size_t, std::size_t, PageCompletion) {
    return nullptr;
}

void ServerBasedDataSource::pageArrived(std::uint64_t version, std::size_t startIndex, std::vector<std::string> ids, bool end,
                                        std::optional<platform::Error> error, std::size_t entries) {
    // Done before the version check, so that the delegate's search also finishes when the answer
    // is outdated.
    if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
    if (version != version_) return;  // asked before a re-initialisation
    const bool failed = error.has_value();
    std::weak_ptr<BrowseViewControllerDataSource> weak = weakDataSource();
    // The offset advances by whichever number is larger. If 20 entries gave 17 ids, it moves by
    // 20, and the three unmatched entries are not requested again.
    loadItemsWithIds(ids, std::max(entries, ids.size()), startIndex, [weak, end, failed](bool) {
        auto self = std::static_pointer_cast<ServerBasedDataSource>(weak.lock());
        if (!self) return;
        // The end flag of a failed page is disregarded. The merge ran while endOfData_ was still
        // false and so left the footer alone, which is why the footer is set here.
        if (!failed && end) {
            self->endOfData_ = true;
            self->configurePageFooterMessage();
            if (auto table = self->tableView()) table->setTableFooterView(self->tableFooterView());
        } else if (failed) {
            self->pausedAfterFailure_ = true;
        } else if (!self->endOfData_) {
            // Continues page by page until enough rows lie beyond the visible ones.
            self->loadMoreIfApproachingEnd();
        }
    });
}

// ---- merging

// Only once the end is known: before it, the list may still be loading, and offline a server
// list loads nothing and has no message of its own.
void ServerBasedDataSource::configurePageFooterMessage() {
    if (!endOfData_) return;
    if (numberOfItems() != 0)
        setTableFooterMessage(std::nullopt);
    else
        setTableFooterMessage(noDataTableFooterMessage());
}

void ServerBasedDataSource::loadItemsWithIds(const std::vector<std::string>& ids, std::size_t startIndex,
                                             std::function<void(bool)> completion) {
    loadItemsWithIds(ids, ids.size(), startIndex, std::move(completion));
}

void ServerBasedDataSource::loadItemsWithIds(const std::vector<std::string>& ids, std::size_t entries, std::size_t startIndex,
                                             std::function<void(bool)> completion) {
    if (startIndex == 0 || newSearch_) receivedIds_ = 0;
    // Counted before the ids are resolved, so ids the repository cannot find still move the next
    // page forward.
    receivedIds_ += entries;
    // No ids and no search text need no repository. An empty answer to a real search text goes on
    // below, where the merge clears the old rows.
    if (ids.empty() && searchString().value_or("").empty()) {
        if (newSearch_ && items_ && !items_->empty()) {
            merge({}, 0);  // a new query with nothing in it empties the list
        } else {
            // An empty list differs from an unset one: performFetch reports true for it.
            if (!items_) items_.emplace();
            newSearch_ = false;
        }
        configurePageFooterMessage();
        if (auto table = tableView()) table->setTableFooterView(tableFooterView());
        completion(false);
        return;
    }
    auto state = DataSourceEnvironment::application();
    auto repository = state ? state->audioEntityRepository() : nullptr;
    if (!repository || !container_) {
        completion(false);
        return;
    }
    std::weak_ptr<BrowseViewControllerDataSource> weak = weakDataSource();
    // Kept because fewer items than ids may come back, and merge needs to notice that.
    const std::size_t asked = ids.size();
    repository->loadChildrenWithIds(ids, container_, [weak, asked, completion](AudioEntityRepository::Items loaded) {
        auto self = std::static_pointer_cast<ServerBasedDataSource>(weak.lock());
        // If the list is gone, the completion is not called either.
        if (!self) return;
        self->merge(std::move(loaded), asked);
        completion(true);
    });
}

void ServerBasedDataSource::merge(std::vector<AudioEntity::Ptr> loaded, std::size_t askedFor) {
    ui::TableChanges changes;
    // Taken before the rows change, as applyRowChanges checks the new count against it.
    const std::size_t oldCount = numberOfItems();
    // A first page has no earlier rows to compare with and takes the extending branch even during
    // a new search.
    if (newSearch_ && items_) {
        // Replacing: the rows become the new list, whatever became of the old one.
        std::vector<AudioEntity::Ptr> next;
        std::unordered_set<AudioEntity::Ptr> listed;
        for (auto& item : loaded) {
            // The second member is true only for an item's first appearance. The insertion happens
            // in either case, so the set covers repeated rows too.
            const bool fresh = listed.insert(item).second;
            if (!appendsRepeatedItems() && !fresh) continue;
            next.push_back(item);
        }
        changes = rowChangesBetween(*items_, next);
        items_ = std::move(next);
        listedItems_ = std::move(listed);
    } else {
        // Extending: the page's items go at the end, those already listed only once. The rows
        // and their set grow in place, so a page costs the same however long the list is.
        if (!items_) items_.emplace();
        for (auto& item : loaded) {
            const bool fresh = listedItems_.insert(item).second;
            if (!appendsRepeatedItems() && !fresh) continue;
            // The row index is read before the item is added: with 20 rows listed, the first new
            // item is row 20 and the next one row 21.
            changes.inserted.push_back({0, static_cast<int>(items_->size())});
            items_->push_back(item);
        }
    }
    // Comes before the table update, which puts the footer view in place.
    configurePageFooterMessage();
    if (!changes.empty()) applyRowChanges(changes, oldCount, loaded.size() == askedFor);
    // Cleared after the replacement, so that the following pages extend the new list.
    newSearch_ = false;
    incrementContentGeneration();
}

// Each row of the old list is matched with the same item in the new one (a repeated item's
// k-th row with its k-th). Unmatched rows go or come; of the matched ones, the longest run
// that kept its order stays, and the others move. Rows the table keeps thus always show the
// item a tap on them plays, even when the server sent the same items in another order.
ui::TableChanges ServerBasedDataSource::rowChangesBetween(const std::vector<AudioEntity::Ptr>& before,
                                                          const std::vector<AudioEntity::Ptr>& after) {
    ui::TableChanges changes;
    std::unordered_map<AudioEntity::Ptr, std::deque<int>> oldRows;
    for (std::size_t i = 0; i < before.size(); ++i) oldRows[before[i]].push_back(static_cast<int>(i));
    // Holds the new row of each old row, or -1 if it disappears. Going from A B C D to C A B E
    // gives 1, 2, 0, -1, with row 3 inserted for E.
    std::vector<int> newRowOf(before.size(), -1);
    for (std::size_t j = 0; j < after.size(); ++j) {
        auto found = oldRows.find(after[j]);
        if (found == oldRows.end() || found->second.empty()) {
            changes.inserted.push_back({0, static_cast<int>(j)});
            continue;
        }
        newRowOf[static_cast<std::size_t>(found->second.front())] = static_cast<int>(j);
        found->second.pop_front();
    }
    // The matched rows in their old order, and the longest run of them whose new rows rise.
    std::vector<int> kept;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (newRowOf[i] < 0)
            changes.removed.push_back({0, static_cast<int>(i)});
        else
            kept.push_back(static_cast<int>(i));
    }
    // tails holds, for each run length, the smallest new row that can end such a run, and tailAt
    // the position in kept where it ends. In the example the rows 1, 2, 0 turn tails into 1, then
    // 1 2, then 0 2. The longest run is 1, 2, so A and B stay and C moves from row 2 to row 0.
    std::vector<int> tails, previous(kept.size(), -1), tailAt;  // patience sorting over kept
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const int row = newRowOf[static_cast<std::size_t>(kept[k])];
        auto at = std::lower_bound(tails.begin(), tails.end(), row);
        const auto length = static_cast<std::size_t>(at - tails.begin());
        // Links to the end of the run that is one shorter, so the whole run can be traced back
        // later.
        if (length > 0) previous[k] = tailAt[length - 1];
        if (at == tails.end()) {
            tails.push_back(row);
            tailAt.push_back(static_cast<int>(k));
        } else {
            *at = row;
            tailAt[length] = static_cast<int>(k);
        }
    }
    std::vector<bool> stays(kept.size(), false);
    // Walks the longest run from its end to its start. With no matched rows it begins at -1 and
    // marks nothing.
    for (int k = tailAt.empty() ? -1 : tailAt.back(); k >= 0; k = previous[static_cast<std::size_t>(k)])
        stays[static_cast<std::size_t>(k)] = true;
    // A move goes from a row of the old list to a row of the new one. Likewise removed rows are
    // counted in the old list and inserted rows in the new.
    for (std::size_t k = 0; k < kept.size(); ++k)
        if (!stays[k])
            changes.moved.push_back({{0, kept[k]}, {0, newRowOf[static_cast<std::size_t>(kept[k])]}});
    return changes;
}

void ServerBasedDataSource::applyRowChanges(const ui::TableChanges& changes, std::size_t oldCount, bool complete) {
    auto table = tableView();
    if (!table) return;
    // The changes must account for the new length, as in 40 + 20 - 0 = 60. Adding before
    // subtracting keeps the unsigned sum from dropping below zero.
    const bool counts = numberOfItems() == oldCount + changes.inserted.size() - changes.removed.size();
    // Single row changes are applied only if the sections agree, each requested id gave an item
    // and the counts add up. Otherwise the whole table is reloaded.
    if (table->numberOfSections() == numberOfSections() && complete && counts) {
        if (table->performChanges(changes)) {
            reloadTableViewData();
            return;
        }
        table->setTableFooterView(tableFooterView());
    } else {
        reloadTableViewData();
    }
}

}  // namespace tonaric
