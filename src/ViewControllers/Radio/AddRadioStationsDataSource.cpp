/*
 * Feeds a table with the directory's stations, grouped into sections that hold row numbers into
 * one station array. performFetch is the hub: for stations it has already indexed it regroups at
 * once, for new ones it starts a worker whose result is swapped in on the main thread. A
 * generation counter discards results that a later fetch has overtaken. didConstruct subscribes to
 * the directory and to the player state, and those changes drive the fetches, the footer and the
 * timed retry. Unavailability hides the rows without dropping them, so they can return without a
 * new fetch.
 */
#include "ViewControllers/Radio/AddRadioStationsDataSource.h"

#include "Categories/RadioStationMetadata.h"
#include "Logging/Log.h"
#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/AlphabeticIndexTitles.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/UrlError.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"
#include "Themes/TNTheme.h"
#include "Themes/ThemeChange.h"

namespace tonaric {

namespace {
std::optional<std::vector<std::string>>& collationOverride() {
    static std::optional<std::vector<std::string>> titles;
    return titles;
}
std::function<void()>& indexingWatcher() {
    static std::function<void()> watcher;
    return watcher;
}
// Called on the main thread, also for the worker, which gets the letters as a copy and so does not
// read the override itself.
std::vector<std::string> collationTitles() {
    return collationOverride() ? *collationOverride() : platform::alphabeticIndexTitles();
}
}  // namespace

void AddRadioStationsDataSource::setCollationTitlesForTesting(std::optional<std::vector<std::string>> titles) {
    collationOverride() = std::move(titles);
}

void AddRadioStationsDataSource::setIndexingWatcherForTesting(std::function<void()> watcher) {
    indexingWatcher() = std::move(watcher);
}

std::shared_ptr<AddRadioStationsDataSource> AddRadioStationsDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                                   const MediaFilterState& filter) {
    return create<AddRadioStationsDataSource>(std::move(tableView), std::move(delegate), filter);
}

// Clearing bare_ is what connects the list to the directory. A default-constructed one keeps it
// true, and didConstruct then stops before subscribing to anything.
AddRadioStationsDataSource::AddRadioStationsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter)
    : BrowseViewControllerDataSource(std::move(tableView), std::move(delegate), filter), bare_(false) {
    setSupportsSearch(true);
    setAudioEntityTypeForSubTypeDeterminesFilterImage(true);
}

// The delayed retry is registered under this object's address, so it has to be withdrawn before
// the address can belong to something else.
AddRadioStationsDataSource::~AddRadioStationsDataSource() { platform::cancelPreviousPerformRequests(this); }

// The subscriptions are made here and not in the constructor because shared_from_this needs a
// shared_ptr that already owns the object.
void AddRadioStationsDataSource::didConstruct() {
    BrowseViewControllerDataSource::didConstruct();
    if (bare_) return;
    const auto initial = initialSubType();
    setInitialDataSourceSubType(initial == 0 ? kSubTypeAlphabetical : initial);
    // The callbacks hold the list weakly: a strong capture would let a subscription, whose token
    // the list itself stores, keep the list alive.
    std::weak_ptr<AddRadioStationsDataSource> weak = std::static_pointer_cast<AddRadioStationsDataSource>(shared_from_this());
    if (auto directory = DataSourceEnvironment::radioStationDirectory()) {
        directory->load();
        // The directory may publish from its own thread: the rows change on the main one.
        directoryToken_ = directory->observe("stations", [weak](const platform::ObservedChange&) {
            platform::RunLoop::main().post([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->performFetch();
                self->reloadTableViewData();
            });
        });
        // The footer says the directory is on its way, or why it did not come.
        loadingToken_ = directory->observe("loading", [weak](const platform::ObservedChange&) {
            platform::RunLoop::main().post([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->reloadTableViewData();
                // Runs at both ends of a load. While the directory is loading it only withdraws
                // the pending retry; once a load has ended in an error it sets up the next one.
                self->scheduleDirectoryRetry();
            });
        });
        // Opened while the directory waits out a pause after failed fetches.
        scheduleDirectoryRetry();
    }
    auto state = DataSourceEnvironment::application();
    // The state is read once before observing, so the list starts out right even if the player
    // does not change afterwards.
    setIsAvailableForCurrentAudioPlayer(RadioAvailability::availableForCurrentAudioPlayer(state));
    availability_.observe(state, [weak] {
        if (auto self = weak.lock()) self->reloadForCurrentAudioPlayer();
    });
}

std::string AddRadioStationsDataSource::titleForSubType(std::uint64_t subType) const {
    if (subType == kSubTypeAlphabetical) return "All Radio Stations";
    if (subType == kSubTypeByCountry) return "Radio Stations by Country";
    return "";
}

std::optional<std::string> AddRadioStationsDataSource::title() const { return titleForSubType(activeSubType()); }

// Returns true on each path and leaves the error untouched: a directory failure is reported
// through the footer instead. Without a directory the stations are an empty value, handled like an
// empty directory.
bool AddRadioStationsDataSource::performFetch(platform::Error*) {
    auto directory = DataSourceEnvironment::radioStationDirectory();
    platform::Value stations = directory ? directory->stations() : platform::Value();
    if (!index_ || index_->stations.getArray() != stations.getArray()) {
        // Already on its way: the sections come for the sub type and search of that moment.
        if (indexing_ && indexing_->getArray() == stations.getArray()) return true;
        if (stations.empty()) {
            // Moving the generation on invalidates a worker still running. If it started as
            // generation 3 and the counter is now 4, its result is dropped and cannot bring rows
            // back into the emptied list.
            ++indexGeneration_;
            indexing_.reset();
            index_ = makeRadioDirectoryIndex(std::move(stations));
            sections_ = {};
            stations_ = index_->stations;
            return true;
        }
        // New stations: their keys and sections are made on a worker; the rows shown stay
        // until the finished sections replace them.
        std::vector<std::string> countries;
        // The country names are copied out here, so the worker needs no access to the directory.
        if (auto set = directory ? directory->countries() : nullptr)
            for (const auto& [country, count] : set->counts()) countries.push_back(country);
        indexInBackground(std::move(stations), std::move(countries));
        return true;
    }
    // The quick path for a search or a change of sub type: the keys in index_ are reused and only
    // the grouping is done again. Any other sub type leaves the sections as they are.
    if (activeSubType() == kSubTypeAlphabetical || activeSubType() == kSubTypeByCountry) {
        sections_ = radioSectionsFor(*index_, activeSubType(), searchString(), collationTitles());
        stations_ = index_->stations;
    }
    return true;
}

// Static, with everything it needs passed in, because it runs on the worker as well as on the main
// thread and must not read members there.
RadioDirectorySections AddRadioStationsDataSource::radioSectionsFor(const RadioDirectoryIndex& index, std::uint64_t subType,
                                                                    const std::optional<std::string>& search,
                                                                    const std::vector<std::string>& collation) {
    if (subType == kSubTypeByCountry) {
        auto sections = computeRadioSections(index, RadioGrouping::ByCountry, index.countryTitles, search);
        auto letters = collation;
        // Only the local copy loses "#": the letters A, B, # become A, B for the side index of
        // countries, while the caller's collation keeps all three for the grouping by name.
        std::erase(letters, std::string("#"));
        setupRadioAlphaIndex(sections, letters);
        return sections;
    }
    return computeRadioSections(index, RadioGrouping::ByNameInitial, radioAlphaSectionTitles(collation), search);
}

void AddRadioStationsDataSource::indexInBackground(platform::Value stations, std::vector<std::string> countries) {
    // Each pass takes a new number, so when two overlap only the later one can deliver.
    const auto generation = ++indexGeneration_;
    // Remembered so that performFetch, called again for the same stations while the worker runs,
    // returns without starting a second pass.
    indexing_ = stations;
    // The sub type and search are captured as they are now. They are compared with the current
    // ones when the worker is done, since the user may change either in the meantime.
    const auto subType = activeSubType();
    const auto search = searchString();
    auto collation = collationTitles();
    auto watcher = indexingWatcher();
    std::weak_ptr<AddRadioStationsDataSource> weak = std::static_pointer_cast<AddRadioStationsDataSource>(shared_from_this());
    platform::DispatchQueue::global(platform::QualityOfService::UserInitiated)
        .async([weak, generation, subType, search, collation = std::move(collation), stations = std::move(stations),
                countries = std::move(countries), watcher = std::move(watcher)]() mutable {
            if (watcher) watcher();
            auto index = makeRadioDirectoryIndex(std::move(stations), std::move(countries));
            auto sections = std::make_shared<RadioDirectorySections>(radioSectionsFor(*index, subType, search, collation));
            platform::RunLoop::main().post([weak, generation, subType, search, index = std::move(index),
                                            sections = std::move(sections)]() mutable {
                // The list is locked only here, on the main thread. The worker itself holds just a
                // weak pointer, so it cannot become the last owner and destroy the list on its own
                // thread.
                auto self = weak.lock();
                if (!self || generation != self->indexGeneration_) {
                    // Freeing a directory's worth of keys takes long: not on the main thread.
                    platform::DispatchQueue::global(platform::QualityOfService::Background)
                        .async([index = std::move(index), sections = std::move(sections)]() mutable {
                            index.reset();
                            sections.reset();
                        });
                    return;
                }
                // The marker is cleared and the new index put in place before anything below calls
                // performFetch, which would otherwise compare against the old index and take the
                // pass for unfinished.
                self->indexing_.reset();
                auto old = std::exchange(self->index_, std::move(index));
                // The finished sections fit only the sub type and search they were made for. If
                // "jazz" was typed while the worker grouped without a search, the sections are
                // discarded and performFetch regroups from the new index. Should the directory
                // hold newer stations by then, performFetch starts another pass instead.
                if (subType == self->activeSubType() && search == self->searchString()) {
                    self->sections_ = std::move(*sections);
                    // Changed together with sections_, because the row numbers in the sections are
                    // valid only for the station array they were made from.
                    self->stations_ = self->index_->stations;
                } else {
                    self->performFetch();
                }
                self->reloadTableViewData();
                // The replaced index is moved into the background task so that its keys, too, are
                // freed away from the main thread. There is none after the first pass.
                if (old)
                    platform::DispatchQueue::global(platform::QualityOfService::Background).async([old = std::move(old)]() mutable {
                        old.reset();
                    });
            });
        });
}

// The arguments are ignored because performFetch reads the active sub type itself. If a worker is
// still busy with the current stations, the reload shows the old rows until its completion
// regroups them.
void AddRadioStationsDataSource::switchToDataSourceSubType(std::uint64_t, std::uint64_t) {
    performFetch();
    reloadTableViewData();
}

// Gives no sections while unavailable but keeps sections_, so a reload is enough to bring the rows
// back.
int AddRadioStationsDataSource::numberOfSections() const {
    return available_ ? static_cast<int>(sections_.sectionIndex.size()) : 0;
}

std::optional<std::string> AddRadioStationsDataSource::titleForHeaderInSection(int section) const {
    if (section < 0 || static_cast<std::size_t>(section) >= sections_.sectionIndex.size()) return std::nullopt;
    return sections_.sectionIndex[static_cast<std::size_t>(section)];
}

int AddRadioStationsDataSource::numberOfRowsInSection(int section) const {
    if (section < 0 || static_cast<std::size_t>(section) >= sections_.stations.size()) return 0;
    return static_cast<int>(sections_.stations[static_cast<std::size_t>(section)].size());
}

// Two steps lead to a station: the section's list gives a number, and that number picks the entry
// in stations_. If row 5 of section 2 holds 812, the station is stations_[812]. A path out of
// range does not fail but gives metadata built from an empty value.
BrowseObject AddRadioStationsDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    platform::Value station;
    if (indexPath.section >= 0 && static_cast<std::size_t>(indexPath.section) < sections_.stations.size()) {
        const auto& rows = sections_.stations[static_cast<std::size_t>(indexPath.section)];
        if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < rows.size())
            station = stations_[rows[static_cast<std::size_t>(indexPath.row)]];
    }
    return std::make_shared<RadioStationMetadata>(RadioStationMetadata::newRadioStationMetadataWithDict(station));
}

// Without separate index titles the section titles themselves serve as the side index.
std::vector<std::string> AddRadioStationsDataSource::sectionIndexTitles() const {
    return sections_.indexTitles.empty() ? sections_.sectionIndex : sections_.indexTitles;
}

// Translates a touched index title to a section where the two lists differ: if the third entry of
// the jump table is 5, touching the third title scrolls to section 5. Without a table, or outside
// it, the position is taken as the section number.
int AddRadioStationsDataSource::sectionForSectionIndexTitle(const std::string&, int index) const {
    const auto& jumps = sections_.indexToSectionIndex;
    if (jumps && index >= 0 && static_cast<std::size_t>(index) < jumps->size()) return (*jumps)[static_cast<std::size_t>(index)];
    return index;
}

// Counts the whole directory, not the matches of the current search, since stations_ is not
// filtered.
std::size_t AddRadioStationsDataSource::numberOfItems() const { return available_ ? stations_.size() : 0; }

// The order of the tests decides what is shown. Unavailability comes before everything else,
// stations mean no footer, and loading is tested before the error so that a new attempt shows the
// spinner even if the last failure is still set.
std::shared_ptr<platform::ui::View> AddRadioStationsDataSource::tableFooterView() const {
    if (!available_) return tableFooterViewWithMessage(std::string(kOnlyOnDeviceMessage));
    auto directory = bare_ ? nullptr : DataSourceEnvironment::radioStationDirectory();
    if (!directory || !directory->stations().empty()) return nullptr;
    if (directory->isLoading()) return loadingFooterView();
    if (auto error = directory->error()) return failureFooterView(*error);
    return nullptr;
}

void AddRadioStationsDataSource::scheduleDirectoryRetry() {
    // Withdrawn before the tests, so a retry that is no longer wanted, because stations came or a
    // load has begun, is gone as well. Otherwise repeated calls would also pile up several loads.
    platform::cancelPreviousPerformRequests(this, "retryDirectory");
    auto directory = bare_ ? nullptr : DataSourceEnvironment::radioStationDirectory();
    if (!directory || directory->isLoading() || !directory->error() || !directory->stations().empty()) return;
    auto wait = directory->timeUntilNextFetch();
    if (!wait) return;
    std::weak_ptr<RadioBrowserRepository> weakDirectory = directory;
    // The block touches only the directory, held weakly. The load it starts changes "loading",
    // whose observer calls this method again, and so the retries continue for as long as loads
    // fail.
    platform::performAfterDelay(platform::RunLoop::main(), this, "retryDirectory", *wait, [weakDirectory] {
        if (auto d = weakDirectory.lock()) d->load();
    });
}

// Picks the sentence by error domain first and by code only for connection errors. Codes that call
// for the same explanation share one, and an unlisted code or domain falls back to the error's own
// description, so the reason is not left blank.
std::string AddRadioStationsDataSource::directoryFailureText(const platform::Error& error) {
    namespace urlerror = platform::net::urlerror;
    std::string why;
    if (error.domain == platform::net::kUrlErrorDomain) {
        switch (error.code) {
            case urlerror::kNotConnectedToInternet: why = "There is no internet connection."; break;
            case urlerror::kCannotFindHost: why = "The directory's address could not be found."; break;
            case urlerror::kCannotConnectToHost:
            case urlerror::kTimedOut:
            case urlerror::kNetworkConnectionLost: why = "The directory does not answer."; break;
            case urlerror::kSecureConnectionFailed:
            case urlerror::kServerCertificateHasBadDate:
            case urlerror::kServerCertificateUntrusted:
            case urlerror::kServerCertificateHasUnknownRoot: why = "The directory's certificate is not trusted."; break;
            default: why = "The connection failed (" + error.description() + ")."; break;
        }
    } else if (error.is(RadioBrowserRepository::kErrorDomain, RadioBrowserRepository::kNotAStationListError) ||
               error.domain == platform::kJsonErrorDomain || error.domain == platform::net::kResponseDecodingErrorDomain) {
        // An answer came, but no list: an error page, a sign-in page of the network.
        why = "The directory sent no list of stations.";
    } else {
        why = "It failed with " + error.description() + ".";
    }
    return "The radio directory could not be loaded.\n\n" + why +
           "\n\nIt is tried again now and then while this list is open.";
}

std::shared_ptr<platform::ui::View> AddRadioStationsDataSource::failureFooterView(const platform::Error& error) const {
    auto footer = tableFooterViewWithMessage(directoryFailureText(error));
    if (!footer) return nullptr;
    auto button = platform::ui::Button::make(platform::ui::ButtonType::System);
    button->setTitle(std::string(kRetryButtonTitle));
    button->setAccessibilityIdentifier("radioDirectoryRetry");
    // In the tint of the theme in force, now and after a change.
    onThemeChange<platform::ui::Button>(*button, [](platform::ui::Button& b, const TNThemePtr& theme, TNThemeChangeType) {
        if (!theme) return;
        b.setTintColor(theme->tintColor());
        b.setTitleColor(theme->tintColor(), platform::ui::kControlStateNormal);
    });
    // The action holds the list weakly, because the button sits in a footer that the table may
    // keep longer than the list.
    std::weak_ptr<const AddRadioStationsDataSource> weak =
        std::static_pointer_cast<const AddRadioStationsDataSource>(shared_from_this());
    button->addAction(platform::ui::kControlEventTouchUpInside, [weak](platform::ui::Control&, unsigned) {
        auto self = weak.lock();
        auto directory = self && !self->bare_ ? DataSourceEnvironment::radioStationDirectory() : nullptr;
        if (directory) directory->retry();
    });
    // The words keep to the middle of the footer as it grows: it grows by twice the button's
    // room, which puts the button under them.
    const double width = 160, height = 44, gap = 8;
    // The frame before growing; the placement below uses its width and, if there is no label, its
    // height. A footer 100 high becomes 204, as 2 * (44 + 8) is added.
    auto f = footer->frame();
    footer->setFrame({f.x(), f.y(), f.width(), f.height() + 2 * (height + gap)});
    // The label's bottom edge after it moves down by half of the growth, 52. A bottom read as 70
    // becomes 122, so the button spans 130 to 174 and fits in the 204 high footer. In a footer 320
    // wide it starts at 80.
    const double labelBottom = [&] {
        auto label = std::static_pointer_cast<TNTableViewInfoHeaderFooterView>(footer)->msgLabel();
        return label ? label->frame().maxY() + height + gap : f.height();
    }();
    button->setFrame({(f.width() - width) / 2, labelBottom + gap, width, height});
    button->setAutoresizingMask(platform::ui::kFlexibleLeftMargin | platform::ui::kFlexibleRightMargin);
    footer->addSubview(button);
    return footer;
}

std::shared_ptr<platform::ui::View> AddRadioStationsDataSource::loadingFooterView() const {
    auto footer = tableFooterViewWithMessage(std::string(kLoadingMessage));
    if (!footer) return nullptr;
    auto spinner = std::make_shared<platform::ui::ActivityIndicatorView>();
    spinner->setAccessibilityIdentifier("radioDirectoryLoading");
    if (auto theme = TNTheme::activeTheme()) theme->applyThemeToActivityIndicator(*spinner);
    spinner->startAnimating();
    // The spinner above the words (which keep to the middle of the footer as it grows).
    const double side = 37, gap = 12;
    auto f = footer->frame();
    // In a footer 320 wide the spinner starts at 141.5 and spans 12 to 49 from the top. The
    // flexible side margins keep it centred when the width changes.
    spinner->setFrame({(f.width() - side) / 2, gap, side, side});
    spinner->setAutoresizingMask(platform::ui::kFlexibleLeftMargin | platform::ui::kFlexibleRightMargin);
    footer->addSubview(spinner);
    footer->setFrame({f.x(), f.y(), f.width(), f.height() + side + gap});
    return footer;
}

void AddRadioStationsDataSource::setIsAvailableForCurrentAudioPlayer(bool available) {
    // An unchanged state leaves the footer message alone. On a change, nullopt takes the message
    // away again once the radio is available.
    if (available == available_) return;
    available_ = available;
    setNoDataTableFooterMessage(available ? std::nullopt : std::optional<std::string>(kOnlyOnDeviceMessage));
}

void AddRadioStationsDataSource::reloadForCurrentAudioPlayer() {
    // The flag is set before the reload because numberOfSections reads it while the table asks for
    // its rows. The footer is then set explicitly, since it too depends on the flag: the message
    // about the player gives way to the directory's spinner, failure text or no footer.
    setIsAvailableForCurrentAudioPlayer(RadioAvailability::availableForCurrentAudioPlayer(DataSourceEnvironment::application()));
    TN_LOG("dbg", kLogInfo, "isAvailableForCurrentAudioPlayer = %d", available_ ? 1 : 0);
    reloadTableViewData();
    if (auto table = tableView()) table->setTableFooterView(tableFooterView());
}

}  // namespace tonaric
