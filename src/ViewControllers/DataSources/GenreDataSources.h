#pragma once
// The genre lists: the server's genres (all, by size, starred) without the genres that mark
// podcasts and audio books and never narrowed by the focused media folder; the albums or
// songs of one genre, or of several at once (any of them, case-insensitively); and the Audio
// Books list, which is the latter over the fixed audio-book genre names.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "ViewControllers/DataSources/SubTypeChildrenDataSource.h"

namespace tonaric {

class GenresDataSource final : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "GenresDataSource";
    // Leaves the media folder out of the filter.
    static std::shared_ptr<GenresDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                        const MediaFilterState& filter);
    using SubTypeChildrenDataSource::SubTypeChildrenDataSource;
    const char* className() const override { return kClassName; }

    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeGenre; }
    // Genres named exactly "Audio Book" or "Podcast" (the names are bound values).
    static platform::Predicate predicateForRemovingPodcastsAndAudioBooks();
    // Applies the filter without its media folder: a focus change never narrows the genres.
    void updateMediaFilter(const MediaFilterState& filter) override;

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;
};

class GenreDataSource : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "GenreDataSource";
    static std::shared_ptr<GenreDataSource> dataSourceWithTableView(TableViewRef tableView, DelegateRef delegate,
                                                                    const std::vector<std::string>& genres,
                                                                    const MediaFilterState& filter);
    GenreDataSource() = default;
    // The first child is built as the list is made (none for an empty array).
    GenreDataSource(TableViewRef tableView, DelegateRef delegate, const std::vector<std::string>& genres,
                    const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> shortTitleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeGenre; }
    BrowseViewControllerDataSource::Ptr onlineDataSource() override;
    BrowseViewControllerDataSource::Ptr offlineDataSource() override { return onlineDataSource(); }

protected:
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;
    std::optional<std::string> genreTitle(std::uint64_t subType) const;
};

class AudioBooksDataSource final : public GenreDataSource {
public:
    static constexpr const char* kClassName = "AudioBooksDataSource";
    static std::shared_ptr<AudioBooksDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                            const MediaFilterState& filter);
    AudioBooksDataSource() = default;
    AudioBooksDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> shortTitleForSubType(std::uint64_t) const override { return std::nullopt; }
    std::optional<std::string> title() const override;
};

}  // namespace tonaric
