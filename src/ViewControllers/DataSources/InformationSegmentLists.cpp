/*
 * Supplies the single-row lists that show details of one library item: its attributes, album
 * notes, artist biography, description or lyrics. The attribute and description lists need no
 * request, so their fetch completes at once. The other three announce a search to the delegate,
 * ask a controller or the server client, and redraw when the answer arrives; until then the row
 * shows what the item already stores. Answers are not kept in the list: the row is read from the
 * item again whenever it is asked for. Callbacks hold the list weakly, so a late answer does
 * nothing once the list is gone.
 */
#include "ViewControllers/DataSources/InformationSegmentLists.h"

#include <ctime>
#include <filesystem>

#include "Application/UITweaks.h"
#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Categories/WebAddress.h"
#include "Cache/FileCache.h"
#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/server/AlbumInfoController.h"
#include "Model/server/ArtistInfoController.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/HtmlText.h"

namespace tonaric {

namespace {
// What a missing value prints as.
constexpr const char* kMissingValueText = "(null)";

// Walks the enum from 0 up to its count_ marker and compares names, so a new attribute is found
// without a change here. A name that matches none gives no value.
std::optional<AudioEntityAttribute> attributeNamed(std::string_view name) {
    for (std::uint8_t i = 0; i < static_cast<std::uint8_t>(AudioEntityAttribute::count_); ++i) {
        const auto a = static_cast<AudioEntityAttribute>(i);
        if (name == _AudioEntity::attributeName(a)) return a;
    }
    return std::nullopt;
}

// Prints UTC, which is what makes the fixed +0000 suffix true. The cast drops fractions of a
// second: 0.9 prints as 1970-01-01 00:00:00 +0000. gmtime_r fills the local struct, so no shared
// buffer is involved.
std::string attributeDateText(double secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buffer;
}

// The value's own text; attributes the item does not store (a transient one) read as missing.
std::string attributeValueText(const AudioEntity& entity, std::string_view name) {
    const auto attribute = attributeNamed(name);
    if (!attribute) return kMissingValueText;
    const auto v = entity.primitive(*attribute);
    using K = platform::AttributeValue::Kind;
    switch (v.kind()) {
        case K::None: return kMissingValueText;
        case K::Bool: return v.toBool() ? "1" : "0";
        case K::Integer: return std::to_string(v.toInt64());
        case K::String: return v.string();
        case K::Date: return attributeDateText(v.getDate()->secondsSince1970);
        default: return v.description();
    }
}

// Only the value is escaped. The label goes in as it stands, so it must be fixed text and not
// something read from the library.
void appendAttributeLine(std::string& out, std::string_view label, const std::string& value) {
    out += "<b>";
    out += label;
    out += "</b>: ";
    out += escapeHtml(value);
    out += "\n";
}

// Goes through the list's own row count and row object, so a list that reports no rows yields an
// empty vector.
std::vector<BrowseObject> singleRowObjects(const BrowseViewControllerDataSource& list) {
    std::vector<BrowseObject> out;
    for (int r = 0; r < list.numberOfRowsInSection(0); ++r) out.push_back(list.objectAtIndexPath({0, r}));
    return out;
}

// The fetch of a record the information controllers deliver (once or twice): each answer
// ends the wait and redraws, unless the list was detached meanwhile.
template <class List>
auto recordArrived(std::weak_ptr<List> weakList) {
    // The record and the error are ignored on purpose: the row reads the item again when redrawn,
    // so a failed request simply shows what was there before.
    return [weakList](const AudioEntity::Ptr&, const auto&, const OptionalError&) {
        auto list = weakList.lock();
        if (!list) return;
        // Comes before the delegate check, so a list without a delegate still counts as fetched
        // although nothing is redrawn.
        list->markFetched();
        auto d = list->delegate();
        if (!d) return;
        list->configureFooterMessage();
        d->dataSourceDidFinishSearch(*list);
        list->reloadTableViewData();
    };
}
}  // namespace

std::vector<BrowseObject> SingleRowInfoDataSource::allItemsInSection(int) const { return singleRowObjects(*this); }

// ---- attributes

std::shared_ptr<MediaInfoDataSource> MediaInfoDataSource::dataSourceForAudioEntity(const AudioEntity::Ptr& entity,
                                                                                   TableViewRef tableView,
                                                                                   DelegateRef delegate,
                                                                                   const MediaFilterState& filter) {
    return create<MediaInfoDataSource>(entity, std::move(tableView), std::move(delegate), filter);
}

MediaInfoDataSource::MediaInfoDataSource(const AudioEntity::Ptr& entity, TableViewRef tableView, DelegateRef delegate,
                                         const MediaFilterState& filter)
    : SingleRowInfoDataSource(entity, std::move(tableView), std::move(delegate), filter) {
    setSupportsSearch(false);
}

// The attributes are already in the item and the text is made when the row is asked for, so there
// is only the fetched state to record.
bool MediaInfoDataSource::performFetch(platform::Error*) {
    setDidPerformFetch(true);
    return true;
}

BrowseObject MediaInfoDataSource::objectAtIndexPath(const IndexPath&) const { return attributeText(); }

// Builds one line per attribute in a fixed order. Values about the cached copy print "-" when
// there is no such copy, which keeps them apart from attributes the item lacks, printed as
// "(null)".
std::string MediaInfoDataSource::attributeText() const {
    auto entity = configuredEntity();
    if (!entity) return {};
    std::optional<std::string> cachedPath;
    // An item with an empty cache id is not looked up at all. The path and the file attributes
    // below stay unset then, and the lines for the cached copy depend on those two.
    if (auto cache = DataSourceEnvironment::audioFileCache(); cache && !entity->cacheIdValue().empty())
        cachedPath = cache->pathToCachedFileForCacheKey(entity->cacheIdValue());
    std::shared_ptr<CachedAudioExtendedFileAttributes> attributes;
    if (cachedPath) attributes = CachedAudioExtendedFileAttributes::newWithPath(*cachedPath);

    std::string out;
    // The attribute's name serves as both label and lookup key, so a misspelt name does not fail
    // but prints "(null)".
    auto plain = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) appendAttributeLine(out, name, attributeValueText(*entity, name));
    };
    plain({"providerId", "name", "duration", "bitrate"});
    if (attributes) {
        const auto bitrate = attributes->bitrate();
        // A bitrate of 0 in the cached file's attributes counts as unknown, and the item's own
        // bitrate stands in. With 0 in the file and 320 on the item the line reads 320; with 128
        // in the file it reads 128.
        appendAttributeLine(out, "cachedBitrate", bitrate != 0 ? std::to_string(bitrate) : attributeValueText(*entity, "bitrate"));
    } else {
        appendAttributeLine(out, "cachedBitrate", "-");
    }
    plain({"originalSize"});
    if (cachedPath) {
        std::error_code error;
        // The overload with an error code does not throw, which matters if the file vanishes after
        // the lookup. On failure it returns the largest possible number, hence the 0 printed
        // instead.
        const auto size = std::filesystem::file_size(*cachedPath, error);
        appendAttributeLine(out, "cachedSize", std::to_string(error ? 0 : size));
    } else {
        appendAttributeLine(out, "cachedSize", "-");
    }
    plain({"rawAudioContentType", "suffix"});
    // Three outcomes: "1" or "0" when the file's attributes could be read, "-" when there are
    // none.
    appendAttributeLine(out, "isTranscoded", attributes ? (attributes->isTranscoded() ? "1" : "0") : "-");
    plain({"trackNo", "discNumber", "year", "coverArt", "coverArtUrl", "genre", "albumId", "albumName", "artistId",
           "artistName", "folderId", "relativePath", "createdTime"});
    auto tweaks = UITweaks::sharedTweaks();
    // These names follow the normal lines and appear only in developer mode. Some describe passing
    // state and not stored data, and those print "(null)".
    if (tweaks && tweaks->developerInfoMode())
        plain({"nameForIndex", "nameForSorting", "cacheId", "cacheRequestPriority", "changedTime", "childCount",
               "childIdsCSV", "coverArtUrl", "homePageUrl", "streamUrl", "entityType", "flags", "fullyLoaded",
               "isPlaying", "loadOperation", "offlineAvailabilityCount", "playbackPosition", "podcastFeedUrl",
               "publishDate", "starredDate", "streamId", "comment", "lyrics"});
    return out;
}

// ---- album notes

std::shared_ptr<AlbumInfoDataSource> AlbumInfoDataSource::dataSourceForAudioEntity(
    const AudioEntity::Ptr& album, const std::shared_ptr<AlbumInfoController>& albumInfoController,
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<AlbumInfoDataSource>(album, albumInfoController, std::move(tableView), std::move(delegate), filter);
}

AlbumInfoDataSource::AlbumInfoDataSource(const AudioEntity::Ptr& album,
                                         const std::shared_ptr<AlbumInfoController>& controller,
                                         TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter)
    : SingleRowInfoDataSource(std::move(tableView), std::move(delegate), filter), controller_(controller) {
    // The album is set here because the base constructor used above takes no item; notes() and
    // performFetch() read it back from there. The controller is held weakly, so this list does not
    // keep it alive.
    setPresentedEntity(album);
    setSupportsSearch(false);
    setNoDataTableFooterMessage(std::string(kNoDescription));
}

// The cast is unchecked, so whatever is stored under "albumInfo" must be an AlbumInfo. A missing
// album or missing record gives empty text.
std::string AlbumInfoDataSource::notes() const {
    auto album = presentedEntity();
    auto info = album ? std::static_pointer_cast<AlbumInfo>(album->object("albumInfo")) : nullptr;
    return info ? info->notes() : std::string();
}

// A stored record with empty notes counts as no content. The artist list differs: there the
// record's presence is enough.
bool AlbumInfoDataSource::hasContent() const { return !notes().empty(); }

BrowseObject AlbumInfoDataSource::objectAtIndexPath(const IndexPath&) const { return notes(); }

// The result says whether a record was stored before the request, not whether the request worked.
// It is read first, so an answer that arrives during the call cannot change it. It can be true
// while hasContent() is false, when the stored notes are empty.
bool AlbumInfoDataSource::performFetch(platform::Error*) {
    auto album = presentedEntity();
    const bool stored = album && album->object("albumInfo") != nullptr;
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    auto controller = controller_.lock();
    if (!controller || !album) {
        // With nobody to ask, the handler is called directly, so the delegate still gets the end
        // of the search it was just told about.
        recordArrived(std::weak_ptr<AlbumInfoDataSource>(std::static_pointer_cast<AlbumInfoDataSource>(sharedDataSource())))(
            album, nullptr, std::nullopt);
        return stored;
    }
    // The handler may run more than once for one request, so it must stay harmless when repeated.
    controller->fetchInfoForAlbum(
        album, recordArrived(std::weak_ptr<AlbumInfoDataSource>(std::static_pointer_cast<AlbumInfoDataSource>(sharedDataSource()))));
    return stored;
}

// ---- artist biography

std::shared_ptr<ArtistInfoDataSource> ArtistInfoDataSource::dataSourceForAudioEntity(
    const AudioEntity::Ptr& artist, const std::shared_ptr<ArtistInfoController>& artistInfoController,
    TableViewRef tableView, DelegateRef delegate) {
    return create<ArtistInfoDataSource>(artist, artistInfoController, std::move(tableView), std::move(delegate));
}

ArtistInfoDataSource::ArtistInfoDataSource(const AudioEntity::Ptr& artist,
                                           const std::shared_ptr<ArtistInfoController>& controller,
                                           TableViewRef tableView, DelegateRef delegate)
    : SingleRowInfoDataSource(std::move(tableView), std::move(delegate), MediaFilterState()), controller_(controller) {
    setPresentedEntity(artist);
    setSupportsSearch(false);
    setNoDataTableFooterMessage(std::string(kNoBiography));
}

bool ArtistInfoDataSource::hasContent() const {
    auto artist = presentedEntity();
    return artist && artist->object("artistInfo") != nullptr;
}

// The row is the record itself, not its text, and an empty object when none is stored. As with the
// album, the cast relies on the right type being stored under that name.
BrowseObject ArtistInfoDataSource::objectAtIndexPath(const IndexPath&) const {
    auto artist = presentedEntity();
    auto info = artist ? std::static_pointer_cast<ArtistInfo>(artist->object("artistInfo")) : nullptr;
    if (!info) return {};
    return info;
}

bool ArtistInfoDataSource::performFetch(platform::Error*) {
    auto artist = presentedEntity();
    const bool stored = hasContent();
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    // One handler serves both branches below, so a search that cannot be sent ends the same way as
    // an answered one.
    auto arrived = recordArrived(
        std::weak_ptr<ArtistInfoDataSource>(std::static_pointer_cast<ArtistInfoDataSource>(sharedDataSource())));
    auto controller = controller_.lock();
    if (!controller || !artist)
        arrived(artist, nullptr, std::nullopt);
    else
        controller->fetchInfoForArtist(artist, arrived);
    return stored;
}

// ---- description

std::shared_ptr<InfoDataSource> InfoDataSource::dataSourceForAudioEntity(const AudioEntity::Ptr& entity,
                                                                         TableViewRef tableView, DelegateRef delegate) {
    return create<InfoDataSource>(entity, std::move(tableView), std::move(delegate));
}

// The text is made once, here, so later changes to the item do not show in this list. Types
// outside the switch, and podcasts without a comment, leave it unset, and the row is then empty
// text.
InfoDataSource::InfoDataSource(const AudioEntity::Ptr& entity, TableViewRef tableView, DelegateRef delegate)
    : SingleRowInfoDataSource(entity, std::move(tableView), std::move(delegate), MediaFilterState()) {
    setSupportsSearch(false);
    setNoDataTableFooterMessage(std::string(kNoDescription));
    if (!entity) return;
    switch (entity->type()) {
        case AudioEntityTypePodcast:
        case AudioEntityTypePodcastEpisode:
            // The server's plain text; its line feeds stay, its characters are not markup.
            if (auto comment = entity->comment()) infoString_ = escapeHtml(*comment);
            break;
        case AudioEntityTypeRadioStation: {
            const std::string address = entity->homePageUrlValue();
            // The escaped form goes into both the link target and the visible text, so a quote in
            // the address cannot end the attribute early. The web address test works on the raw
            // form, before characters such as & are replaced.
            const std::string shown = escapeHtml(address);
            // Only a web address becomes a link; anything else (a script address) stays text.
            infoString_ = std::string(kHomePage) +
                          (isWebAddress(address) ? "\n\n<a href=\"" + shown + "\">" + shown + "</a>" : "\n\n" + shown);
            break;
        }
        default: break;
    }
}

bool InfoDataSource::performFetch(platform::Error*) {
    // The text already exists, so the fetch only records its state and then sets up the footer for
    // a list that may be empty.
    setDidPerformFetch(true);
    configureFooterMessage();
    return true;
}

BrowseObject InfoDataSource::objectAtIndexPath(const IndexPath&) const { return infoString_.value_or(std::string()); }

// ---- lyrics

std::shared_ptr<LyricsDataSource> LyricsDataSource::dataSourceForAudioEntity(const AudioEntity::Ptr& track,
                                                                             TableViewRef tableView,
                                                                             DelegateRef delegate) {
    return create<LyricsDataSource>(track, std::move(tableView), std::move(delegate));
}

LyricsDataSource::LyricsDataSource(const AudioEntity::Ptr& track, TableViewRef tableView, DelegateRef delegate)
    : SingleRowInfoDataSource(track, std::move(tableView), std::move(delegate), MediaFilterState()) {
    setSupportsSearch(false);
    setNoDataTableFooterMessage(std::string(kNoLyrics));
    // Offline, an empty list only means that no lyrics are stored on the item, so it has a message
    // of its own.
    setNoDataTableFooterMessageOffline(std::string(kNoCachedLyrics));
}

// Looks at the lyrics stored on the track, so the result can change when an answer from the server
// is written there.
bool LyricsDataSource::hasContent() const {
    auto track = configuredEntity();
    return track && !track->lyricsValue().empty();
}

BrowseObject LyricsDataSource::objectAtIndexPath(const IndexPath&) const {
    auto track = configuredEntity();
    return track ? escapeHtml(track->lyricsValue()) : std::string();
}

// Ends the search for the delegate whether or not the table is redrawn. A list without a delegate
// has nobody to tell and is left untouched.
void LyricsDataSource::finishSearch(bool reload) {
    auto d = delegate();
    if (!d) return;
    configureFooterMessage();
    d->dataSourceDidFinishSearch(*this);
    if (reload) reloadTableViewData();
}

bool LyricsDataSource::performFetch(platform::Error*) {
    const bool stored = hasContent();
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    auto track = configuredEntity();
    auto client = DataSourceEnvironment::mediaHarvester();
    // Offline, or without a track or client, the search ends at once with a reload, so stored
    // lyrics still appear and the begin call above gets its matching end.
    if (offlineMode() || !track || !client) {
        setDidPerformFetch(true);
        finishSearch(true);
        return stored;
    }
    std::weak_ptr<LyricsDataSource> weakSelf = std::static_pointer_cast<LyricsDataSource>(sharedDataSource());
    // The track is held weakly and apart from the list. If it is gone when the answer comes, the
    // lyrics are dropped but the list still finishes its search.
    std::weak_ptr<AudioEntity> weakTrack = track;
    // The server is asked by the track's name and artist, not by an id.
    client->getLyricsForTrack(track->nameValue(), track->artistNameValue(),
                              [weakSelf, weakTrack](const platform::Value& lyrics, const OptionalError& error) {
                                  auto self = weakSelf.lock();
                                  if (!self) return;
                                  self->setDidPerformFetch(true);
                                  // A server without lyrics answers with an error: what is stored stays.
                                  if (!error) {
                                      // A successful answer overwrites what is stored. Empty text,
                                      // or a value that is not a string, clears the lyrics, so
                                      // hasContent() turns false afterwards.
                                      if (auto t = weakTrack.lock())
                                          t->setLyrics(lyrics.isString() && !lyrics.string().empty()
                                                           ? std::optional<std::string>(lyrics.string())
                                                           : std::nullopt);
                                  }
                                  // After an error nothing on the track has changed, so the table
                                  // is not reloaded; the footer and the delegate are still brought
                                  // up to date.
                                  self->finishSearch(!error);
                              });
    // Tells whether lyrics were stored when the fetch began; those from the request reach the
    // table through the callback.
    return stored;
}

}  // namespace tonaric
