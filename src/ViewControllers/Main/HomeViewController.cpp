/*
 * Runs the Home table: the server and offline rows, downloads, settings, and a last section whose
 * rows depend on what is available at run time. viewDidLoad works out those rows, connects the
 * table and asks for the store record and the tips; both answers end in refreshAboutItems, which
 * rebuilds aboutItems_ and reloads the table. cellForRow and didSelectRow both look rows up in
 * aboutItems_, so the list and the table have to change together. Taps lead to segues, a web page,
 * the tip jar or a feedback mail. The application state is held weakly and checked at each use.
 */
#include "ViewControllers/Main/HomeViewController.h"

#include "AppStore/AppStoreInfo.h"
#include "AppStore/AppStoreLookup.h"
#include "AppStore/TipJarController.h"
#include "AppStore/TipsAndTricksManager.h"
#include "Application/AppInformation.h"
#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/WidgetKitHelper.h"
#include "Logging/Log.h"
#include "Themes/ThemeChange.h"
#include "Themes/Views/BadgeLabel.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Main/FeedbackMail.h"
#include "ViewControllers/Downloads/DownloadQueueViewController.h"
#include "ViewControllers/Main/HomeCells.h"
#include "ViewControllers/Main/FloatingBarInsets.h"
#include "ViewControllers/Main/HomeMenuCell.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebPageController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr const char* kMenuCell = "HomeMenuCell";
constexpr double kHomeFooterHeight = 20;

struct AboutRow {
    const char* title;
    const char* subtitle;
    const char* image;
};
// The item value is itself the index, so the entries must stay in the order of the About constants
// and a new constant needs its entry here. There is no range check: callers pass values taken from
// aboutItems_.
const AboutRow& aboutRow(std::uint64_t item) {
    static const AboutRow rows[] = {
        {"Tips and Tricks", "Hints about using Tonaric", "tips-and-tricks"},
        {"Please Rate Tonaric", "", "star-large"},
        {"Tip Jar", "Support Tonaric development", "TipJar"},
        {"Feedback", "", "email"},
        {"Credits", "", "circled-i-for-info"},
    };
    return rows[item];
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// It is case-sensitive, and an empty string fails it.
bool isWebAddress(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }
}  // namespace

HomeViewController::HomeViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager)
    : state_(std::move(state)), themeManager_(std::move(themeManager)) {}

// The pending "tipsViewed" request is registered under this address and goes with the controller.
// If Home is destroyed within that delay, the request no longer marks the tips as viewed.
HomeViewController::~HomeViewController() { platform::cancelPreviousPerformRequests(this); }

// Without a store result the line is empty; a result without a count is treated as zero ratings.
// The wording changes at 1, 2 and 20: 19 gives "Only 19 people have rated v" and the version, 20
// gives the same without "Only".
std::string HomeViewController::ratingLine(const platform::Value& record, const std::string& version) {
    if (!asl_resultDict(record)) return "";
    const auto n = static_cast<std::uint64_t>(asl_userRatingCountForCurrentVersion(record).value_or(0));
    if (n == 0) return "Be the first to rate Tonaric";
    if (n == 1) return "Only 1 person have rated v" + version;
    if (n < 20) return "Only " + std::to_string(n) + " people have rated v" + version;
    return std::to_string(n) + " people have rated v" + version;
}

void HomeViewController::loadView() {
    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Grouped);
    table->setAccessibilityIdentifier("homeTable");
    table_ = table;
    setView(table);
}

void HomeViewController::viewDidLoad() {
    auto state = state_.lock();
    // Computed before the data source is set, so the first row count already fits. The rating row
    // depends on appStoreInfo_, which the store callback below fills, so it can join the list
    // later.
    aboutItems_ = configuredAboutItems();
    auto table = tableView();
    auto footer = std::make_shared<ui::Label>();
    footer->setFrame({0, 0, table->bounds().width(), kHomeFooterHeight});
    footer->setTextAlignment(ui::TextAlignment::Center);
    footer->setFont(platform::graphics::Font::systemFont(12));
    footer->setBackgroundColor(platform::graphics::Color::clearColor());
    footer->setTextColor(platform::graphics::Color::lightGrayColor());
    footer->setText(AppDisplayName().value_or("Tonaric") + " " + AppShortVersionString().value_or("") + " (" +
                    AppBuildVersion().value_or("") + ")");
    footer->setAccessibilityIdentifier("versionFooter");
    table->setTableFooterView(footer);
    auto self = sharedHome();
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    onThemeChange<HomeViewController>(
        *this, [](HomeViewController& c, const TNThemePtr& theme, TNThemeChangeType type) { c.applyTheme(theme, type); }, themeManager_);
    // Both fetches below may answer after Home is gone, so their callbacks hold it weakly.
    std::weak_ptr<HomeViewController> weak = self;
    if (auto store = state ? state->appStoreInfo() : nullptr) {
        store->getWithMaxAge(kStoreMaxAge, [weak](const std::string&, const platform::Value& record, bool,
                                                  const std::optional<platform::Error>&) {
            auto self = weak.lock();
            // An answer without a usable result is dropped, and the record already held stays in
            // use.
            if (!self || !asl_resultDict(record)) return;
            self->appStoreInfo_ = record;
            self->refreshAboutItems();
        });
    }
    if (auto tips = state ? state->tipsAndTricksManager() : nullptr) {
        tips->getWithMaxAge(kStoreMaxAge, [weak](const std::shared_ptr<TipsAndTricksManager>&, bool, const std::optional<platform::Error>&) {
            // New tips can change both the page address, which decides whether the row is offered,
            // and the unread count in its badge.
            if (auto self = weak.lock()) self->refreshAboutItems();
        });
    }
}

void HomeViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // Runs on every layout pass because the safe area can change with it; insetForFloatingBars
    // returns early when the insets already match, so repeated passes change nothing.
    if (auto table = tableView()) insetForFloatingBars(*table);
}

void HomeViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Asked again at each appearance, since a mail account can be added or removed while Home is
    // off screen. onFeedbackSelected relies on this answer.
    canSendEmail_ = ui::MailComposeViewController::canSendMail();
    std::weak_ptr<HomeViewController> weak = sharedHome();
    TNWidgetKitHelper::getCurrentConfigurations([weak](std::vector<std::string> kinds) {
        // Posting to the main loop keeps widgets_ confined to the main thread, whichever thread
        // the answer arrives on. Until then a feedback mail uses the list from before.
        platform::RunLoop::main().post([weak, kinds = std::move(kinds)] {
            if (auto self = weak.lock()) self->widgets_ = kinds;
        });
    });
}

void HomeViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    if (auto table = tableView(); theme && table) theme->applyThemeToTableView(*table, *this, changeType);
}

// A row that could do nothing is not offered: the tips without a page to show, the rating
// without a store page this build may open (neither is configured by default), the tip jar
// where payments are not possible.
std::vector<std::uint64_t> HomeViewController::configuredAboutItems() const {
    // The order of the pushes is the order on screen. Feedback and Credits are unconditional, so
    // the list holds two to five items. When only those two are present, row 0 is Feedback, which
    // is why a row number has to go through aboutItems_ to find its item.
    auto state = state_.lock();
    auto tipJar = state ? state->tipJarController() : nullptr;
    auto tips = state ? state->tipsAndTricksManager() : nullptr;
    std::vector<std::uint64_t> items;
    if (tips && isWebAddress(tips->tipsAndTricksUrl())) items.push_back(AboutTips);
    if (storePageUrl()) items.push_back(AboutRating);
    if (tipJar && tipJar->available()) items.push_back(AboutTipJar);
    items.push_back(AboutFeedback);
    items.push_back(AboutCredits);
    return items;
}

void HomeViewController::refreshAboutItems() {
    // The list is replaced and the table reloaded in one step; a table still showing the old rows
    // would map taps to the wrong items.
    aboutItems_ = configuredAboutItems();
    if (auto table = tableView()) table->reloadData();
}

// The section numbers are repeated in cellForRow and didSelectRow, and the three have to be
// changed together.
int HomeViewController::numberOfRows(ui::TableView&, int section) {
    switch (section) {
        case 0: return 2;
        case 1:
        case 2: return 1;
        case 3: return static_cast<int>(aboutItems_.size());
        default: return 0;
    }
}

ui::TableViewCellPtr HomeViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    // These two cells fill themselves from the application state, so they are returned without
    // being configured here.
    if (ip.section == 0)
        return table.dequeueReusableCell(ip.row == 0 ? HomeCurrentServerTableViewCell::kReuseIdentifier
                                                     : HomeOfflineModeMenuCell::kReuseIdentifier);
    auto cell = table.dequeueReusableCell(kMenuCell);
    auto menu = std::dynamic_pointer_cast<HomeMenuCell>(cell);
    if (!menu) return cell;
    // A reused row may still carry the tips badge or the tip jar's spinner, so its accessory is
    // reset before the row gets new content.
    menu->setAccessoryView(nullptr);
    menu->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    if (ip.section == 1) {
        menu->configureWithText("Downloads", "download-action");
    } else if (ip.section == 2) {
        menu->configureWithText("Settings", "gear");
    } else {
        const auto item = aboutItems_.at(static_cast<std::size_t>(ip.row));
        const auto& row = aboutRow(item);
        std::string subtitle = row.subtitle;
        // The rating row's fixed subtitle is empty; its second line is made from the store record
        // on each pass.
        if (item == AboutRating) subtitle = ratingLine(appStoreInfo_, AppShortVersionString().value_or(""));
        menu->configureWithText(row.title, subtitle, row.image);
        // Has to come after the reset above, which would otherwise remove the badge again.
        if (item == AboutTips) updateTipsAndTricksCell(*menu);
    }
    return cell;
}

// Shows either a badge or the arrow, and sets both accessory properties in each branch so that the
// result does not depend on the row's earlier state. The badge number is capped: 1500 unread tips
// are passed on as 999.
void HomeViewController::updateTipsAndTricksCell(ui::TableViewCell& cell) {
    auto state = state_.lock();
    auto tips = state ? state->tipsAndTricksManager() : nullptr;
    const auto unread = tips ? tips->unreadUpdates() : 0;
    if (unread > 0) {
        auto badge = badgeLabelWithCount(static_cast<std::int64_t>(std::min<std::uint64_t>(unread, 999)));
        badge->setAccessibilityIdentifier("tipsBadge");
        cell.setAccessoryView(badge);
        cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
    } else {
        cell.setAccessoryView(nullptr);
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
}

// The offline row, section 0 row 1, matches no branch: its switch does the work, and a tap on the
// row is only deselected.
void HomeViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section == 0 && ip.row == 0) {
        performSegue("serverStatusSegue", this);
        AppAnalytics::didShowServerInfo();
    } else if (ip.section == 1) {
        performSegue("segueToDownloadQueue2", this);
        AppAnalytics::didShowDownloadQueue();
    } else if (ip.section == 2) {
        // The bounds check ignores a tap on a row beyond the end of the current list.
        performSegue("generalSettingsSegue", this);
        AppAnalytics::didShowSettings();
    } else if (ip.section == 3 && static_cast<std::size_t>(ip.row) < aboutItems_.size()) {
        switch (aboutItems_[static_cast<std::size_t>(ip.row)]) {
            case AboutTips: showTipsAndTricks(); break;
            case AboutRating: openStorePage(); break;
            case AboutTipJar:
                // The progress spinner is placed in the tapped cell, so without a cell the tip jar
                // is not started.
                if (auto cell = table.cellForRow(ip)) tipJarSelected(*cell);
                break;
            case AboutFeedback: onFeedbackSelected(); break;
            case AboutCredits: performSegue("aboutSegue", this); break;
            default: break;
        }
    }
    table.deselectRow(ip, true);
}

void HomeViewController::showTipsAndTricks() {
    auto state = state_.lock();
    auto tips = state ? state->tipsAndTricksManager() : nullptr;
    if (!tips) return;
    auto page = ui::WebPageController::make(tips->tipsAndTricksUrl());
    // Without a page there is nothing to see, so the method leaves before the tips can be marked
    // as viewed.
    if (!page) return;
    if (auto theme = TNTheme::activeTheme()) theme->applyAppearanceToViewController(page);
    present(page, true);
    std::weak_ptr<HomeViewController> weak = sharedHome();
    // The block owns the tips manager, so marking the tips works even if the application state has
    // gone by then. The marking comes before the reload, because the reload reads the unread count
    // again for the badge.
    platform::performAfterDelay(platform::RunLoop::main(), this, "tipsViewed", platform::seconds(kTipsRefreshDelay), [weak, tips] {
        tips->userDidViewTipsAndTricks();
        if (auto self = weak.lock(); self && self->tableView()) self->tableView()->reloadData();
    });
}

// Only a secure page on the store's own host (a setting) is handed to the system.
std::optional<std::string> HomeViewController::storePageUrl() const {
    // Yields a page only when there is a store record, a page address in it and a configured host;
    // without any of them the rating row is not offered.
    if (!asl_resultDict(appStoreInfo_)) return std::nullopt;
    const auto url = asl_appStoreUrl(appStoreInfo_).value_or("");
    const auto host = platform::UserDefaults::standard()->stringForKey(kStorePageHostKey).value_or("");
    // The slash after the host ends the match there, so a longer host that merely begins with the
    // configured one is refused. Plain http and an address with a port are refused as well.
    if (url.empty() || host.empty() || url.rfind("https://" + host + "/", 0) != 0) return std::nullopt;
    return url;
}

void HomeViewController::openStorePage() {
    // The address is worked out again at the tap, so a change of the record or of the host setting
    // since the row was drawn is respected.
    if (auto url = storePageUrl()) ui::Application::shared().openURL(*url);
}

// Refreshes the products first and opens the tip jar only if that succeeds; meanwhile a spinner
// stands in the row's accessory place.
void HomeViewController::tipJarSelected(ui::TableViewCell& cell) {
    auto state = state_.lock();
    auto tipJar = state ? state->tipJarController() : nullptr;
    if (!tipJar) return;
    auto spinner = std::make_shared<ui::ActivityIndicatorView>();
    spinner->setHidesWhenStopped(true);
    cell.setAccessoryView(spinner);
    spinner->startAnimating();
    std::weak_ptr<HomeViewController> weak = sharedHome();
    std::weak_ptr<ui::TableViewCell> weakCell = std::static_pointer_cast<ui::TableViewCell>(cell.shared_from_this());
    // The callback owns the spinner, so it can be stopped in any case, but holds the cell and the
    // controller weakly, so a slow answer keeps neither alive.
    tipJar->refreshProductsWithCompletion([weak, weakCell, spinner](const std::optional<platform::Error>& error) {
        // The row is tidied before the controller is checked, so that happens even when Home
        // itself is gone.
        spinner->stopAnimating();
        if (auto c = weakCell.lock()) c->setAccessoryView(nullptr);
        auto self = weak.lock();
        if (!self) return;
        auto st = self->state_.lock();
        if (!error) {
            self->performSegue("tipJarSegue", self.get());
        } else if (auto toasts = st ? st->services().toasts : nullptr) {
            toasts->showErrorToast("Could not connect to App Store", "", 2.0);
        }
    });
}

// Falls back to the contact form when mail cannot be sent, and opens it only if it is a web
// address. The analytics call is made on either path.
void HomeViewController::onFeedbackSelected() {
    if (canSendEmail_) {
        startFeedbackEmailComposer();
    } else {
        const auto contact = AppContactFormUrl();
        if (isWebAddress(contact)) ui::Application::shared().openURL(contact);
    }
    AppAnalytics::didShowFeedback();
}

void HomeViewController::startFeedbackEmailComposer() {
    auto state = state_.lock();
    if (!canSendEmail_ || !state) return;
    // The widget list is the one gathered after the latest appearance of Home, so no waiting is
    // needed here.
    auto composer = makeFeedbackMailComposer(gatherFeedbackFacts(*state, *this, widgets_));
    // Home has to be the delegate, since mailComposeControllerDidFinish is what dismisses the
    // composer.
    composer->setMailComposeDelegate(std::static_pointer_cast<ui::MailComposeViewControllerDelegate>(sharedHome()));
    if (auto theme = TNTheme::activeTheme()) {
        theme->applyAppearanceToViewController(composer);
        theme->applyThemeToMailComposer(*composer);
    }
    present(composer, true);
}

void HomeViewController::mailComposeControllerDidFinish(ui::MailComposeViewController& controller, ui::MailComposeResult result,
                                                        const std::optional<platform::Error>& error) {
    switch (result) {
        case ui::MailComposeResult::Cancelled: TN_LOG("dbg", kLogInfo, "Feedback mail cancelled"); break;
        case ui::MailComposeResult::Saved: TN_LOG("dbg", kLogInfo, "Feedback mail saved"); break;
        case ui::MailComposeResult::Sent: TN_LOG("dbg", kLogInfo, "Feedback mail sent"); break;
        case ui::MailComposeResult::Failed: {
            // The cause is the error's localized description if it has one, else the error's
            // general description, else "unknown cause". The same text goes to the log and to the
            // toast.
            const std::string* why = error && error->userInfo ? (*error->userInfo)["NSLocalizedDescription"].getString() : nullptr;
            const std::string cause = why ? *why : error ? error->description() : "unknown cause";
            TN_LOG("dbg", kLogInfo, "Feedback mail composer failure: %s", cause.c_str());
            // The user asked for the mail: say why there is none.
            auto state = state_.lock();
            if (auto toasts = state ? state->services().toasts : nullptr) toasts->showErrorToast("Feedback mail not saved", cause, 4.0);
            break;
        }
    }
    // Reached after each result, failure included, so the composer does not stay on screen.
    controller.dismiss(true);
}

void HomeViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject* sender) {
    ViewController::prepareForSegue(segue, sender);
    if (segue.identifier() == "segueToDownloadQueue2") {
        auto state = state_.lock();
        // The queue is handed over before the list is shown. If the destination is of another type
        // or the state is gone, the segue goes on without it.
        if (auto list = std::dynamic_pointer_cast<DownloadQueueViewController>(segue.destination()); list && state)
            list->setPresentedEntity(state->mediaDownloadQueue());
    }
    // Applies to whichever segue carries a form sheet, not to one identifier; other segues are
    // left as they are.
    if (auto sheet = segue.formSheet()) {
        sheet->shouldDismissOnBackgroundViewTap = true;
        sheet->contentViewControllerTransitionStyle = 6;
        sheet->shouldCenterVertically = true;
        sheet->contentViewCornerRadius = 12;
    }
}

// Hands the storyboard factories that run later, each time a scene or cell is needed. They copy
// what they capture: the application state stays weak, while the services and the theme manager
// are kept alive by the storyboard's factories.
void registerHomeScenes(ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state, ServerStatusServicesPtr services,
                        std::shared_ptr<TNThemeManager> themeManager) {
    storyboard.registerScene(HomeViewController::kSceneIdentifier, [state, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<HomeViewController>(state, themeManager));
    });
    storyboard.registerScene("ServerStatusViewController", [services, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<ServerStatusViewController>(services, themeManager));
    });
    // The identifier has to match the one didSelectRow performs, just as the prototypes'
    // identifiers below have to match those that cellForRow dequeues.
    storyboard.registerSegue(HomeViewController::kSceneIdentifier, {"serverStatusSegue", ui::SegueKind::Show, "ServerStatusViewController"});
    storyboard.registerCellPrototype(kMenuCell, [](const std::string& id) -> ui::TableViewCellPtr { return std::make_shared<HomeMenuCell>(id); });
    storyboard.registerCellPrototype(HomeCurrentServerTableViewCell::kReuseIdentifier, [state](const std::string& id) -> ui::TableViewCellPtr {
        return std::make_shared<HomeCurrentServerTableViewCell>(id, state);
    });
    storyboard.registerCellPrototype(HomeOfflineModeMenuCell::kReuseIdentifier, [state](const std::string& id) -> ui::TableViewCellPtr {
        return std::make_shared<HomeOfflineModeMenuCell>(id, state);
    });
}

}  // namespace tonaric
