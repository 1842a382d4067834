#pragma once
// The small lists behind the segments of the information page: the item's attributes, an
// album's notes, an artist's biography, a podcast's or station's description, and a track's
// lyrics. Each has one section with at most one row whose object is a text (markup the web
// content cell shows) or the artist's information record; an empty one shows its no-data
// message. The lists that ask the server report the wait through the delegate's search
// callbacks; a list that was detached (no delegate) only keeps what arrives.
//
// Everything from the server or the library is escaped before it goes between the lists'
// own tags, and a station's home page becomes a link only when it is a web address.
//
// Threads: main thread only; the controllers and the server client answer on the main thread.

#include <memory>
#include <optional>
#include <string>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

namespace tonaric {

class AlbumInfoController;
class ArtistInfoController;

// Base of the one-row lists: one section, the row when there is content.
class SingleRowInfoDataSource : public BrowseViewControllerDataSource {
public:
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int) const override { return hasContent() ? 1 : 0; }
    std::vector<BrowseObject> allItemsInSection(int) const override;
    // An answer arrived (the information controllers' completions).
    void markFetched() { setDidPerformFetch(true); }

protected:
    virtual bool hasContent() const = 0;
};

// Every stored attribute of the item as "<b>name</b>: value" lines.
class MediaInfoDataSource final : public SingleRowInfoDataSource {
public:
    static constexpr const char* kClassName = "MediaInfoDataSource";
    static std::shared_ptr<MediaInfoDataSource> dataSourceForAudioEntity(const AudioEntity::Ptr& entity,
                                                                         TableViewRef tableView, DelegateRef delegate,
                                                                         const MediaFilterState& filter);
    MediaInfoDataSource(const AudioEntity::Ptr& entity, TableViewRef tableView, DelegateRef delegate,
                        const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    bool performFetch(platform::Error* = nullptr) override;
    // Built anew on every call (the cache and the item change under the page).
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::string attributeText() const;

protected:
    bool hasContent() const override { return true; }
};

class AlbumInfoDataSource final : public SingleRowInfoDataSource {
public:
    static constexpr const char* kClassName = "AlbumInfoDataSource";
    static constexpr const char* kNoDescription = "No description available";
    static std::shared_ptr<AlbumInfoDataSource> dataSourceForAudioEntity(
        const AudioEntity::Ptr& album, const std::shared_ptr<AlbumInfoController>& albumInfoController,
        TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    AlbumInfoDataSource(const AudioEntity::Ptr& album, const std::shared_ptr<AlbumInfoController>& controller,
                        TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }
    std::shared_ptr<AlbumInfoController> albumInfoController() const { return controller_.lock(); }
    bool performFetch(platform::Error* = nullptr) override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;

protected:
    bool hasContent() const override;

private:
    std::string notes() const;
    std::weak_ptr<AlbumInfoController> controller_;
};

class ArtistInfoDataSource final : public SingleRowInfoDataSource {
public:
    static constexpr const char* kClassName = "ArtistInfoDataSource";
    static constexpr const char* kNoBiography = "No artist biography found";
    static std::shared_ptr<ArtistInfoDataSource> dataSourceForAudioEntity(
        const AudioEntity::Ptr& artist, const std::shared_ptr<ArtistInfoController>& artistInfoController,
        TableViewRef tableView, DelegateRef delegate);
    ArtistInfoDataSource(const AudioEntity::Ptr& artist, const std::shared_ptr<ArtistInfoController>& controller,
                         TableViewRef tableView, DelegateRef delegate);
    const char* className() const override { return kClassName; }
    std::shared_ptr<ArtistInfoController> artistInfoController() const { return controller_.lock(); }
    bool performFetch(platform::Error* = nullptr) override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;

protected:
    bool hasContent() const override;

private:
    std::weak_ptr<ArtistInfoController> controller_;
};

// A podcast's or episode's description, or a radio station's home page.
class InfoDataSource final : public SingleRowInfoDataSource {
public:
    static constexpr const char* kClassName = "InfoDataSource";
    static constexpr const char* kNoDescription = "No description available";
    static constexpr const char* kHomePage = "Radio Station Home Page:";
    static std::shared_ptr<InfoDataSource> dataSourceForAudioEntity(const AudioEntity::Ptr& entity,
                                                                    TableViewRef tableView, DelegateRef delegate);
    InfoDataSource(const AudioEntity::Ptr& entity, TableViewRef tableView, DelegateRef delegate);
    const char* className() const override { return kClassName; }
    const std::optional<std::string>& infoString() const { return infoString_; }
    bool performFetch(platform::Error* = nullptr) override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;

protected:
    bool hasContent() const override { return infoString_ && !infoString_->empty(); }

private:
    std::optional<std::string> infoString_;
};

class LyricsDataSource final : public SingleRowInfoDataSource {
public:
    static constexpr const char* kClassName = "LyricsDataSource";
    static constexpr const char* kNoLyrics = "No lyrics found";
    static constexpr const char* kNoCachedLyrics = "No cached lyrics - retry when online again.";
    static std::shared_ptr<LyricsDataSource> dataSourceForAudioEntity(const AudioEntity::Ptr& track,
                                                                      TableViewRef tableView, DelegateRef delegate);
    LyricsDataSource(const AudioEntity::Ptr& track, TableViewRef tableView, DelegateRef delegate);
    const char* className() const override { return kClassName; }
    // Online it asks the server every time; true when lyrics were stored already.
    bool performFetch(platform::Error* = nullptr) override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;

protected:
    bool hasContent() const override;

private:
    void finishSearch(bool reload);
};

}  // namespace tonaric
