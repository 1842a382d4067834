/*
 * Offers a menu of sleep timer actions under a header that counts down the time left. The
 * constructor picks the rows from the timer's current state, and the card's height follows from
 * their number. Each cell carries its item as a tag, which didSelectRow turns into a call on the
 * sleep timer before closing the card. A repeating timer, started in viewDidLoad and stopped in
 * viewDidDisappear or the destructor, refreshes the header but not the rows. The sleep timer is
 * held weakly, and when it is gone the card looks as it does with no timer running.
 */
#include "ViewControllers/Player/Sheets/SleepTimerViewController.h"

#include <cinttypes>
#include <cstdio>

#include "Application/SleepTimerController.h"
#include "Themes/AccessibilityDismissButton.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/Player/PlayerImages.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// Limits of the custom duration in seconds: 5 minutes to 8 hours.
constexpr double kSleepStepperMinimum = 300;
constexpr double kSleepStepperMaximum = 28800;
constexpr double kSleepTitleRowHeight = 48;

// Whole rows that fit in 80% of the screen height less 88 points, between 0 and the number of
// items. With rows 44 high, a screen of 900 gives 632 / 44 = 14, cut to 6 for six items; a screen
// of 200 gives 72 / 44 = 1.
int sleepTimerRowsFitting(double screenHeight, std::size_t items, double rowHeight) {
    const long fitting = static_cast<long>(screenHeight * 0.8 - 88) / static_cast<long>(rowHeight);
    return static_cast<int>(std::min<long>(std::max<long>(fitting, 0), static_cast<long>(items)));
}
}  // namespace

SleepTimerViewController::SleepTimerViewController(std::shared_ptr<SleepTimerController> sleepTimer,
                                                   std::shared_ptr<TNThemeManager> themeManager)
    : sleepTimer_(sleepTimer), themeManager_(std::move(themeManager)) {
    // Has to happen before the view loads, because loadView sizes the card by the number of items.
    configureItems();
}

// Covers a controller released without viewDidDisappear having run, which would otherwise leave
// the repeating timer firing.
SleepTimerViewController::~SleepTimerViewController() {
    if (updateTimer_) updateTimer_->invalidate();
}

// The cast to the interface comes before the conversion to void*, since that base may lie at
// another address than the object.
void* SleepTimerViewController::adoptedInterface(std::string_view name) {
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == SleepTimerPage::kInterfaceName) return static_cast<SleepTimerPage*>(this);
    return ViewController::adoptedInterface(name);
}

bool SleepTimerViewController::timerRuns() const {
    auto timer = sleepTimer_.lock();
    return timer && timer->enabled();
}

// Picks the rows by state. With no timer running the user can start one; a countdown can be
// extended, turned into end of track or cancelled; an end-of-track timer has no duration to
// extend, so that row is left out. An enabled timer in some other mode gets no rows.
void SleepTimerViewController::configureItems() {
    auto timer = sleepTimer_.lock();
    if (!timer || !timer->enabled()) {
        items_ = {SleepTimerItem5Minutes, SleepTimerItem15Minutes, SleepTimerItem30Minutes, SleepTimerItem45Minutes,
                  SleepTimerItemEndOfTrack, SleepTimerItemCustom};
    } else if (timer->sleepTimerMode() == SleepTimerModeCountdown) {
        items_ = {SleepTimerItemExtend5Minutes, SleepTimerItemEndOfTrack, SleepTimerItemCancel};
    } else if (timer->sleepTimerMode() == SleepTimerModeEndOfTrack) {
        items_ = {SleepTimerItemEndOfTrack, SleepTimerItemCancel};
    } else {
        items_.clear();
    }
}

// Spells a duration in whole minutes, dropping odd seconds. The units are written out when they
// stand alone and shortened when hours and minutes appear together: 300 gives "5 minutes", 3600 "1
// hour", 7200 "2 hours" and 5400 "1 h, 30 m". Less than a minute gives an empty string.
std::string SleepTimerViewController::stringForDuration(double duration) {
    // Negative values are raised to 0 first, as converting a negative double to an unsigned
    // integer is undefined. The -1 from durationForItem therefore ends up as an empty text.
    const auto s = static_cast<std::uint64_t>(std::max(0.0, duration));
    const std::uint64_t m = s / 60 % 60;
    std::string hours, minutes;
    if (s >= 3600) {
        if (m != 0)
            hours = std::to_string(s / 3600) + " h";
        else
            hours = s > 7199 ? std::to_string(s / 3600) + " hours" : "1 hour";
    }
    if (m != 0) minutes = std::to_string(m) + (s < 3600 ? " minutes" : " m");
    if (hours.empty()) return minutes;
    return minutes.empty() ? hours : hours + ", " + minutes;
}

// Seconds for the items that have a duration, and -1 for those without one, such as end of track
// and cancel.
double SleepTimerViewController::durationForItem(int item) const {
    switch (item) {
        case SleepTimerItem5Minutes:
        case SleepTimerItemExtend5Minutes: return 300;
        case SleepTimerItem15Minutes: return 900;
        case SleepTimerItem30Minutes: return 1800;
        case SleepTimerItem45Minutes: return 2700;
        case SleepTimerItemCustom: return customDuration_;
        default: return -1;
    }
}

// The items without a duration are named here before the default branch, which spells out the
// duration. The custom row's title therefore follows customDuration_.
std::string SleepTimerViewController::titleForItem(int item) const {
    switch (item) {
        case SleepTimerItemEndOfTrack: return "End of Track";
        case SleepTimerItemCancel: return "Cancel";
        case SleepTimerItemExtend5Minutes: return "+ " + stringForDuration(300);
        default: return stringForDuration(durationForItem(item));
    }
}

std::string SleepTimerViewController::imageForItem(int item) const {
    switch (item) {
        case SleepTimerItem5Minutes:
        case SleepTimerItemExtend5Minutes: return "5.circle";
        case SleepTimerItem15Minutes: return "15.circle";
        case SleepTimerItem30Minutes: return "30.circle";
        case SleepTimerItem45Minutes: return "45.circle";
        case SleepTimerItemEndOfTrack: return "forward.end";
        case SleepTimerItemCustom: return "wand.and.rays";
        case SleepTimerItemCancel: return "xmark.circle";
        default: return "";
    }
}

double SleepTimerViewController::fullContentHeight() {
    return sleepTimerRowsFitting(ui::Screen::main().bounds().height(), items_.size(), kRowHeight) * kRowHeight + kHeaderHeight;
}

void SleepTimerViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 288, fullContentHeight()});
    headerView_ = std::make_shared<ui::View>();
    headerView_->setAccessibilityIdentifier("headerView");
    titleIcon_ = std::make_shared<ui::ImageView>();
    titleIcon_->setAccessibilityIdentifier("titleIcon");
    titleIcon_->setContentMode(ui::ContentMode::ScaleAspectFit);
    titleIcon_->setImage(playerSymbolImage("moon.zzz", 22));
    // The filled moon is the highlighted image, so updateHeaderStatus can switch between the two
    // with setHighlighted alone.
    titleIcon_->setHighlightedImage(playerSymbolImage("moon.zzz.fill", 22));
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setAccessibilityIdentifier("titleLabel");
    remainingTimeLabel_ = std::make_shared<ui::Label>();
    remainingTimeLabel_->setAccessibilityIdentifier("remainingTimeLabel");
    remainingTimeLabel_->setTextAlignment(ui::TextAlignment::Center);
    for (auto v : std::vector<std::shared_ptr<ui::View>>{titleIcon_, titleLabel_, remainingTimeLabel_}) headerView_->addSubview(v);
    tableView_ = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    // Rows scrolled past the list's top must not show over the header above it.
    tableView_->setClipsToBounds(true);
    tableView_->setAccessibilityIdentifier("sleepTimerTable");
    root->addSubview(headerView_);
    root->addSubview(tableView_);
    setView(root);
}

void SleepTimerViewController::viewDidLayoutSubviews() {
    const ui::Rect b = view()->bounds();
    headerView_->setFrame({0, 0, b.width(), kHeaderHeight});
    // The title and its icon centred together on the first line, the time left below.
    const double titleWidth =
        std::min(b.width() - 70, titleLabel_->sizeThatFits({b.width(), kSleepTitleRowHeight}).width);
    const double left = (b.width() - (titleWidth + 30)) / 2;
    // The 4 points match the title's own offset, so the icon, at y 17 and 22 high, shares the
    // title's centre line at 28.
    titleIcon_->setFrame({left, (kSleepTitleRowHeight - 22) / 2 + 4, 22, 22});
    titleLabel_->setFrame({left + 30, 4, titleWidth, kSleepTitleRowHeight});
    remainingTimeLabel_->setFrame({16, kSleepTitleRowHeight, b.width() - 32, kHeaderHeight - kSleepTitleRowHeight});
    tableView_->setFrame({0, kHeaderHeight, b.width(), std::max(0.0, b.height() - kHeaderHeight)});
}

void SleepTimerViewController::viewDidLoad() {
    tableView_->setSeparatorInset({0, 0, 0, 0});
    registerContextMenuCell(*tableView_);
    auto self = std::static_pointer_cast<SleepTimerViewController>(sharedController());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    onThemeChange<SleepTimerViewController>(
        *this, [](SleepTimerViewController& s, const TNThemePtr& theme, TNThemeChangeType type) { s.applyTheme(theme, type); },
        themeManager_);
    tn_setAccessibilityFocus(*titleLabel_);
    // The repeating timer must not own the controller: with a strong pointer it would keep the
    // card alive, and the destructor that stops it could not run.
    std::weak_ptr<SleepTimerViewController> weak = self;
    updateTimer_ = platform::Timer::scheduled(platform::seconds(kUpdateInterval), true, [weak](platform::Timer&) {
        if (auto s = weak.lock()) s->updateHeaderStatus();
    });
    tableView_->reloadData();
}

// Ends the header updates once the card is off screen; the reset leaves the destructor nothing to
// invalidate again.
void SleepTimerViewController::viewDidDisappear(bool) {
    if (updateTimer_) updateTimer_->invalidate();
    updateTimer_.reset();
}

void SleepTimerViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    if (!theme) return;
    theme->applyContextMenuThemeToTableView(*tableView_, changeType);
    theme->applyThemeToContextMenuHeaderView(*headerView_);
    headerView_->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    view()->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    titleIcon_->setTintColor(theme->tintColor());
    // Emphasised while the timer runs, which can change the title's width.
    themed::setTitleDetailString(*titleLabel_, std::string("Sleep Timer"), std::nullopt, timerRuns());
    updateHeaderStatus();
    tn_accessibilityDismissButton(*view());
    // viewDidLayoutSubviews measures the title to centre it, so a new title font needs a new
    // layout pass.
    view()->setNeedsLayout();
}

// Called on each tick and after a theme change. The time left is cut to whole seconds, and hours
// appear only when there are some: 3725 shows "1:02:05", 3599 "59:59" and 65 "1:05". With nothing
// left, or no sleep timer, the label shows "--".
void SleepTimerViewController::updateHeaderStatus() {
    auto timer = sleepTimer_.lock();
    const double remaining = timer ? timer->remainingTime() : 0;
    const bool runs = timerRuns();
    std::string text = "--";
    if (remaining > 0) {
        const auto s = static_cast<unsigned long>(remaining);
        char buffer[48];
        if (s > 3599)
            std::snprintf(buffer, sizeof buffer, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
        else
            std::snprintf(buffer, sizeof buffer, "%lu:%02lu", s / 60 % 60, s % 60);
        text = buffer;
    }
    // The time left in the tint while the timer runs, in the disabled colour while it does not.
    auto theme = TNTheme::activeTheme();
    if (theme) {
        const auto color = runs ? theme->tintColor() : theme->disabledTitleColor();
        themed::setTitleDetailString(*remainingTimeLabel_, text, std::nullopt, color, color,
                                     runs ? themed::emphasizedTitleFont() : themed::titleFont(), themed::detailFont());
    } else {
        remainingTimeLabel_->setText(text);
    }
    titleIcon_->setHighlighted(runs);
}

// Makes a new stepper for each call, starting at customDuration_, so the chosen duration survives
// a reload of the table.
std::shared_ptr<ui::Stepper> SleepTimerViewController::customDurationAccessoryView() {
    auto stepper = std::make_shared<ui::Stepper>();
    stepper->setAccessibilityIdentifier("customDurationStepper");
    stepper->setMinimumValue(kSleepStepperMinimum);
    stepper->setMaximumValue(kSleepStepperMaximum);
    stepper->setStepValue(customDurationDelta_);
    stepper->setValue(customDuration_);
    // The stepper sits in a cell of the controller's own table, so a strong pointer in its action
    // would tie the two into a cycle.
    std::weak_ptr<SleepTimerViewController> weak = std::static_pointer_cast<SleepTimerViewController>(sharedController());
    stepper->addAction(ui::kControlEventValueChanged, [weak](ui::Control& sender, unsigned) {
        if (auto s = weak.lock()) s->custumDurationDidChange(static_cast<ui::Stepper&>(sender));
    });
    return stepper;
}

// Stores the new duration and rewrites the text and icon of the custom row in place. A reload
// would go through cellForRow, which makes a new stepper and would take away the one being
// pressed.
void SleepTimerViewController::custumDurationDidChange(ui::Stepper& stepper) {
    customDuration_ = stepper.value();
    const auto it = std::find(items_.begin(), items_.end(), static_cast<int>(SleepTimerItemCustom));
    // The custom row is listed only while no timer runs; the duration is kept either way.
    if (it == items_.end() || !tableView_) return;
    auto cell = tableView_->cellForRow({0, static_cast<int>(it - items_.begin())});
    // Without a cell there is nothing to rewrite, and cellForRow will read the new duration when
    // it next sets up the row. The class check guards the cast below.
    if (!cell || !cell->isKindOfClass(ContextMenuCell::kClassName)) return;
    static_cast<ContextMenuCell&>(*cell).configureCellWithText(titleForItem(SleepTimerItemCustom),
                                                               playerSymbolImage(imageForItem(SleepTimerItemCustom)), false);
}

int SleepTimerViewController::numberOfRows(ui::TableView&, int) { return static_cast<int>(items_.size()); }

ui::TableViewCellPtr SleepTimerViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::static_pointer_cast<ContextMenuCell>(table.dequeueReusableCell(ContextMenuCell::kReuseIdentifier));
    const int item = items_[static_cast<std::size_t>(ip.row)];
    cell->configureCellWithText(titleForItem(item), playerSymbolImage(imageForItem(item)), false);
    // didSelectRow reads the item back from this tag.
    cell->setTag(item);
    // Set for all items, with null to clear a stepper that a reused cell may still carry from the
    // custom row.
    cell->setAccessoryView(item == SleepTimerItemCustom ? customDurationAccessoryView() : nullptr);
    return cell;
}

// Acts on the item the tapped cell shows. The fixed and custom durations start a countdown, while
// the extend row adds its 300 seconds to the running one. The card closes in each case, even when
// the sleep timer is gone and nothing was started.
void SleepTimerViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.cellForRow(ip);
    const int item = cell ? cell->tag() : 0;
    if (auto timer = sleepTimer_.lock()) {
        switch (item) {
            case SleepTimerItem5Minutes:
            case SleepTimerItem15Minutes:
            case SleepTimerItem30Minutes:
            case SleepTimerItem45Minutes:
            case SleepTimerItemCustom: timer->startWithDuration(durationForItem(item)); break;
            case SleepTimerItemEndOfTrack: timer->startWithEndOfTrackTarget(); break;
            case SleepTimerItemExtend5Minutes: timer->extendWithDuration(durationForItem(item)); break;
            case SleepTimerItemCancel: timer->cancel(); break;
            default: break;
        }
    }
    dismiss(true);
}

}  // namespace tonaric
