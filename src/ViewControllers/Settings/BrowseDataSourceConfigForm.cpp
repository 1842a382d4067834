/*
 * Offers one row per browse list for choosing the sub-type it opens with. The constructor makes
 * the data sources and files them twice: in a vector that fixes the row order and in a map that
 * finds them by class name. Rows use that class name as their key, so reading and writing go
 * through the undefined-key methods, which translate between sub-type numbers and titles.
 */
#include "ViewControllers/Settings/BrowseDataSourceConfigForm.h"

#include "ViewControllers/DataSources/DataSourceClass.h"

namespace tonaric {

namespace forms = platform::ui::forms;

BrowseDataSourceConfigForm::BrowseDataSourceConfigForm() {
    static const std::pair<const char*, const char*> lists[] = {
        {"SongsDataSource", "Songs"},
        {"AlbumsDataSource", "Albums"},
        {"ArtistsDataSource", "Artists"},
        {"FoldersDataSource", "Folders"},
        {"BrowsePlaylistContainerDataSource", "Playlists"},
        {"FavouritesDataSource", "Favourites"},
        {"GenresDataSource", "Genres"},
        {"PodcastsContainerDataSource", "Podcasts"},
        {"AudioBooksDataSource", "Audio Books"},
        {"BookmarksDataSource", "Bookmarks"},
        {"SearchSummaryDataSource", "Search"},
    };
    // The table order becomes the row order. A class that is not registered or does not offer the
    // bare form yields null, which addDataSource drops.
    for (const auto& [className, title] : lists) {
        auto cls = DataSourceClass::named(className);
        addDataSource(cls && cls->offers(DataSourceForm::Bare) ? cls->make(DataSourceForm::Bare, {}) : nullptr, title);
    }
}

void BrowseDataSourceConfigForm::addDataSource(const BrowseViewControllerDataSource::Ptr& dataSource, const std::string& title) {
    if (!dataSource) return;
    orderedDataSources_.push_back(dataSource);
    // The key is the name the object reports, and fields() uses the same one, so a row finds its
    // source again.
    dataSources_[dataSource->className()] = dataSource;
    dataSource->setNavigationTitle(title);
}

std::vector<std::string> BrowseDataSourceConfigForm::optionsForDataSource(const BrowseViewControllerDataSource& dataSource) const {
    // The "Last Used List" entry must stay first: setValueForUndefinedKey relies on every sub-type
    // sitting one place after its index.
    std::vector<std::string> options{kLastUsedList};
    for (auto subType : dataSource.subTypesAvailable()) options.push_back(dataSource.titleForSubType(subType));
    return options;
}

const forms::FormClass& BrowseDataSourceConfigForm::describedClass() {
    // No properties are described, because the keys are known only at run time.
    static const forms::FormClass cls("BrowseDataSourceConfigForm");
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> BrowseDataSourceConfigForm::fields() {
    std::vector<forms::FieldDescription> rows;
    for (const auto& dataSource : orderedDataSources_) {
        const auto options = optionsForDataSource(*dataSource);
        rows.push_back(forms::Field(dataSource->className())
                           .title(dataSource->navigationTitle().value_or(dataSource->className()))
                           .options(std::vector<platform::Value>(options.begin(), options.end())));
    }
    return rows;
}

platform::Value BrowseDataSourceConfigForm::valueForUndefinedKey(const std::string& key) const {
    auto found = dataSources_.find(key);
    if (found == dataSources_.end()) return platform::Value("");
    const auto subType = found->second->defaultSubType();
    // Sub-type 0 stands for "no fixed default" and so can't serve as the number of a real list.
    return platform::Value(subType == 0 ? std::string(kLastUsedList) : found->second->titleForSubType(subType));
}

void BrowseDataSourceConfigForm::setValueForUndefinedKey(const std::string& key, const platform::Value& value) {
    auto found = dataSources_.find(key);
    const auto* name = value.getString();
    if (found == dataSources_.end() || !name) return;
    auto& dataSource = *found->second;
    const auto options = optionsForDataSource(dataSource);
    // Must come in the same order as in optionsForDataSource, since the two lists are matched by
    // position.
    const auto subTypes = dataSource.subTypesAvailable();
    for (std::size_t p = 0; p < options.size(); ++p)
        if (options[p] == *name) {
            // With sub-types {3, 5} the options are the last-used entry and two titles. Picking
            // the second title gives p = 2 and stores subTypes[1], which is 5. If two titles are
            // equal the first one wins, and an unknown title changes nothing.
            dataSource.setDefaultSubType(p == 0 ? 0 : subTypes[p - 1]);
            return;
        }
}

}  // namespace tonaric
