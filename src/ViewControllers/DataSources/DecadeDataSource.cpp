#include "ViewControllers/DataSources/DecadeLists.h"

#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"

namespace tonaric {

namespace {

struct DecadeSubType {
    std::uint64_t subType;
    const char* title;  // filled with the decade's adjective
    const char* shortTitle;
    std::int32_t entityType;
};

// In the order offered.
const std::vector<DecadeSubType>& decadeSubTypes() {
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

const DecadeSubType* findSubType(std::uint64_t subType) {
    for (const auto& row : decadeSubTypes())
        if (row.subType == subType) return &row;
    return nullptr;
}

std::string fill(const std::string& format, const std::string& value) {
    std::string out = format;
    if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace

std::shared_ptr<DecadeDataSource> DecadeDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter) {
    return create<DecadeDataSource>(std::move(tableView), std::move(delegate), filter);
}

DecadeDataSource::DecadeDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter)
    : SubTypeChildrenDataSource(std::move(tableView), std::move(delegate), filter) {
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

std::optional<std::string> DecadeDataSource::title() const {
    auto text = titleForSubType(activeSubType());
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

bool DecadeDataSource::isArtistsSubType(std::uint64_t subType) {
    return subType == DataSourceSubTypeAllSecondary || subType == DataSourceSubTypeRandomSecondary ||
           subType == DataSourceSubTypeStarredSecondary;
}

void DecadeDataSource::focusArtistsOnDecade() const {
    if (auto repository = DataSourceEnvironment::audioEntityRepository())
        repository->setArtistFocusFromYear(mediaFilterState().fromYear(), mediaFilterState().toYear());
}

bool DecadeDataSource::performFetch(platform::Error* error) {
    if (isArtistsSubType(activeSubType())) focusArtistsOnDecade();
    return SubTypeChildrenDataSource::performFetch(error);
}

void DecadeDataSource::activateWithTableView(TableViewRef tableView) {
    if (isArtistsSubType(activeSubType())) focusArtistsOnDecade();
    SubTypeChildrenDataSource::activateWithTableView(std::move(tableView));
}

BrowseViewControllerDataSource::Ptr DecadeDataSource::makeChildForSubType(std::uint64_t subType) {
    const auto roots = DataSourceEnvironment::roots();
    auto albums = [&](bool shuffle, bool starred) -> BrowseViewControllerDataSource::Ptr {
        auto list = container(roots.albumsRoot);
        if (!list) return nullptr;
        list->setOverrideShowSectionIndex(false);
        list->setOverrideSectionKey(std::string("year"));
        list->setOverrideSortDescriptors({platform::SortDescriptor("year", true), platform::SortDescriptor("name", true)});
        list->setShuffle(shuffle);
        list->setStarredItemsOnly(starred);
        return list;
    };
    auto artists = [&](bool shuffle, bool starred) -> BrowseViewControllerDataSource::Ptr {
        focusArtistsOnDecade();
        auto list = container(roots.mediaRoot);
        if (!list) return nullptr;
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
