/*
 * Builds the lists of a single decade from one static table and registers the decade screens by
 * class name. The title, short title and entity type queries all look a sub type up in that table,
 * and makeChildForSubType turns the same number into a child list over one of the library's root
 * containers. The artist lists go through a subclass that asks the repository for artist ids first
 * and fetches a second time once they arrive. The decade itself comes in through the filter's
 * extra info and is needed only for the titles.
 */
#include "ViewControllers/DataSources/DecadeLists.h"

#include "Model/repository/AudioEntityRepository.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"

namespace tonaric {

namespace {

// Ties a sub type to what the screen says about it. A row added here also needs a case in
// makeChildForSubType, whose default gives no list.
struct DecadeSubType {
    std::uint64_t subType;
    const char* title;  // filled with the decade's adjective
    const char* shortTitle;
    std::int32_t entityType;
};

// In the order offered.
const std::vector<DecadeSubType>& decadeSubTypes() {
    // Built on the first call and never changed afterwards, so the pointers findSubType hands out
    // into it stay valid.
    static const std::vector<DecadeSubType> table{
        {DataSourceSubTypeAllSecondary, "All %@ Artists", "All Artists", AudioEntityTypeArtist},
        {DataSourceSubTypeRandomSecondary, "Random %@ Artists", "Random Artists", AudioEntityTypeArtist},
        {DataSourceSubTypeStarredSecondary, "Starred %@ Artists", "Starred Artists", AudioEntityTypeArtist},
        {DataSourceSubTypeAll, "All %@ Albums", "All Albums", AudioEntityTypeAlbum},
        {DataSourceSubTypeRandom, "Random %@ Albums", "Random Albums", AudioEntityTypeAlbum},
        {DataSourceSubTypeStarred, "Starred %@ Albums", "Starred Albums", AudioEntityTypeAlbum},
        {DataSourceSubTypeRandomTertiary, "Random %@ Songs", "Random Songs", AudioEntityTypeTrack},
        {DataSourceSubTypeStarredTertiary, "Starred %@ Songs", "Starred Songs", AudioEntityTypeTrack},
    };
    return table;
}

// Points into the static table, or is null for a number the table lacks; each caller below turns
// that null into its own neutral answer.
const DecadeSubType* findSubType(std::uint64_t subType) {
    for (const auto& row : decadeSubTypes())
        if (row.subType == subType) return &row;
    return nullptr;
}

// Replaces the first "%@" only and returns a format without one unchanged. For "All %@ Albums" and
// "1990s" the mark is found at 4, its two characters are replaced, and the result is "All 1990s
// Albums".
std::string fill(const std::string& format, const std::string& value) {
    std::string out = format;
    if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// The artists of one decade: those its albums name, looked up for this list alone, so that no
// other decade list, whatever the order of their fetches, can bring its artists here. Until the
// look-up answers the list has no rows and its screen shows it busy; a re-initialisation (a
// refresh, another folder) looks up again, and an answer asked for before it is dropped.
class DecadeArtistsDataSource final : public BrowseAudioEntityContainerDataSource {
public:
    using BrowseAudioEntityContainerDataSource::BrowseAudioEntityContainerDataSource;

    // Forgets the ids before the base class starts over, so yearSpanPredicate matches nothing
    // until new ones arrive. The raised number both permits a new request and outdates the one
    // still under way.
    void reinitFetch() override {
        artistIds_.reset();
        ++lookUp_;
        BrowseAudioEntityContainerDataSource::reinitFetch();
    }
    // The base fetch runs at once even when a look-up has just started; it then works with the
    // false predicate, and the look-up's answer fetches again with the real ids.
    bool performFetch(platform::Error* error) override {
        if (!artistIds_) lookUpArtists();
        return BrowseAudioEntityContainerDataSource::performFetch(error);
    }

protected:
    // Stands in for the base class's year test. Ids not yet known and ids known to be none are
    // different states, though both match no artist: only the first leads performFetch to look up.
    std::optional<platform::Predicate> yearSpanPredicate() const override {
        if (!artistIds_) return platform::Predicate::falsePredicate();
        std::vector<platform::AttributeValue> ids(artistIds_->begin(), artistIds_->end());
        return platform::key("providerId").in(std::move(ids));
    }

private:
    void lookUpArtists() {
        // One request per look-up number: further fetches while the answer is awaited stop here,
        // and so does a begin message to the delegate that would have no end.
        if (askedLookUp_ == lookUp_) return;
        auto repository = DataSourceEnvironment::audioEntityRepository();
        // Leaves before the number is marked as asked, so a later fetch tries again once there is
        // a repository.
        if (!repository) return;
        askedLookUp_ = lookUp_;
        if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
        // The request must not keep the list alive; if the screen has gone by the time the answer
        // comes, the callback does nothing.
        std::weak_ptr<BrowseViewControllerDataSource> weak = weakDataSource();
        const auto& filter = mediaFilterState();
        repository->loadArtistIdsWithAlbumsFromYear(
            filter.fromYear(), filter.toYear(), [weak, asked = lookUp_](std::vector<std::string> ids) {
                auto self = std::static_pointer_cast<DecadeArtistsDataSource>(weak.lock());
                // If a refresh raised lookUp_ from 1 to 2 while request 1 was under way, its
                // answer carries 1, differs from 2 and is dropped before it can touch the ids.
                if (!self || asked != self->lookUp_) return;
                self->artistIds_ = std::move(ids);
                // The base versions are named explicitly. The override of reinitFetch would clear
                // the ids just stored and raise the number, and the fetch after it would ask the
                // repository again, round and round.
                self->BrowseAudioEntityContainerDataSource::reinitFetch();
                self->BrowseAudioEntityContainerDataSource::performFetch(nullptr);
                self->reloadTableViewData();
                // Sent after the rows are reloaded, to close the search announced in
                // lookUpArtists.
                if (auto d = self->delegate()) d->dataSourceDidFinishSearch(*self);
            });
    }

    // Empty optional: not answered yet. Empty vector: answered, and the decade names no artist.
    std::optional<std::vector<std::string>> artistIds_;
    // They start apart so that the first fetch asks; they are equal once the current look-up has
    // been requested.
    std::uint64_t lookUp_ = 1, askedLookUp_ = 0;
};

}  // namespace

std::shared_ptr<DecadeDataSource> DecadeDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter) {
    return create<DecadeDataSource>(std::move(tableView), std::move(delegate), filter);
}

DecadeDataSource::DecadeDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter)
    : SubTypeChildrenDataSource(std::move(tableView), std::move(delegate), filter) {
    // The pointer form of any_cast gives null instead of throwing when the extra info is empty or
    // of another type. The type must match exactly, so whoever fills the filter has to store a
    // std::shared_ptr<DecadeModel>.
    if (const auto* model = std::any_cast<std::shared_ptr<DecadeModel>>(&filter.extraInfo())) decadeModel_ = *model;
}

std::vector<std::uint64_t> DecadeDataSource::subTypesAvailable() const {
    std::vector<std::uint64_t> out;
    for (const auto& row : decadeSubTypes()) out.push_back(row.subType);
    return out;
}

std::string DecadeDataSource::titleForSubType(std::uint64_t subType) const {
    const auto* row = findSubType(subType);
    if (!row) return {};
    return fill(row->title, decadeModel_ ? decadeModel_->decadeAdjective() : std::string());
}

std::optional<std::string> DecadeDataSource::shortTitleForSubType(std::uint64_t subType) const {
    const auto* row = findSubType(subType);
    return row ? std::optional<std::string>(row->shortTitle) : std::nullopt;
}

std::int32_t DecadeDataSource::audioEntityTypeForSubType(std::uint64_t subType) const {
    const auto* row = findSubType(subType);
    return row ? row->entityType : AudioEntityTypeRoot;
}

// A sub type outside the table has an empty title, which becomes no title here.
std::optional<std::string> DecadeDataSource::title() const {
    auto text = titleForSubType(activeSubType());
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Gives null when the root container a list needs is missing, for instance without a selected
// server.
BrowseViewControllerDataSource::Ptr DecadeDataSource::makeChildForSubType(std::uint64_t subType) {
    const auto roots = DataSourceEnvironment::roots();
    auto albums = [&](bool shuffle, bool starred) -> BrowseViewControllerDataSource::Ptr {
        auto list = container(roots.albumsRoot);
        if (!list) return nullptr;
        list->setOverrideShowSectionIndex(false);
        list->setOverrideSectionKey(std::string("year"));
        // The year leads because the sections are keyed by it: albums of one year have to be
        // neighbours to form one section. The name then orders the albums within a year.
        list->setOverrideSortDescriptors({platform::SortDescriptor("year", true), platform::SortDescriptor("name", true)});
        list->setShuffle(shuffle);
        list->setStarredItemsOnly(starred);
        return list;
    };
    auto artists = [&](bool shuffle, bool starred) -> BrowseViewControllerDataSource::Ptr {
        if (!roots.mediaRoot) return nullptr;
        auto list = create<DecadeArtistsDataSource>(roots.mediaRoot, tableView(), delegate(), mediaFilterState());
        // Only the shuffled artists give up the section index, as letters are no guide to a random
        // order; the others keep the list's own setting.
        if (shuffle) {
            list->setShuffle(true);
            list->setOverrideShowSectionIndex(false);
        }
        list->setStarredItemsOnly(starred);
        return list;
    };
    switch (subType) {
        case DataSourceSubTypeAll: return albums(false, false);
        case DataSourceSubTypeRandom: return albums(true, false);
        case DataSourceSubTypeStarred: return albums(false, true);
        case DataSourceSubTypeAllSecondary: return artists(false, false);
        case DataSourceSubTypeRandomSecondary: return artists(true, false);
        case DataSourceSubTypeStarredSecondary: return artists(false, true);
        case DataSourceSubTypeRandomTertiary:
            return RandomSongsConnectivityAdaptingDataSource::randomSongsConnectivityAdaptingDataSource(
                tableView(), delegate(), mediaFilterState());
        case DataSourceSubTypeStarredTertiary: {
            auto list = container(roots.tracksRoot);
            if (!list) return nullptr;
            list->setStarredItemsOnly(true);
            list->setRefreshHint(DataSourceRefreshHintStarredItems);
            return list;
        }
        default: return nullptr;
    }
}

// The names registered here are those the lists answer when a row is opened: DecadesDataSource
// names DecadeDataSource as the class to browse with. The bare form makes a list without table,
// delegate or filter, which has no decade until setDecadeModel is called.
void registerDecadeListClasses() {
    using Factories = std::map<DataSourceForm, DataSourceClass::Factory>;
    using DS = BrowseViewControllerDataSource;
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        DecadesDataSource::kClassName,
        Factories{{DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> DS::Ptr {
                       return DecadesDataSource::dataSource(a.tableView, a.delegate, a.mediaFilter);
                   }}}));
    DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
        DecadeDataSource::kClassName,
        Factories{{DataSourceForm::Bare, [](const DataSourceArguments&) -> DS::Ptr { return DS::create<DecadeDataSource>(); }},
                  {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> DS::Ptr {
                       return DecadeDataSource::dataSource(a.tableView, a.delegate, a.mediaFilter);
                   }}}));
}

}  // namespace tonaric
