// The delayed search of the list data sources: the wait by the text's length, the timer that
// each change replaces, and the search itself.
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

#include "Categories/RandomSequence.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

double BrowseViewControllerDataSource::searchDelay(std::size_t characters) {
    static constexpr double kDelays[] = {1.0, 0.5, 0.4, 0.3, 0.2};
    return characters < std::size(kDelays) ? kDelays[characters] : 0.0;
}

bool BrowseViewControllerDataSource::hasPendingSearch() const { return searchTimer_ && searchTimer_->isValid(); }

void BrowseViewControllerDataSource::setSearchString(const std::optional<std::string>& text) {
    const std::string next = text.value_or("");
    // A current text that is absent never equals anything, not even another absent text.
    if (searchString_ && *searchString_ == next) return;
    const bool currentNonEmpty = searchString_ && !searchString_->empty();
    const bool due = currentNonEmpty || !next.empty();
    searchHint_ = (searchString_ && next.starts_with(*searchString_) && didSearch_) ? 1 : 0;
    searchString_ = text;
    if (!due) return;
    const double delay = searchDelay(utf16Length(next));
    if (delay <= 0) {
        doTheSearch();
        return;
    }
    searchHint_ = 0;
    if (searchTimer_) searchTimer_->invalidate();
    // The pending search keeps the data source alive until it runs or is replaced.
    auto self = sharedDataSource();
    searchTimer_ = platform::Timer::scheduled(platform::seconds(delay), false, [self](platform::Timer&) { self->doTheSearch(); });
}

void BrowseViewControllerDataSource::doTheSearch() {
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    didSearch_ = true;
    if (searchTimer_) {
        searchTimer_->invalidate();
        searchTimer_.reset();
    }
    reinitFetch();
    if (performFetch(nullptr)) {
        if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
        reloadTableViewData();
    }
}

}  // namespace tonaric
