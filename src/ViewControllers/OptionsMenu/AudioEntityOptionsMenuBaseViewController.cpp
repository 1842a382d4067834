/*
 * Supplies what the pages of an options-menu card share: the item or station they are about, the
 * header with cover and title, and the drawing of one row kind into a cell. A configure call comes
 * first and fills the entity or station fields. loadView then builds the views, viewDidLoad fills
 * the header and subscribes to theme changes, and layout puts the header above the table. A page
 * with rows sets its own data source and calls configureCell from it. Title and cover are read
 * from the resolved entity, while the presented one is kept for the actions.
 */
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuBaseViewController.h"

#include <algorithm>
#include <cmath>

#include "Application/ApplicationState.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "DeepLinks/QuickActionsManager.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/AccessibilityDismissButton.h"
#include "Themes/TNThemeManager.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace ui = platform::ui;

AudioEntityOptionsMenuBaseViewController::AudioEntityOptionsMenuBaseViewController(std::weak_ptr<ApplicationState> state,
                                                                                   std::shared_ptr<TNThemeManager> themeManager)
    : state_(std::move(state)), themeManager_(std::move(themeManager)) {}

void* AudioEntityOptionsMenuBaseViewController::adoptedInterface(std::string_view name) {
    // The cast to the exact interface matters: with several base classes each one sits at its own
    // address, and a void pointer loses the type that would correct it. A new interface on this
    // class needs its own line here.
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == AudioEntityOptionsMenuPage::kInterfaceName) return static_cast<AudioEntityOptionsMenuPage*>(this);
    if (name == OptionsMenuSelectedAction::kInterfaceName) return static_cast<OptionsMenuSelectedAction*>(this);
    return ViewController::adoptedInterface(name);
}

// ---- configuration

void AudioEntityOptionsMenuBaseViewController::configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity,
                                                                       const std::shared_ptr<AudioEntity>& container,
                                                                       ContextMenuType type) {
    presentedEntity_ = entity;
    contextMenuType_ = type;
    auto resolved = entity ? AudioEntityRepository::resolvedAudioEntityFor(entity) : nullptr;
    resolvedEntity_ = resolved;
    AudioEntity::Ptr context = container;
    // A container passed in wins. Without one, a folder gets its parent folder and an album its
    // artist; for another type, such as a track, the context stays null. The test looks at the
    // presented entity, not at the resolved one.
    if (!context && entity) {
        if (entity->type() == AudioEntityTypeFolder)
            context = entity->parentFolder();
        else if (entity->type() == AudioEntityTypeAlbum)
            context = entity->parentArtist();
    }
    containerContext_ = context;
    // Containers load their children while the menu shows, so that the counts and the
    // actions see all of them.
    if (auto state = applicationState(); state && resolved)
        if (auto harvester = state->mediaHarvester()) harvester->loadEntity(resolved, nullptr);
}

// Leaves the entity fields alone. With no resolved entity, headerTitle falls through to the
// station's name and the header shows the placeholder unless a card cover was set.
void AudioEntityOptionsMenuBaseViewController::configureForRadioStation(const platform::Value& station, ContextMenuType type) {
    radioStation_ = RadioStationMetadata::newRadioStationMetadataWithDict(station);
    contextMenuType_ = type;
}

// Gives an empty order when the application state is gone or its manager is not a
// QuickActionsManager, so callers need no null check.
std::vector<std::uint64_t> AudioEntityOptionsMenuBaseViewController::quickActionOrder() const {
    auto state = applicationState();
    auto manager = state ? std::dynamic_pointer_cast<QuickActionsManager>(state->quickActionsManager()) : nullptr;
    return manager ? manager->presentationOrderForUser() : std::vector<std::uint64_t>{};
}

// ---- rendering

double AudioEntityOptionsMenuBaseViewController::rowHeight() { return ContextMenuCell::rowHeight(kRowHeight); }

ContextMenuRowContent AudioEntityOptionsMenuBaseViewController::contentForCellType(ContextMenuCellType kind,
                                                                                   const CacheStatus* status,
                                                                                   const AudioEntity* playlist) const {
    // The context carries raw pointers. This local shared pointer keeps the entity alive until
    // contextMenuRowContent has returned.
    auto resolved = resolvedEntity();
    ContextMenuRowContext context;
    context.resolvedEntity = resolved.get();
    context.cacheStatus = status;
    context.playlist = playlist;
    // The order is looked up just for quick-action rows; other kinds get the context's default.
    if (kind >= ContextMenuCellFirstQuickAction && kind <= ContextMenuCellLastQuickAction) context.quickActionOrder = quickActionOrder();
    return contextMenuRowContent(kind, context);
}

void AudioEntityOptionsMenuBaseViewController::configureCell(ContextMenuCell& cell, ContextMenuCellType kind,
                                                             const CacheStatus* status, const AudioEntity* playlist) const {
    const auto content = contentForCellType(kind, status, playlist);
    cell.configureCellWithText(content.text, content.imageName, false);
    // A text wider than the card's row (a long name, a row with its disclosure mark) is set
    // smaller rather than cut, down to 13 points at the default text size; what is still too
    // wide there takes a second line, which the row has room for at that size.
    const double room = kCardWidth - ContextMenuCell::kTextLeading - ContextMenuCell::kTextTrailing -
                        (content.disclosure ? kDisclosureWidth : 0);
    // Measured at the usual font size, so the shrinking below can scale it in proportion.
    const double width = ContextMenuCell::widthForText(content.text, false);
    if (width > room) {
        const double usual = ContextMenuCell::fontSize();
        // The 13-point floor grows with the user's text size, so large text is not shrunk to a
        // fixed small size.
        const double smallest = std::round(kSmallestRowFontSize * usual / ContextMenuCell::kFontSize);
        // Rounding down keeps the estimated width within the room. With a usual and default size
        // of 16, a width of 300 and a room of 240, the fit is floor(12.8) = 12, and the floor of
        // 13 wins.
        const double size = std::max(smallest, std::floor(usual * room / width));
        auto label = cell.contextMenuLabel();
        label->setFont(platform::graphics::Font::systemFont(size));
        // True when the floor won over the fit: in the example above 300 * 13 / 16 = 243.75, still
        // over 240, so the text wraps.
        if (width * size / usual > room) label->setNumberOfLines(2);
    }
    cell.setTag(static_cast<long>(kind));
    // None is set explicitly because a reused cell may still carry the mark of the row it showed
    // before.
    cell.setAccessoryType(content.disclosure ? ui::TableViewCellAccessoryType::DisclosureIndicator : ui::TableViewCellAccessoryType::None);
}

// ---- header

platform::graphics::ImagePtr AudioEntityOptionsMenuBaseViewController::coverImage() const {
    // A cover that was set, even a null one, is the answer here, and the image view is not asked.
    if (cardCover_) return *cardCover_;
    return headerImageView_ ? headerImageView_->image() : nullptr;
}

void AudioEntityOptionsMenuBaseViewController::setCardCover(platform::graphics::ImagePtr image) {
    cardCover_ = std::move(image);
    // A null image is remembered but not drawn, so the header keeps what it shows. Before the view
    // loads the image is just stored, and initTableViewHeader picks it up later.
    if (headerImageView_ && *cardCover_) headerImageView_->setImage(*cardCover_);
}

// The card's loadView must have run: without its image view there is nothing to observe and the
// call does nothing.
void AudioEntityOptionsMenuBaseViewController::followCoverOf(const AudioEntityOptionsMenuBaseViewController& card) {
    auto source = card.headerImageView_;
    if (!source) return;
    std::weak_ptr<AudioEntityOptionsMenuBaseViewController> weak =
        std::static_pointer_cast<AudioEntityOptionsMenuBaseViewController>(sharedController());
    // Both ends are weak, so the observation keeps neither this page nor the card's image view
    // alive, and a change that arrives after either has gone is ignored.
    std::weak_ptr<ui::ImageView> weakSource = source;
    cardCoverObservation_ = source->observe("image", [weak, weakSource](const platform::ObservedChange&) {
        auto self = weak.lock();
        auto shown = weakSource.lock();
        if (self && shown) self->setCardCover(shown->image());
    });
}

platform::graphics::ImagePtr AudioEntityOptionsMenuBaseViewController::fullsizeCoverArtPlaceholderImage() const {
    // A page made without a theme manager uses the global active theme. With no theme at all the
    // placeholder is null.
    auto theme = themeManager_ ? themeManager_->activeTheme() : TNTheme::activeTheme();
    return theme ? theme->fullsizeCoverArtPlaceholderImage() : nullptr;
}

// The first match wins: menu type 13, then the play queue, the resolved entity's name, the
// station's name, and finally an empty string. An entity without a name falls through to the
// station.
std::string AudioEntityOptionsMenuBaseViewController::headerTitle() const {
    if (contextMenuType_ == 13) return "Play something for me...";
    auto resolved = resolvedEntity();
    if (resolved && resolved->type() == AudioEntityTypePlayQueue) return "Play queue";
    if (resolved && resolved->name()) return *resolved->name();
    if (radioStation_) return radioStation_->name().value_or("");
    return "";
}

void AudioEntityOptionsMenuBaseViewController::loadView() {
    // fullContentHeight is virtual, so a subclass that computes its own height gets a root view of
    // that size.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kCardWidth, fullContentHeight()});
    headerView_ = std::make_shared<ui::View>();
    headerView_->setAccessibilityIdentifier("headerView");
    headerImageView_ = std::make_shared<ui::ImageView>();
    headerImageView_->setAccessibilityIdentifier("headerImageView");
    headerImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Aspect fill lets a cover that is not square spill over its frame. Clipping cuts the overflow
    // and the corners.
    headerImageView_->setClipsToBounds(true);
    headerImageView_->layer().cornerRadius = 4;
    headerLabel_ = std::make_shared<ui::Label>();
    headerLabel_->setAccessibilityIdentifier("headerLabel");
    headerLabel_->setNumberOfLines(2);
    headerView_->addSubview(headerImageView_);
    headerView_->addSubview(headerLabel_);
    tableView_ = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    // Rows scrolled past the list's top must not show over the header.
    tableView_->setClipsToBounds(true);
    tableView_->setAccessibilityIdentifier("optionsMenuTable");
    root->addSubview(headerView_);
    root->addSubview(tableView_);
    setView(root);
}

void AudioEntityOptionsMenuBaseViewController::viewDidLayoutSubviews() {
    const ui::Rect b = view()->bounds();
    headerView_->setFrame({0, 0, b.width(), kHeaderHeight});
    // The cover is centred in the header: (88 - 64) / 2 = 12. The label then starts at 12 * 2 + 64
    // = 88 and, on a card 288 wide, gets 288 - 88 - 12 = 188. The lower bounds of zero below keep
    // narrow or short bounds from giving negative sizes.
    const double inset = (kHeaderHeight - kCoverSize) / 2;
    headerImageView_->setFrame({inset, inset, kCoverSize, kCoverSize});
    const double labelX = inset * 2 + kCoverSize;
    headerLabel_->setFrame({labelX, 0, std::max(0.0, b.width() - labelX - inset), kHeaderHeight});
    tableView_->setFrame({0, kHeaderHeight, b.width(), std::max(0.0, b.height() - kHeaderHeight)});
}

void AudioEntityOptionsMenuBaseViewController::viewDidLoad() {
    initTableViewHeader();
    onThemeChange<AudioEntityOptionsMenuBaseViewController>(
        *this,
        [](AudioEntityOptionsMenuBaseViewController& s, const TNThemePtr& theme, TNThemeChangeType type) { s.applyTheme(theme, type); },
        themeManager_);
    tn_setAccessibilityFocus(*headerLabel_);
    headerLabel_->setAccessibilityHint("Context menu");
}

void AudioEntityOptionsMenuBaseViewController::initTableViewHeader() {
    headerView_->setBackgroundColor(platform::graphics::Color::white(0.95, 1));
    // A null card cover ends up in the next branch, so the page then loads the entity's own cover,
    // with the placeholder passed along.
    if (auto image = coverImage()) {
        headerImageView_->setImage(image);
    } else if (auto resolved = resolvedEntity()) {
        tonaric_loadCoverArtForAudioEntity(*headerImageView_, *resolved, fullsizeCoverArtPlaceholderImage());
    } else {
        headerImageView_->setImage(fullsizeCoverArtPlaceholderImage());
    }
    updateHeaderText();
}

void AudioEntityOptionsMenuBaseViewController::updateHeaderText() {
    // Lets callers refresh the title before the view has loaded. The label is made together with
    // the header view, so one check covers both.
    if (!headerView_) return;
    themed::setTitleDetailString(*headerLabel_, headerTitle(), std::nullopt);
}

void AudioEntityOptionsMenuBaseViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    if (!theme) return;
    theme->applyContextMenuThemeToTableView(*tableView_, changeType);
    headerView_->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    view()->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    // The title is set again because its colours are arguments of the same call as the text.
    themed::setTitleDetailString(*headerLabel_, headerTitle(), std::nullopt, theme->contextMenuHeaderTextColor(),
                                 theme->contextMenuHeaderTextColor());
    tn_accessibilityDismissButton(*view());
}

}  // namespace tonaric
