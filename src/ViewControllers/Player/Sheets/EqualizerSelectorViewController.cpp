/*
 * Presents the presets as a table under a fixed header with a title and an on/off switch.
 * configureForAudioEntity must run before the view loads, because it fills equalizers_, from which
 * loadView takes the card's height and the table its rows. User input goes to the manager, and
 * updateEqualizerSwitch then reads the state back, so the controls show what the manager holds.
 * The sort control, built when the table first asks for its section header, writes the
 * process-wide index and rebuilds the list. The manager is held weakly; without it the list comes
 * out empty and the switch off.
 */
#include "ViewControllers/Player/Sheets/EqualizerSelectorViewController.h"

#include "AudioEqualizer/EqualizerManager.h"
#include "Themes/AccessibilityDismissButton.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/Player/Sheets/EqualizerSelectorTableViewCell.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Transition.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
int& equalizerSortingIndex() {
    static int index = 0;  // process-wide on purpose: the order outlives the card, not the process
    return index;
}
constexpr double kEqualizerTitleRowHeight = 44;
// Wide enough for "Recently used" in full.
constexpr double kSortingControlWidth = 240;
}  // namespace

int EqualizerSelectorViewController::rememberedSortingIndex() { return equalizerSortingIndex(); }
void EqualizerSelectorViewController::setRememberedSortingIndex(int index) { equalizerSortingIndex() = index; }

EqualizerSelectorViewController::EqualizerSelectorViewController(std::shared_ptr<TNThemeManager> themeManager)
    : themeManager_(std::move(themeManager)) {}

// Each cast to the interface type has to happen before the pointer becomes void*. With several
// bases, the interface's part of the object can lie at a different address from the object itself,
// and a plain this would be wrong once the caller casts it back.
void* EqualizerSelectorViewController::adoptedInterface(std::string_view name) {
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == EqualizerSelectorPage::kInterfaceName) return static_cast<EqualizerSelectorPage*>(this);
    return ViewController::adoptedInterface(name);
}

void EqualizerSelectorViewController::configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity,
                                                              const std::shared_ptr<EqualizerManager>& equalizerManager,
                                                              const std::shared_ptr<AudioPlayerBase>& audioPlayer) {
    audioEntity_ = entity;
    manager_ = equalizerManager;
    audioPlayer_ = audioPlayer;
    equalizers_ = equalizersForCurrentSorting();
}

// Returns an empty list when the manager is gone. Index 0 means by last use; other values fall
// through to the order by name.
std::vector<Equalizer::Ptr> EqualizerSelectorViewController::equalizersForCurrentSorting() const {
    auto manager = manager_.lock();
    if (!manager) return {};
    auto control = sorting_.lock();
    // Before the header exists the list follows the order the header will show.
    const int index = control ? control->selectedSegmentIndex() : rememberedSortingIndex();
    return index == 0 ? manager->equalizersByLastUseDate() : manager->equalizersByName();
}

// Header plus as many whole rows as fit in 80% of the screen height, less 88 points. On a screen
// 800 high that is 640 - 88 = 552, and 552 / 44 gives 12 rows: 20 presets make 12 * 44 + 88 = 616,
// while 3 presets make 220. The clamp to 0 covers very low screens, so the result does not drop
// below kHeaderHeight.
double EqualizerSelectorViewController::fullContentHeight() {
    const long fitting = static_cast<long>(ui::Screen::main().bounds().height() * 0.8 - 88) / static_cast<long>(kRowHeight);
    const long rows = std::min<long>(std::max<long>(fitting, 0), static_cast<long>(equalizers_.size()));
    return static_cast<double>(rows) * kRowHeight + kHeaderHeight;
}

void EqualizerSelectorViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 288, fullContentHeight()});
    headerBar_ = std::make_shared<ui::View>();
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setAccessibilityIdentifier("titleLabel");
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    enableLabel_ = std::make_shared<ui::Label>();
    enableLabel_->setAccessibilityIdentifier("enableEqualizerLabel");
    switch_ = std::make_shared<ui::Switch>();
    switch_->setAccessibilityIdentifier("enableEqualizerSwitch");
    // The controller owns the switch and the switch owns this action, so a strong pointer here
    // would close a cycle and neither would be freed. The cast back is sound because the weak
    // pointer was taken from this very object.
    std::weak_ptr<ui::ViewController> weak = sharedController();
    switch_->addAction(ui::kControlEventValueChanged, [weak](ui::Control& sender, unsigned) {
        if (auto s = weak.lock())
            static_cast<EqualizerSelectorViewController&>(*s).equalizerEnabledSwitchChangedValue(static_cast<ui::Switch&>(sender));
    });
    for (auto v : std::vector<std::shared_ptr<ui::View>>{titleLabel_, enableLabel_, switch_}) headerBar_->addSubview(v);
    tableView_ = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    // Rows scrolled past the list's top must not show over the header above it.
    tableView_->setClipsToBounds(true);
    tableView_->setAccessibilityIdentifier("equalizerTable");
    root->addSubview(headerBar_);
    root->addSubview(tableView_);
    setView(root);
}

void EqualizerSelectorViewController::viewDidLayoutSubviews() {
    const ui::Rect b = view()->bounds();
    headerBar_->setFrame({0, 0, b.width(), kHeaderHeight});
    titleLabel_->setFrame({16, 0, b.width() - 32, kEqualizerTitleRowHeight});
    // The switch keeps its own size and only its position is computed. It has to be placed before
    // the label, whose width is taken from the switch's x. With a 50 by 30 switch in a card 288
    // wide, the switch goes to x 222, y 51, and the label is 198 wide, ending at 214, 8 points
    // short of the switch.
    const ui::Size switchSize = switch_->frame().size;
    switch_->setFrame({b.width() - 16 - switchSize.width, kEqualizerTitleRowHeight + (44 - switchSize.height) / 2,
                       switchSize.width, switchSize.height});
    enableLabel_->setFrame({16, kEqualizerTitleRowHeight, switch_->frame().x() - 24, 44});
    tableView_->setFrame({0, kHeaderHeight, b.width(), std::max(0.0, b.height() - kHeaderHeight)});
}

void EqualizerSelectorViewController::viewDidLoad() {
    enableLabel_->setText("Use Equalizer");
    // Both registrations come before the reload at the end, since viewForHeader and cellForRow
    // dequeue by these identifiers.
    tableView_->registerHeaderFooter(kHeaderReuseIdentifier, [](const std::string& id) {
        return std::make_shared<ui::TableViewHeaderFooterView>(id);
    });
    tableView_->registerCell(EqualizerSelectorTableViewCell::kReuseIdentifier, [](const std::string& id) -> ui::TableViewCellPtr {
        return ThemeAwareCell::create<EqualizerSelectorTableViewCell>(id);
    });
    // Needs the controller to be owned by a shared pointer already, as the table takes its data
    // source and delegate as shared pointers.
    auto self = std::static_pointer_cast<EqualizerSelectorViewController>(sharedController());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    onThemeChange<EqualizerSelectorViewController>(
        *this,
        [](EqualizerSelectorViewController& s, const TNThemePtr& theme, TNThemeChangeType type) { s.applyTheme(theme, type); },
        themeManager_);
    tn_setAccessibilityFocus(*titleLabel_);
    titleLabel_->setIsAccessibilityElement(true);
    titleLabel_->setAccessibilityTraits(titleLabel_->accessibilityTraits() | ui::kTraitHeader);
    tableView_->reloadData();
}

// Read again on each appearance, since the manager's state may have changed while the card was
// hidden.
void EqualizerSelectorViewController::viewWillAppear(bool) { updateEqualizerSwitch(); }

// Copies the manager's state into the switch and into the title's spoken label. A switched-off
// equalizer, a missing manager and an enabled equalizer without an active preset are all announced
// as inactive. The null checks allow a call before loadView has made the controls.
void EqualizerSelectorViewController::updateEqualizerSwitch() {
    auto manager = manager_.lock();
    const bool enabled = manager && manager->equalizerEnabled();
    if (switch_) switch_->setOn(enabled);
    auto active = enabled ? manager->activeEqualizer() : nullptr;
    if (titleLabel_)
        titleLabel_->setAccessibilityLabel(active ? "Select Equalizer: Active Equaliser is " + active->name()
                                                  : "Select Equalizer: Equaliser is Inactive");
}

void EqualizerSelectorViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    if (!theme) return;
    theme->applyContextMenuThemeToTableView(*tableView_, changeType);
    view()->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    enableLabel_->setTextColor(theme->titleColor());
    switch_->setOnTintColor(theme->tintColor());
    themed::setTitleDetailString(*titleLabel_, std::string("Equalizer"), std::nullopt, true);
    // The section header is null until the table has asked for it; viewForHeader themes a new one
    // itself, so neither order of events leaves it unthemed.
    if (sectionHeader_) theme->applyThemeToTableViewHeaderFooterView(*sectionHeader_);
    tn_accessibilityDismissButton(*view());
}

// Builds the header once and returns the same one afterwards. The sort handler reloads the table
// from inside the control's own event, and a fresh header on each reload would replace the control
// the user is touching.
std::shared_ptr<ui::View> EqualizerSelectorViewController::viewForHeader(ui::TableView& table, int) {
    if (sectionHeader_) return sectionHeader_;
    auto header = table.dequeueReusableHeaderFooterView(kHeaderReuseIdentifier);
    header->setFrame({0, 0, table.bounds().width(), kSectionHeaderHeight});
    auto control = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Recently used", "By Name"});
    control->setAccessibilityIdentifier("equaliserSortingSegmentedControl");
    control->setFrame({0, 0, kSortingControlWidth, 32});
    // Centred in a header 288 wide, the control spans x 24 to 264; the flexible side margins are
    // there to keep it centred when the width changes.
    control->setCenter({header->bounds().width() / 2, header->bounds().height() / 2});
    control->setAutoresizingMask(ui::kFlexibleLeftMargin | ui::kFlexibleRightMargin);
    // Starts from the index that equalizersForCurrentSorting has used until now, so the control
    // agrees with the rows already listed.
    control->setSelectedSegmentIndex(rememberedSortingIndex());
    // In the content view: the header's content view would lie over a control beside it.
    header->contentView()->setFrame(header->bounds());
    header->contentView()->addSubview(control);
    if (auto theme = TNTheme::activeTheme()) theme->applyThemeToTableViewHeaderFooterView(*header);
    std::weak_ptr<ui::ViewController> weak = sharedController();
    control->addAction(ui::kControlEventValueChanged, [weak](ui::Control& sender, unsigned) {
        if (auto s = weak.lock())
            static_cast<EqualizerSelectorViewController&>(*s).equalizerSortingSegmentedControlChangedValue(
                static_cast<ui::SegmentedControl&>(sender));
    });
    // From here on equalizersForCurrentSorting reads the control instead of the remembered index.
    // The weak pointer is enough because the header's content view holds the control and
    // sectionHeader_ holds the header.
    sorting_ = control;
    sectionHeader_ = header;
    return header;
}

// The list is replaced before the reload, because the row count and the cells are both read from
// equalizers_.
void EqualizerSelectorViewController::equalizerSortingSegmentedControlChangedValue(ui::SegmentedControl& control) {
    setRememberedSortingIndex(control.selectedSegmentIndex());
    equalizers_ = equalizersForCurrentSorting();
    tableView_->reloadData();
}

// The switch is set again from the manager rather than left as tapped; if the manager is gone, it
// goes back to off.
void EqualizerSelectorViewController::equalizerEnabledSwitchChangedValue(ui::Switch& control) {
    if (auto manager = manager_.lock()) manager->setEqualizerEnabled(control.isOn());
    updateEqualizerSwitch();
}

int EqualizerSelectorViewController::numberOfRows(ui::TableView&, int) { return static_cast<int>(equalizers_.size()); }

ui::TableViewCellPtr EqualizerSelectorViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::static_pointer_cast<EqualizerSelectorTableViewCell>(
        table.dequeueReusableCell(EqualizerSelectorTableViewCell::kReuseIdentifier));
    // The row is not checked against the list, so equalizers_ must not change under a loaded table
    // without a reloadData.
    cell->setEqualizer(equalizers_[static_cast<std::size_t>(ip.row)]);
    return cell;
}

// Picking a row also turns on an equalizer that was off. The preset is selected first, so the
// equalizer does not come on with the previous choice still selected. equalizers_ is not sorted
// again here, so in the "Recently used" order the tapped row keeps its place under the finger.
void EqualizerSelectorViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    if (auto manager = manager_.lock()) {
        manager->setSelectedEqualizer(equalizers_[static_cast<std::size_t>(ip.row)]);
        manager->setEqualizerEnabled(true);
    }
    updateEqualizerSwitch();
    table.deselectRow(ip, true);
    // The selected preset's name is emphasised: the rows re-read it.
    for (const auto& cell : table.visibleCells()) static_cast<ThemeAwareCell&>(*cell).updateForCurrentTheme();
}

void EqualizerSelectorViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    auto self = std::static_pointer_cast<EqualizerSelectorViewController>(sharedController());
    // Captured strongly, so the controller outlives the animation even if it is dismissed
    // meanwhile. The height is worked out inside the block because the number of fitting rows
    // depends on the screen's bounds.
    coordinator.animateAlongside([self, size](ui::TransitionCoordinator&) {
        if (!self->isViewLoaded()) return;
        auto own = self->view();
        double h = self->fullContentHeight();
        if (h == 0) h = own->frame().height();
        if (h == size.height) return;
        // In a sheet the card is what sits centred on the screen.
        if (auto parent = self->parent(); parent && parent->isKindOfClass(ui::FormSheetController::kClassName)) {
            // The sheet is asked to resize its content and keeps its width; the card's own frame
            // is not touched in this case.
            auto sheet = std::static_pointer_cast<ui::FormSheetController>(parent);
            sheet->resizeContentView({sheet->contentViewSize.width, h});
            return;
        }
        // Outside a sheet the card centres itself in the new size. A card of 288 by 220 in 800 by
        // 400 goes to x 256, y 90.
        own->setFrame({(size.width - own->frame().width()) / 2, (size.height - h) / 2, own->frame().width(), h});
    });
}

}  // namespace tonaric
