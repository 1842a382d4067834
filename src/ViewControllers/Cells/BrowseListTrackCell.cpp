/*
 * Fills and lays out the rows of tracks and radio stations. Configuring a row hands the item to
 * the base class and then writes the labels from audioEntity(), so the text can be written again
 * later without a new item. Layout depends on two values kept between calls: whether the number
 * column is in use, decided while the text is written, and the shift made for a section index. The
 * cover variant builds on this through a virtual left inset, which moves the labels right by one
 * row height and leaves the gap for the picture.
 */
#include "ViewControllers/Cells/BrowseListTrackCell.h"

#include "Application/CoverArt/CoverArtLoading.h"
#include "Themes/ThemedLabel.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kTrackNumberWidth = 36, kTrackDurationWidth = 64, kTrackCellMargin = 8;
// The duration ends clear of the status indicator at the right edge (the starred picture
// reaches 14 points in).
constexpr double kTrackDurationRightMargin = 18;
}  // namespace

// The labels are made and styled here but belong to no view yet; installSubviews adds them to the
// content view.
BrowseListTrackCell::BrowseListTrackCell(std::string reuseIdentifier)
    : BrowseListBaseTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)),
      trackNameLabel_(std::make_shared<ui::Label>()),
      trackNumberLabel_(std::make_shared<ui::Label>()),
      trackDurationLabel_(std::make_shared<ui::Label>()) {
    trackNameLabel_->setAccessibilityIdentifier("trackNameLabel");
    trackNameLabel_->setNumberOfLines(2);
    trackNumberLabel_->setAccessibilityIdentifier("trackNumberLabel");
    trackNumberLabel_->setTextAlignment(ui::TextAlignment::Center);
    trackDurationLabel_->setAccessibilityIdentifier("trackDurationLabel");
    trackDurationLabel_->setTextAlignment(ui::TextAlignment::Right);
}

void BrowseListTrackCell::installSubviews() {
    for (const auto& label : {trackNumberLabel_, trackNameLabel_, trackDurationLabel_}) contentView()->addSubview(label);
}

void BrowseListTrackCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                                      ImagePtr placeholder) {
    // The base call comes first because updateCellText and detailLine read the item back through
    // audioEntity() and parentType().
    BrowseListBaseTableViewCell::configureCellForAudioEntity(entity, parent, std::move(placeholder));
    updateCellText();
}

// In an album row the artist appears when it differs from the name of the item's parentArtist(),
// or when there is no parentArtist() to compare with. Elsewhere artist "A" and album "B" give "A -
// B", one of them alone stands without the dash, and with neither there is no line.
std::optional<std::string> BrowseListTrackCell::detailLine() const {
    auto item = audioEntity();
    if (!item) return std::nullopt;
    if (parentType() == AudioEntityTypeAlbum) {
        auto artist = item->parentArtist();
        if (artist && artist->name() == item->artistName()) return std::nullopt;
        return item->artistName();
    }
    if (item->isRadioStation()) return item->isLocalRadioStation() ? std::nullopt : std::optional<std::string>("From server");
    const auto artist = item->artistName(), album = item->albumName();
    if (artist && album) return *artist + " - " + *album;
    return artist ? artist : album;
}

void BrowseListTrackCell::updateCellText() {
    auto item = audioEntity();
    if (!item) return;
    const bool emphasis = item->isPlayingValue();
    // A negative duration becomes 0 before the cast, since -1 as an unsigned 64-bit number would
    // be an enormous length.
    themed::setDuration(*trackDurationLabel_, static_cast<std::uint64_t>(std::max(0, item->durationValue())), emphasis);
    // A station has no place in an album: its row gives the number's column to its name.
    const bool numbered = !item->isRadioStation();
    // layoutSubviews reads numberShown_ to place the name, so a new layout is needed when the
    // column comes or goes, and is skipped when a text update leaves it as it was.
    if (numbered != numberShown_) {
        numberShown_ = numbered;
        setNeedsLayout();
    }
    trackNumberLabel_->setHidden(!numbered);
    const auto number = item->trackNoValue();
    // A number of 7 gives "7" and 0 or less gives "-". A station gets the empty string, which also
    // clears the number of a track shown here before.
    themed::setTrackNumberString(*trackNumberLabel_, !numbered ? "" : number >= 1 ? std::to_string(number) : "-", emphasis);
    themed::setTitleDetailString(*trackNameLabel_, item->name(), detailLine(), emphasis);
}

void BrowseListTrackCell::accountForSectionIndex(bool shown) {
    // Negative because layoutSubviews adds it to the right end: in a row 320 wide the duration
    // ends at 302, or at 294 beside an index.
    durationRightPadding_ = shown ? -8 : 0;
    setNeedsLayout();
}

void BrowseListTrackCell::layoutSubviews() {
    BrowseListBaseTableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    const double left = leadingInset();
    const double durationRight = b.size.width - kTrackDurationRightMargin + durationRightPadding_;
    trackNumberLabel_->setFrame({left, 0, kTrackNumberWidth, b.size.height});
    trackDurationLabel_->setFrame({durationRight - kTrackDurationWidth, 0, kTrackDurationWidth, b.size.height});
    const double nameLeft = left + (numberShown_ ? kTrackNumberWidth : kTrackCellMargin);
    // With a width of 320, no inset and no index, the duration fills 238 to 302. A numbered name
    // starts at 36 and is 302 - 64 - 36 - 8 = 194 wide; a station's starts at 8 and is 222 wide.
    // The clamp keeps a very narrow row from giving a negative width.
    trackNameLabel_->setFrame({nameLeft, 0, std::max(0.0, durationRight - kTrackDurationWidth - nameLeft - kTrackCellMargin),
                               b.size.height});
}

platform::graphics::Point BrowseListTrackCell::centerPointForPlayingIndicatorView() {
    const auto b = bounds();
    return {b.size.width - 22, b.size.height / 2};
}

void BrowseListTrackCell::showPlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    fadeInPlayingIndicatorOverAffectedViews(indicator);
}

void BrowseListTrackCell::hidePlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    fadeOutPlayingIndicatorOverAffectedViews(indicator);
}

// Extends the base's list rather than replacing it, so whatever the base fades still fades along
// with the duration.
std::vector<std::shared_ptr<ui::View>> BrowseListTrackCell::viewsAffectedByPlaybackIndicator() {
    auto views = BrowseListBaseTableViewCell::viewsAffectedByPlaybackIndicator();
    views.push_back(trackDurationLabel_);
    return views;
}

// ---- with cover

BrowseListTrackWithCoverCell::BrowseListTrackWithCoverCell(std::string reuseIdentifier)
    : BrowseListTrackCell(std::move(reuseIdentifier)), coverImageView_(std::make_shared<ui::ImageView>()) {
    coverImageView_->setAccessibilityIdentifier("coverImageView");
    coverImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    coverImageView_->setClipsToBounds(true);
}

void BrowseListTrackWithCoverCell::installSubviews() {
    BrowseListTrackCell::installSubviews();
    contentView()->addSubview(coverImageView_);
}

// The cover's column is as wide as the row is high: in a row 60 high the number starts at 60 and
// the name at 96.
double BrowseListTrackWithCoverCell::leadingInset() const { return bounds().size.height; }

void BrowseListTrackWithCoverCell::layoutSubviews() {
    BrowseListTrackCell::layoutSubviews();
    const double h = contentView()->bounds().size.height;
    // A margin of 4 on each side makes a square of 52 in a row 60 high; below a height of 8 the
    // side stays 0.
    coverImageView_->setFrame({4, 4, std::max(0.0, h - 8), std::max(0.0, h - 8)});
}

void BrowseListTrackWithCoverCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                                               ImagePtr placeholder) {
    // The placeholder is copied here, not moved, because the cover load below needs it again.
    BrowseListTrackCell::configureCellForAudioEntity(entity, parent, placeholder);
    if (entity) tonaric_loadCoverArtForAudioEntity(*coverImageView_, *entity, placeholder);
}

void BrowseListTrackWithCoverCell::prepareForReuse() {
    BrowseListTrackCell::prepareForReuse();
    // The load is cancelled before the picture is cleared, so that a late cover of the old item
    // does not turn up in the row's next use.
    tonaric_cancelCoverArtLoading(*coverImageView_);
    coverImageView_->setImage(nullptr);
}

}  // namespace tonaric
