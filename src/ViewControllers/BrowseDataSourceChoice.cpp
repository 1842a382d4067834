/*
 * Turns the input of a list screen into a data source by walking an ordered table of rules. Each
 * row pairs its public description with a test on the input; the first test that passes fixes the
 * rule number, the form and the class, and the class then makes the data source from one common
 * set of arguments. A failure still returns the rule and the class name, so the caller can tell
 * what was attempted.
 */
#include "ViewControllers/BrowseDataSourceChoice.h"

#include <functional>

#include "Logging/Log.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"

namespace tonaric {

namespace {

using Input = BrowseDataSourceChoiceInput;

// A test may rely on the rows above it having failed, so its meaning depends on its place in the
// table.
struct RuleRow {
    BrowseDataSourceRule row;
    std::function<bool(const Input&)> applies;
    // The item the form is given (the presented item unless the rule says otherwise).
    std::function<AudioEntity::Ptr(const Input&)> entity;
};

// The null check keeps a missing item from matching a missing container, which would compare
// equal.
bool is(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container) { return entity && entity == container; }
bool ofType(const Input& in, AudioEntityType type) {
    return in.presentedEntity && in.presentedEntity->type() == type;
}

const std::vector<RuleRow>& ruleRows() {
    using F = DataSourceForm;
    // Order carries meaning here. Rule 4 takes any class left over from 1-3, so 5-19 run only
    // without a given class. Rule 6 accepts any search result because 5 has already taken the
    // server ones. The containers tested by identity stand before the item types, so the playlists
    // container meets rule 7 before rule 17 can claim it as a playlist.
    static const std::vector<RuleRow> rows = {
        {{1, "the given class offers the information form", "", F::ForAudioEntityWithInfo},
         [](const Input& in) { return in.dataSourceClass && in.dataSourceClass->offers(F::ForAudioEntityWithInfo); }},
        {{2, "the given class offers the for-item form and there is an item", "", F::ForAudioEntity},
         [](const Input& in) {
             return in.dataSourceClass && in.dataSourceClass->offers(F::ForAudioEntity) && in.presentedEntity;
         }},
        {{3, "the given class offers the table form", "", F::WithTableView},
         [](const Input& in) { return in.dataSourceClass && in.dataSourceClass->offers(F::WithTableView); }},
        {{4, "the given class offers none of these", "", F::Bare}, [](const Input& in) { return in.dataSourceClass != nullptr; }},
        {{5, "a server search result", "ServerBasedCategorySearchDataSource", F::WithInitialSearchResult},
         [](const Input& in) {
             return in.initialSearchResult && in.initialSearchResult->searchType() == LibrarySearchResult::Server;
         }},
        {{6, "a local search result", BrowseAudioEntityContainerDataSource::kClassName, F::ForAudioEntity},
         [](const Input& in) { return in.initialSearchResult != nullptr; },
         [](const Input& in) { return in.initialSearchResult->container(); }},
        {{7, "the playlists container", "BrowsePlaylistContainerDataSource", F::ForAudioEntity},
         [](const Input& in) { return is(in.presentedEntity, in.containers.playlists); }},
        {{8, "the play queue", "BrowseInorderPlayQueueDataSource", F::ForPlayQueue},
         [](const Input& in) { return is(in.presentedEntity, in.containers.playQueue); }},
        {{9, "the tracks root", "SongsDataSource", F::WithTableView},
         [](const Input& in) { return is(in.presentedEntity, in.containers.tracksRoot); }},
        {{10, "the albums root", "AlbumsDataSource", F::WithTableView},
         [](const Input& in) { return is(in.presentedEntity, in.containers.albumsRoot); }},
        {{11, "the artists root", "ArtistsDataSource", F::WithTableView},
         [](const Input& in) { return is(in.presentedEntity, in.containers.mediaRoot); }},
        {{12, "the genres root", "GenresDataSource", F::WithTableView},
         [](const Input& in) { return is(in.presentedEntity, in.containers.genresRoot); }},
        {{13, "the podcasts root", "PodcastsContainerDataSource", F::ForAudioEntity},
         [](const Input& in) { return is(in.presentedEntity, in.containers.podcastsRoot); }},
        {{14, "the root folder", "FoldersDataSource", F::WithTableView},
         [](const Input& in) { return is(in.presentedEntity, in.containers.mediaRootFolder); }},
        {{15, "an artist", "ArtistDataSource", F::ForAudioEntity},
         [](const Input& in) { return ofType(in, AudioEntityTypeArtist); }},
        {{16, "a folder", "FolderDataSource", F::ForFolder}, [](const Input& in) { return ofType(in, AudioEntityTypeFolder); }},
        {{17, "a playlist", "PlaylistDataSource", F::ForAudioEntity},
         [](const Input& in) { return ofType(in, AudioEntityTypePlaylist); }},
        {{18, "a genre", "GenreDataSource", F::ForGenres}, [](const Input& in) { return ofType(in, AudioEntityTypeGenre); }},
        {{19, "any other item", BrowseAudioEntityContainerDataSource::kClassName, F::ForAudioEntity},
         [](const Input& in) { return in.presentedEntity != nullptr; }},
    };
    return rows;
}

}  // namespace

// Copies the descriptive part of each row once, on the first call, and leaves the tests behind;
// the returned reference stays valid for later calls.
const std::vector<BrowseDataSourceRule>& browseDataSourceRules() {
    static const std::vector<BrowseDataSourceRule> rules = [] {
        std::vector<BrowseDataSourceRule> out;
        for (const auto& r : ruleRows()) out.push_back(r.row);
        return out;
    }();
    return rules;
}

BrowseDataSourceChoice chooseBrowseDataSource(const BrowseDataSourceChoiceInput& input) {
    BrowseDataSourceChoice choice;
    // Rule 0 is the answer here whatever else the input holds.
    if (!input.presentedEntity && !input.dataSourceClass) return choice;
    for (const auto& r : ruleRows()) {
        if (!r.applies(input)) continue;
        choice.rule = r.row.number;
        choice.form = r.row.form;
        DataSourceClass::Ptr cls = input.dataSourceClass;
        // An empty name marks rules 1-4, which keep the given class; a named rule replaces it,
        // possibly with null when the name is not registered.
        if (*r.row.className) {
            choice.className = r.row.className;
            cls = DataSourceClass::named(choice.className);
        } else if (cls) {
            choice.className = cls->name();
        }
        // Stops before the form check below, because a class might offer the bare form and would
        // then be made with it.
        if (choice.rule == 4) {
            TN_LOG("browse", kLogError, "%s offers no construction form a list screen can use", choice.className.c_str());
            return choice;
        }
        // Rules 1-3 have tested the form already, so this decides for the named classes.
        if (!cls || !cls->offers(r.row.form)) {
            TN_LOG("dbg", kLogInfo, "list rule %d: %s %s; the list has no data source", choice.rule,
                   choice.className.c_str(), cls ? "lacks that construction form" : "is not there");
            return choice;
        }
        DataSourceArguments arguments;
        arguments.tableView = input.tableView;
        arguments.delegate = input.delegate;
        arguments.mediaFilter = input.filter;
        // Only rule 6 supplies its own item, the container of the search result; the other rules
        // pass the presented one.
        arguments.entity = r.entity ? r.entity(input) : input.presentedEntity;
        arguments.searchResult = input.initialSearchResult;
        arguments.artistInfoController = input.artistInfoController;
        arguments.albumInfoController = input.albumInfoController;
        // A genre shown by rule 18 becomes a list of one genre value.
        if (choice.form == DataSourceForm::ForGenres && input.presentedEntity)
            arguments.genres = {input.presentedEntity->genreValue()};
        choice.dataSource = cls->make(choice.form, arguments);
        // The artist flag is applied after construction, and only to the artist rule's data
        // source.
        if (choice.dataSource && choice.rule == 15)
            choice.dataSource->setUseDefaultArtistDataSourceSubType(input.useDefaultArtistDataSourceSubType);
        return choice;
    }
    // Rule 4 catches every given class and rule 19 every item, so whatever passes the check at the
    // top is settled inside the loop as long as both rows remain.
    return choice;
}

}  // namespace tonaric
