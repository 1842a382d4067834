/*
 * Builds two kinds of row on the shared base: one with a large cover beside up to three lines of
 * text, and a plain one that uses the table cell's own labels and image view. Configuring either
 * hands the item to the base first, then composes the text from the stored item, then requests the
 * cover. In the cover row the text takes two steps: updateCellText composes the full string, and
 * fitText shortens the title once layoutSubviews has given the label a width. The cover row also
 * observes the item's load operation and shows a spinner for it when the accessory place is free.
 */
#include "ViewControllers/Cells/BrowseListCell.h"

#include <algorithm>

#include "Application/UITweaks.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/ThemedLabel.h"
#include "platform/foundation/Operation.h"

namespace tonaric {

namespace ui = platform::ui;

// The singular is a whole phrase but the plural is only the noun: 1 gives "1 album", 0 gives "0
// albums" and 12 gives "12 albums".
std::string countText(std::int64_t count, const char* singular, const char* plural) {
    return count == 1 ? std::string(singular) : std::to_string(count) + " " + plural;
}

namespace {
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}
}  // namespace

// A playlist the server gives no picture shows the cover of its first track that has one.
AudioEntity::Ptr BrowseListCell::pictureOf(const AudioEntity::Ptr& item) {
    // The item must not be null. The result then is not null either, since a playlist without a
    // suitable track falls back to itself, and the caller relies on this when it dereferences the
    // result.
    if (item->type() != AudioEntityTypePlaylist || !item->coverArtValue().empty() || !item->coverArtUrlValue().empty())
        return item;
    auto track = PlaylistFactory::firstTrackWithCoverArt(item);
    return track ? track : item;
}

BrowseListCell::BrowseListCell(std::string reuseIdentifier)
    : BrowseListBaseTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      browseTextLabel_(std::make_shared<ui::Label>()),
      browseImageView_(std::make_shared<ui::ImageView>()) {
    browseTextLabel_->setAccessibilityIdentifier("browseTextLabel");
    // fitText reads this limit back to share the lines between the title and what follows it.
    browseTextLabel_->setNumberOfLines(3);
    browseImageView_->setAccessibilityIdentifier("browseImageView");
    browseImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    browseImageView_->setClipsToBounds(true);
}

void BrowseListCell::installSubviews() {
    contentView()->addSubview(browseImageView_);
    contentView()->addSubview(browseTextLabel_);
}

// The base call has to come first, because updateCellText takes the item from audioEntity() and
// the container's type from parentType().
void BrowseListCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                                 ImagePtr placeholder) {
    BrowseListBaseTableViewCell::configureCellForAudioEntity(entity, parent, placeholder);
    updateCellText();
    if (entity) tonaric_loadCoverArtForAudioEntity(*browseImageView_, *pictureOf(entity), placeholder);
    // The row follows the load state of the item it shows now.
    if (entity && entity != observedItem_) {
        // Configuring the same item again keeps the running observation; a different item replaces
        // it.
        observedItem_ = entity;
        std::weak_ptr<BrowseListCell> weak = std::static_pointer_cast<BrowseListCell>(sharedCell());
        loadObservation_ = entity->observe("loadOperation", [weak](const platform::ObservedChange&) {
            if (auto cell = weak.lock()) cell->adaptToLoadOperationState();
        });
    }
}

// A missing operation takes the spinner away. An unfinished one gets a spinner only while the
// accessory place is free, so neither a playing indicator nor an earlier spinner is displaced. An
// operation that is finished but still attached changes nothing here.
void BrowseListCell::adaptToLoadOperationState() {
    auto item = audioEntity();
    auto operation = item ? MediaHarvesterBase::loadOperationOf(item) : nullptr;
    auto spinner = spinner_.lock();
    if (!operation) {
        // Only the spinner this row put up goes; a playing indicator stays.
        if (spinner && accessoryView() == spinner) setAccessoryView(nullptr);
        spinner_.reset();
        return;
    }
    if (!operation->isFinished() && !accessoryView()) {
        auto theme = TNTheme::activeTheme();
        auto made = std::make_shared<ui::ActivityIndicatorView>(
            theme && theme->activityIndicatorStyle() == 1 ? ui::ActivityIndicatorStyle::White : ui::ActivityIndicatorStyle::Gray);
        made->setAccessibilityIdentifier("loadSpinner");
        made->startAnimating();
        setAccessoryView(made);
        spinner_ = made;
    }
}

// The parts keep a fixed order and absent values are left out: an album of 1999 with 12 tracks,
// 3600 seconds and the genre Rock reads "1999, 12 tracks, 1:00:00, Rock". Artists show no year,
// and audio books show no count.
void BrowseListCell::updateCellText() {
    auto item = audioEntity();
    if (!item) return;
    std::vector<std::string> parts;
    const auto type = item->type();
    if (item->yearValue() > 0 && type != AudioEntityTypeArtist) parts.push_back(std::to_string(item->yearValue()));
    const auto children = item->childCountValue();
    if (children > 0) {
        if (type == AudioEntityTypeArtist)
            parts.push_back(countText(children, "1 album", "albums"));
        else if ((type == AudioEntityTypeAlbum || type == AudioEntityTypePlaylist) && !item->isAudioBook())
            parts.push_back(countText(children, "1 track", "tracks"));
        else if (type == AudioEntityTypePodcast)
            parts.push_back(countText(children, "1 episode", "episodes"));
    }
    if (item->durationValue() > 0) parts.push_back(browseDurationText(static_cast<std::uint64_t>(item->durationValue())));
    if (!item->genreValue().empty()) parts.push_back(item->genreValue());

    // The row may have shown another item before, so the old subtitle is dropped first. Only an
    // album listed outside an artist gets one, preferably from its parent artist and otherwise
    // from its own artist name.
    subtitle_.reset();
    if (type == AudioEntityTypeAlbum && parentType() != AudioEntityTypeArtist) {
        auto artist = item->parentArtist();
        auto name = artist ? artist->name() : item->artistName();
        if (name && !name->empty()) subtitle_ = name;
    }
    // Below thumbnail mode 2 the artist becomes the first of the detail parts, as in "Artist,
    // 1999, 12 tracks", and no separate subtitle is passed on.
    if (subtitle_ && UITweaks::sharedTweaks()->listThumbnailMode() < 2) {
        parts.insert(parts.begin(), *subtitle_);
        subtitle_.reset();
    }
    detailParts_ = parts;
    themed::setTitleSubtitleDetailString(*browseTextLabel_, item->name(), subtitle_,
                                         parts.empty() ? std::nullopt : std::optional<std::string>(joined(parts)),
                                         item->isPlayingValue());
    // The uncut text is kept so that a later, wider layout starts from the whole title and not
    // from a shortened one. The width of -1 matches no real width, which makes fitText run again
    // for the new text.
    fullText_ = browseTextLabel_->attributedText();
    fittedWidth_ = -1;
    fitText();
}

void BrowseListCell::fitText() {
    // A long title keeps to the lines the artist and the counts leave it.
    const double width = browseTextLabel_->bounds().size.width;
    // Before the first layout the label has no width, and the text waits for the call from
    // layoutSubviews. An unchanged width needs no second fit.
    if (width <= 0 || width == fittedWidth_) return;
    fittedWidth_ = width;
    const auto& units = fullText_.utf16();
    // Each line break takes one line from the title: with a limit of 3, two breaks leave 3 - 2 = 1
    // line and one break leaves 2. The lower bound keeps one line for the title however many
    // breaks there are.
    const int lineBreaks = static_cast<int>(std::count(units.begin(), units.end(), u'\n'));
    const int titleLines = std::max(1, browseTextLabel_->numberOfLines() - lineBreaks);
    browseTextLabel_->setAttributedText(themed::titleWithinLines(fullText_, width, titleLines));
}

// The cover load is cancelled so that a late picture of the old item does not land in the reused
// row. observedItem_ is reset together with the observation; otherwise configuring the same item
// again would skip observing it.
void BrowseListCell::prepareForReuse() {
    BrowseListBaseTableViewCell::prepareForReuse();
    tonaric_cancelCoverArtLoading(*browseImageView_);
    browseImageView_->setImage(nullptr);
    setAccessoryView(nullptr);
    loadObservation_.reset();
    observedItem_.reset();
}

void BrowseListCell::layoutSubviews() {
    BrowseListBaseTableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // A content view of 320 by 60 gives a cover side of 52, text from 8 + 52 + 12 = 72 and a text
    // width of 320 - 72 - 8 = 240. The lower bounds keep a very small row from producing negative
    // sizes.
    const double side = std::max(0.0, b.size.height - 8);
    browseImageView_->setFrame({8, 4, side, side});
    const double left = 8 + side + 12;
    browseTextLabel_->setFrame({left, 0, std::max(0.0, b.size.width - left - 8), b.size.height});
    fitText();
}

// The point lies 22 in from the right edge at half height, so bounds of 320 by 60 give (298, 30).
platform::graphics::Point BrowseListCell::centerPointForPlayingIndicatorView() {
    const auto b = bounds();
    return {b.size.width - 22, b.size.height / 2};
}

// ---- the plain row

BrowseListTableViewCell::BrowseListTableViewCell(std::string reuseIdentifier)
    : BrowseListBaseTableViewCell(ui::TableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {}

// A symlink is replaced by its first child before the base stores the item, so the text, the cover
// and audioEntity() refer to that child. A symlink without children is shown as itself.
void BrowseListTableViewCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                                          ImagePtr placeholder) {
    auto item = entity;
    if (item && item->type() == AudioEntityTypeSymlink) {
        auto children = item->children();
        if (!children.empty()) item = children.front();
    }
    BrowseListBaseTableViewCell::configureCellForAudioEntity(item, parent, placeholder);
    updateCellText();
    if (!item || item->type() == AudioEntityTypeGenre) return;
    // The harvester, the address or a parsable form of it may be absent. The url is then empty,
    // and the call below still receives the placeholder.
    const auto& env = TNCoverArt::environment();
    auto harvester = env.mediaHarvester ? env.mediaHarvester() : nullptr;
    auto address = harvester ? harvester->getCoverArtURL(item->coverArt()) : std::nullopt;
    auto url = address ? platform::Url::parse(*address) : std::nullopt;
    tonaric_setImageWithURL(*imageView(), url, placeholder, nullptr, true);
}

// Unlike the cover row, this one also states a count of 0 for artists, albums and podcasts. The
// audio book test precedes the type tests, so such an item is counted as a book whatever its type,
// and the "Podcast" genre has to be tested before the general genre branch. A genre takes its
// albums from the child count and its tracks from trackNoValue: 3 and 40 give "3 albums, 40
// tracks".
std::string BrowseListTableViewCell::detailText() const {
    auto item = audioEntity();
    if (!item) return "";
    std::vector<std::string> parts;
    const auto type = item->type();
    const std::int64_t n = item->childCountValue();
    if (item->yearValue() > 0 && type != AudioEntityTypeArtist) parts.push_back(std::to_string(item->yearValue()));
    // Here 0 takes the singular noun too, whereas countText gives 0 the plural.
    auto atMostOne = [](std::int64_t c, const char* one, const char* many) {
        return std::to_string(c) + " " + (c <= 1 ? one : many);
    };
    if (item->isAudioBook()) {
        parts.push_back(atMostOne(n, "audio book", "audio books"));
    } else if (type == AudioEntityTypeArtist) {
        parts.push_back(countText(n, "1 album", "albums"));
    } else if (type == AudioEntityTypeAlbum) {
        parts.push_back(countText(n, "1 track", "tracks"));
    } else if (type == AudioEntityTypePodcast) {
        parts.push_back(countText(n, "1 episode", "episodes"));
    } else if (type == AudioEntityTypeGenre && item->genreValue() == "Podcast") {
        parts.push_back(atMostOne(n, "podcast", "podcasts"));
    } else if (type == AudioEntityTypeGenre) {
        if (n != 0) parts.push_back(atMostOne(n, "album", "albums"));
        if (item->trackNoValue() != 0) parts.push_back(atMostOne(item->trackNoValue(), "track", "tracks"));
    }
    if (item->durationValue() > 0) parts.push_back(browseDurationText(static_cast<std::uint64_t>(item->durationValue())));
    return joined(parts);
}

// The detail label may be absent, so it is checked and filled separately from the title.
void BrowseListTableViewCell::updateCellText() {
    auto item = audioEntity();
    if (!item) return;
    themed::setTitleDetailString(*textLabel(), item->name(), std::nullopt, showPlayingState());
    if (auto detail = detailTextLabel()) themed::setDetailString(*detail, detailText());
}

}  // namespace tonaric
