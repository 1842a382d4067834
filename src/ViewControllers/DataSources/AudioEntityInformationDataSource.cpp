/*
 * Works out which roles one library item fills (artist, album, track and so on), which segments
 * those roles allow, and which inner list serves the chosen segment. configureForAudioEntity sets
 * roles and segments, configureForPresentedInfoType builds the inner list, and performFetch fills
 * it. The presented entity changes with the segment, so title, duration and child count follow
 * what is on show. A new selection in the control arrives through an observer at
 * infoTypeSelectionChanged, which swaps the list, fetches and reloads the table. The last function
 * registers two page classes so they can be created by class name.
 */
#include "ViewControllers/DataSources/AudioEntityInformationDataSource.h"

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "ViewControllers/DataSources/CurrentTrackInfoDataSource.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/InformationSegmentSlots.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// The shared tweaks are asked only when there is no application state. If the chosen source yields
// no tweaks, the mode counts as off.
bool developerInfoMode() {
    auto state = DataSourceEnvironment::application();
    auto tweaks = state ? state->tweaks() : UITweaks::sharedTweaks();
    return tweaks && tweaks->developerInfoMode();
}

// The fold runs left to right and keeps the first role that is not null, so the argument order is
// the priority: with a null track, an album and an artist, the album comes back. If every role is
// null the result is null.
template <class... Roles>
AudioEntity::Ptr firstPresent(const Roles&... roles) {
    AudioEntity::Ptr found;
    ((found = found ? found : roles), ...);
    return found;
}
}  // namespace

std::shared_ptr<AudioEntityInformationDataSource> AudioEntityInformationDataSource::dataSourceForAudioEntity(
    const AudioEntity::Ptr& entity, const Controller& artistInfoController, const Controller& albumInfoController,
    TableViewRef tableView, DelegateRef delegate) {
    return create<AudioEntityInformationDataSource>(entity, artistInfoController, albumInfoController, std::move(tableView),
                                                    std::move(delegate));
}

// The info controllers are kept as weak pointers, so the page does not keep them alive; once one
// is gone, the inner list is built with a null controller. tableView is copied to the base rather
// than moved because the body still locks it.
AudioEntityInformationDataSource::AudioEntityInformationDataSource(const AudioEntity::Ptr& entity,
                                                                   const Controller& artistInfoController,
                                                                   const Controller& albumInfoController,
                                                                   TableViewRef tableView, DelegateRef delegate)
    : BrowseViewControllerDataSource(tableView, std::move(delegate), MediaFilterState()),
      artistInfoController_(artistInfoController),
      albumInfoController_(albumInfoController) {
    setNavigationTitle("About");
    // Uses the same identifier viewForHeaderInSection dequeues with. If the table is already gone
    // this is skipped, and that method then creates the header itself.
    if (auto table = tableView.lock())
        table->registerHeaderFooter(kHeaderReuseIdentifier, [](const std::string& id) {
            return std::make_shared<ui::TableViewHeaderFooterView>(id);
        });
    // Passing true also picks the first segment and so builds its inner list. No control exists
    // yet at this point, which is why rebuildSegments returns early during construction.
    configureForAudioEntity(entity, true);
}

// ---- roles and segments

void AudioEntityInformationDataSource::configureForAudioEntity(const AudioEntity::Ptr& entity, bool initInfoType) {
    setPresentedEntity(entity);
    const auto type = entity ? entity->type() : AudioEntityTypeNone;
    // An item is its own artist or album when it has that type; otherwise the role comes from its
    // parents and may be null. Every role is assigned on each call, so nothing of the previous
    // item survives a re-target.
    artist_ = type == AudioEntityTypeArtist ? entity : entity ? entity->parentArtist() : nullptr;
    album_ = type == AudioEntityTypeAlbum ? entity : entity ? entity->parentAlbum() : nullptr;
    // A podcast episode fills the track role as well as its own, which gives it the track's place
    // in the segment order and lets the Info segment show it.
    track_ = type == AudioEntityTypeTrack || type == AudioEntityTypePodcastEpisode ? entity : nullptr;
    podcastEpisode_ = type == AudioEntityTypePodcastEpisode ? entity : nullptr;
    podcast_ = type == AudioEntityTypePodcast ? entity : nullptr;
    generic_ = type == AudioEntityTypePlaylist || type == AudioEntityTypeFolder ? entity : nullptr;
    radioStation_ = type == AudioEntityTypeRadioStation ? entity : nullptr;

    // The order of the pushes is the order of the segments. A track with an artist and an album
    // gets Artist, Album, Lyrics, Info; a playlist whose parents are null gets Info alone.
    const bool developer = developerInfoMode();
    std::vector<std::uint64_t> mapping;
    if (artistEntity()) mapping.push_back(InfoTypeArtist);
    if (albumEntity()) mapping.push_back(InfoTypeAlbum);
    if (trackEntity()) {
        mapping.push_back(type == AudioEntityTypePodcastEpisode ? InfoTypeDescription : InfoTypeLyrics);
        // Developer mode adds Info for every item further down, so it is left out here to keep a
        // track from getting the segment twice.
        if (!developer) mapping.push_back(InfoTypeInfo);
    }
    if (podcastEntity() || radioStationEntity()) mapping.push_back(InfoTypeDescription);
    if (developer || genericEntity()) mapping.push_back(InfoTypeInfo);
    const auto previous = indexToInfoTypeMapping_;
    indexToInfoTypeMapping_ = finalizeInfoTypeMapping(mapping);
    // The control is touched only when the list of types differs. Moving between two tracks that
    // both give Artist, Album, Lyrics, Info leaves it as it is.
    if (previous != indexToInfoTypeMapping_) rebuildSegments();

    setShouldAllowHeaderUserInteractions(false);
    setShouldShowHeader(true);
    // With false the chosen segment stays, so a page that follows the player does not jump back to
    // Lyrics at each new track. The inner list still belongs to the old item until the caller runs
    // configureForPresentedInfoType.
    if (!initInfoType) return;
    switch (type) {
        case AudioEntityTypeArtist: setPresentedInfoType(InfoTypeArtist); break;
        case AudioEntityTypeAlbum: setPresentedInfoType(InfoTypeAlbum); break;
        case AudioEntityTypeTrack: setPresentedInfoType(InfoTypeLyrics); break;
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist: setPresentedInfoType(InfoTypeInfo); break;
        case AudioEntityTypePodcast:
        case AudioEntityTypePodcastEpisode:
        case AudioEntityTypeRadioStation: setPresentedInfoType(InfoTypeDescription); break;
        // Other types, including the none type of a null item, leave the presented segment
        // unchanged.
        default: break;
    }
}

// A control built for another segment list would show titles that no longer match what its
// segments show: it takes the new titles and selection (without reporting a change).
void AudioEntityInformationDataSource::rebuildSegments() {
    auto control = segmentedControl_.lock();
    if (!control) return;
    // The observer is dropped before the segments are removed. Otherwise the selection changes
    // made here could be taken for a choice by the user and start a switch and a fetch.
    auto observation = std::move(selectionObservation_);
    observation.reset();
    control->removeAllSegments();
    const auto names = namesForInfoTypesAvailable();
    for (std::size_t i = 0; i < names.size(); ++i) control->insertSegment(names[i], static_cast<int>(i));
    control->setSelectedSegmentIndex(segmentIndexForInfoType(presentedInfoType_));
    // The callback holds the page weakly, since the page owns the observation and a strong pointer
    // would form a cycle that keeps it alive.
    std::weak_ptr<AudioEntityInformationDataSource> weak =
        std::static_pointer_cast<AudioEntityInformationDataSource>(sharedDataSource());
    selectionObservation_ = control->observe("selectedSegmentIndex", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->infoTypeSelectionChanged();
    });
}

// Choosing the type already shown does nothing, not even for a new item. A caller that re-targets
// the page and keeps the segment must call configureForPresentedInfoType itself.
void AudioEntityInformationDataSource::setPresentedInfoType(std::uint64_t type) {
    if (type == presentedInfoType_) return;
    presentedInfoType_ = type;
    configureForPresentedInfoType();
}

void AudioEntityInformationDataSource::configureForPresentedInfoType() {
    const auto capabilities = DataSourceEnvironment::capabilities();
    const auto& lists = InformationSegmentLists::current();
    // The outgoing list is cut off from the list screen first, so anything it still reports after
    // being replaced does not reach the screen as if it came from the current segment.
    if (internalDataSource_) internalDataSource_->setDelegate({});
    const auto table = tableView();
    const DelegateRef delegate = this->delegate();
    BrowseViewControllerDataSource::Ptr inner;
    bool made = true;
    switch (presentedInfoType_) {
        case InfoTypeLyrics:
            // Each case moves the presented entity to the role the segment describes. On a track's
            // page, choosing Album makes title() return the album's name.
            setPresentedEntity(trackEntity());
            inner = lists.lyrics(presentedEntity(), table, delegate);
            break;
        case InfoTypeAlbum:
            setPresentedEntity(albumEntity());
            // Unknown capabilities count as supported. The else branch is therefore reached only
            // with a capabilities object, which it needs to name the server requirement in the
            // message list.
            if (!capabilities || capabilities->albumInfo())
                inner = lists.albumInfo(presentedEntity(), albumInfoController_.lock(), table, delegate, mediaFilterState());
            else
                inner = lists.capabilityMissing(capabilities->albumInfoServerRequirement(), capabilities->serverId(), table, delegate);
            break;
        case InfoTypeArtist:
            setPresentedEntity(artistEntity());
            if (!capabilities || capabilities->artistInfo())
                inner = lists.artistInfo(presentedEntity(), artistInfoController_.lock(), table, delegate);
            else
                inner = lists.capabilityMissing(capabilities->artistInfoServerRequirement(), capabilities->serverId(), table, delegate);
            break;
        case InfoTypeInfo:
            // The most specific role wins: a track's page shows the track's details here, not
            // those of its album or artist.
            setPresentedEntity(firstPresent(track_, album_, artist_, podcast_, generic_, radioStation_));
            inner = lists.mediaInfo(presentedEntity(), table, delegate, mediaFilterState());
            break;
        case InfoTypeDescription:
            setPresentedEntity(firstPresent(podcast_, podcastEpisode_, radioStation_));
            inner = lists.description(presentedEntity(), table, delegate);
            break;
        default:
            made = false;
            break;
    }
    // A handled type replaces the inner list even when the factory returned null, and the page
    // then shows no rows. An unhandled type keeps the previous list object.
    if (made) internalDataSource_ = inner;
    if (internalDataSource_) {
        // A new list does not know the page's offline state, so it is passed on before any fetch,
        // and the page takes over the list's footer message.
        internalDataSource_->setOfflineMode(offlineMode());
        setTableFooterMessage(internalDataSource_->tableFooterMessage());
    }
}

// The artist segment asks for the artist's image; every other segment asks for the album's.
// Without that role, or with a delegate that does not implement the request, nothing is asked.
void AudioEntityInformationDataSource::askForHeaderImage() {
    auto d = delegate();
    if (!d || !d->implementsRequestsHeaderImageShowing()) return;
    auto role = presentedInfoType_ == InfoTypeArtist ? artistEntity() : albumEntity();
    if (role) d->dataSourceRequestsHeaderImageShowing(*this, HeaderImageObject{role});
}

void AudioEntityInformationDataSource::infoTypeSelectionChanged() {
    auto control = segmentedControl_.lock();
    if (!control) return;
    const int index = control->selectedSegmentIndex();
    // An index outside the segments, such as a negative one for no selection, is ignored and the
    // current list stays.
    if (index < 0 || index >= control->numberOfSegments()) return;
    const auto type = infoTypeForIndex(index);
    // Selecting the current segment again must not cause another fetch and reload.
    if (type == presentedInfoType_) return;
    setPresentedInfoType(type);
    askForHeaderImage();
    // The list screen is told about the new inner list before the fetch, and the table is reloaded
    // last so that it reads the fetched rows.
    if (auto d = delegate(); d && internalDataSource_) d->dataSourceWasActivated(*internalDataSource_);
    performFetch();
    reloadTableViewData();
}

// Refreshes the page around the current inner list without building a new one, so after a
// re-target configureForPresentedInfoType has to run first.
void AudioEntityInformationDataSource::reloadInfo() {
    askForHeaderImage();
    if (auto d = delegate(); d && d->implementsRequestsLayoutInvalidation()) d->dataSourceRequestsLayoutInvalidation(*this);
    performFetch();
    reloadTableViewData();
}

// Yields one name per mapped type, in mapping order, so that a segment's index can be used as an
// index into the mapping. A type added to the mapping needs a case here, or later segments would
// shift against their types.
std::vector<std::string> AudioEntityInformationDataSource::namesForInfoTypesAvailable() const {
    std::vector<std::string> names;
    for (auto type : indexToInfoTypeMapping_) {
        switch (type) {
            case InfoTypeLyrics: names.push_back("Lyrics"); break;
            case InfoTypeAlbum: {
                auto album = albumEntity();
                names.push_back(album && album->isAudioBook() ? "Book" : album && album->isPodcast() ? "Podcast" : "Album");
                break;
            }
            case InfoTypeArtist: names.push_back("Artist"); break;
            case InfoTypeInfo: names.push_back("Info"); break;
            case InfoTypeDescription: names.push_back("Description"); break;
            default: break;
        }
    }
    return names;
}

int AudioEntityInformationDataSource::segmentIndexForInfoType(std::uint64_t type) const {
    for (std::size_t i = 0; i < indexToInfoTypeMapping_.size(); ++i)
        if (indexToInfoTypeMapping_[i] == type) return static_cast<int>(i);
    // A type that has no segment selects the first one.
    return 0;
}

std::uint64_t AudioEntityInformationDataSource::infoTypeForIndex(std::int64_t index) const {
    // A negative index wraps to a huge unsigned value, so the single comparison rejects both ends:
    // -1 fails it just as 4 does with four segments. Both give InfoTypeNone.
    const auto unsignedIndex = static_cast<std::uint64_t>(index);
    return unsignedIndex < indexToInfoTypeMapping_.size() ? indexToInfoTypeMapping_[unsignedIndex] : InfoTypeNone;
}

// ---- what the page answers itself

std::optional<std::string> AudioEntityInformationDataSource::title() const {
    auto entity = presentedEntity();
    return entity ? std::optional<std::string>(entity->nameValue()) : std::nullopt;
}
std::uint64_t AudioEntityInformationDataSource::duration() const {
    auto entity = presentedEntity();
    // Clamped at zero before the cast, because a negative duration would otherwise turn into an
    // enormous unsigned one. The child count below is treated the same way.
    return entity ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, entity->durationValue())) : 0;
}
std::size_t AudioEntityInformationDataSource::childCount() const {
    auto entity = presentedEntity();
    return entity ? static_cast<std::size_t>(std::max<std::int64_t>(0, entity->childCountValue())) : 0;
}
std::int32_t AudioEntityInformationDataSource::presentedEntityType() const {
    auto entity = presentedEntity();
    return entity ? entity->entityTypeValue() : 0;
}

double AudioEntityInformationDataSource::heightForHeaderInSection(int) const {
    // With one segment or none there is nothing to choose, so the header takes no space.
    return indexToInfoTypeMapping_.size() < 2 ? 0 : kHeaderHeight;
}

std::shared_ptr<ui::View> AudioEntityInformationDataSource::viewForHeaderInSection(int) {
    // The header is built once and then reused, since the table may ask for it repeatedly. Later
    // segment changes go through rebuildSegments instead.
    if (indexToInfoTypeMapping_.size() >= 2 && !headerView_) {
        auto table = tableView();
        std::shared_ptr<ui::View> header = table ? table->dequeueReusableHeaderFooterView(kHeaderReuseIdentifier) : nullptr;
        if (!header) header = std::make_shared<ui::TableViewHeaderFooterView>(kHeaderReuseIdentifier);
        const double width = table ? table->bounds().width() : 320;
        header->setFrame({0, 0, width, kHeaderHeight});
        auto control = std::make_shared<ui::SegmentedControl>(namesForInfoTypesAvailable());
        control->setAccessibilityIdentifier("InfoTypeSegmentedControl");
        // The control keeps its natural width up to the table's width less 32, which leaves at
        // least 16 on each side. In a table 320 wide it is at most 288 wide and centred at 160,
        // 20.
        const auto fitting = control->sizeThatFits({width - 32, kHeaderHeight});
        control->setFrame({0, 0, std::min(fitting.width, width - 32), fitting.height});
        control->setCenter({width / 2, kHeaderHeight / 2});
        // Centred still when the header widens or narrows with the phone turned.
        control->setAutoresizingMask(ui::kFlexibleLeftMargin | ui::kFlexibleRightMargin);
        control->setSelectedSegmentIndex(segmentIndexForInfoType(presentedInfoType_));
        // In the header's content view: the theme's background view of the header would cover
        // the control and take its taps.
        auto headerFooter = std::dynamic_pointer_cast<ui::TableViewHeaderFooterView>(header);
        auto content = headerFooter ? headerFooter->contentView() : nullptr;
        (content ? content : header)->addSubview(control);
        headerView_ = header;
        // Kept as a weak pointer: the view it was added to owns the control, and methods that use
        // it return early once it is gone.
        segmentedControl_ = control;
        // Observed after the initial selection, which is not a change of segment.
        std::weak_ptr<AudioEntityInformationDataSource> weak =
            std::static_pointer_cast<AudioEntityInformationDataSource>(sharedDataSource());
        selectionObservation_ = control->observe("selectedSegmentIndex", platform::ObserveOptions::New,
                                                 [weak](const platform::ObservedChange&) {
                                                     if (auto self = weak.lock()) self->infoTypeSelectionChanged();
                                                 });
    }
    return headerView_;
}

// ---- what goes to the inner list

bool AudioEntityInformationDataSource::performFetch(platform::Error* error) {
    // Without an inner list the fetch reports failure and leaves the error argument untouched.
    if (!internalDataSource_) return false;
    // The offline state may have changed since the list was built, so it is passed again before
    // each fetch. The footer message is copied afterwards because the fetch can change it.
    internalDataSource_->setOfflineMode(offlineMode());
    const bool fetched = internalDataSource_->performFetch(error);
    setTableFooterMessage(internalDataSource_->tableFooterMessage());
    return fetched;
}

int AudioEntityInformationDataSource::numberOfSections() const {
    const int inner = internalDataSource_ ? internalDataSource_->numberOfSections() : 0;
    // An empty inner list still counts as one section, because the segmented control sits in a
    // section header. With zero sections it would vanish, and the user could not leave the empty
    // segment.
    return inner == 0 ? 1 : inner;
}

int AudioEntityInformationDataSource::numberOfRowsInSection(int section) const {
    return internalDataSource_ ? internalDataSource_->numberOfRowsInSection(section) : 0;
}

BrowseObject AudioEntityInformationDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    return internalDataSource_ ? internalDataSource_->objectAtIndexPath(indexPath) : BrowseObject{};
}

std::shared_ptr<ui::View> AudioEntityInformationDataSource::tableFooterView() const {
    return internalDataSource_ ? internalDataSource_->tableFooterView() : nullptr;
}

// Both classes are registered for the single form that carries an entity and the two info
// controllers. The class name is the lookup key, so it has to match what callers ask for.
void registerInformationDataSourceClasses() {
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        AudioEntityInformationDataSource::kClassName,
        std::map<DataSourceForm, DataSourceClass::Factory>{
            {DataSourceForm::ForAudioEntityWithInfo, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                 return AudioEntityInformationDataSource::dataSourceForAudioEntity(a.entity, a.artistInfoController,
                                                                                  a.albumInfoController, a.tableView, a.delegate);
             }}}));
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        CurrentTrackInfoDataSource::kClassName,
        std::map<DataSourceForm, DataSourceClass::Factory>{
            {DataSourceForm::ForAudioEntityWithInfo, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                 return CurrentTrackInfoDataSource::dataSourceForAudioEntity(a.entity, a.artistInfoController,
                                                                            a.albumInfoController, a.tableView, a.delegate);
             }}}));
}

}  // namespace tonaric
