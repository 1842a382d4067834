/*
 * Shows the servers in a sheet and turns a tap on a row into a change of the active server.
 * Height, row count, cells and taps all read one list model, which viewModel() fetches or makes on
 * first use, so the sheet's height and its rows agree. loadView builds the views and keeps only
 * weak references to them, viewDidLoad connects the table, and layout divides the space between
 * title and table. After a successful activation a delayed call closes the sheet through the
 * services, and that call is tied to this controller's lifetime.
 */
#include "ViewControllers/Settings/ServerSelectorViewController.h"

#include "Themes/AppImages.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// Used both for the sheet's height and for the table's top edge. If the two differed, the last row
// would be cut off or a gap would stay below it.
constexpr double kServerSelectorTitleHeight = 68;
}  // namespace

ServerSelectorViewController::ServerSelectorViewController(ServerStatusServicesPtr services,
                                                           std::shared_ptr<TNThemeManager> themeManager)
    : services_(std::move(services)), themeManager_(std::move(themeManager)) {}

// A dismissal may still be waiting when the controller goes away, for example if the sheet was
// closed by hand within the delay. Without the cancel it would run later and could dismiss
// whatever is presented by then.
ServerSelectorViewController::~ServerSelectorViewController() { platform::cancelPreviousPerformRequests(this); }

// The first call does the work and later calls return the same model, so the update runs once for
// each picker. Since the height is read before the view loads, that call usually comes from
// fullContentHeight.
std::shared_ptr<MediaProviderListViewModel> ServerSelectorViewController::viewModel() {
    if (!viewModel_) {
        viewModel_ = services_ && services_->serverListViewModel ? services_->serverListViewModel() : nullptr;
        // Without the application's list the picker keeps one of its own.
        if (!viewModel_) viewModel_ = std::make_shared<MediaProviderListViewModel>(services_);
        // The application's list is brought up to date when a server is selected or deleted:
        // it may have been made after the start's selection, or servers added since.
        viewModel_->update();
    }
    return viewModel_;
}

// Each cast happens before the pointer becomes void*, because with several base classes each
// interface can sit at its own offset in the object. The caller must cast the result back to
// exactly the interface it asked for.
void* ServerSelectorViewController::adoptedInterface(std::string_view name) {
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == ServerSelectorPage::kInterfaceName) return static_cast<ServerSelectorPage*>(this);
    return ViewController::adoptedInterface(name);
}

// On a screen 800 points high, 800 * 0.8 - 88 = 552, and 552 / 66 gives 8 whole rows. With 3
// servers the height is 3 * 66 + 68 = 266; with 20 it stops at 8 * 66 + 68 = 596 and the rest is
// reached by scrolling.
double ServerSelectorViewController::fullContentHeight() {
    const double screenHeight = ui::Screen::main().bounds().size.height;
    const long fitting = static_cast<long>(screenHeight * 0.8 - 88) / static_cast<long>(kRowHeight);
    // A very low screen makes the fitting count negative, so it is raised to 0 and the title alone
    // remains.
    const long rows = std::min<long>(std::max<long>(fitting, 0), static_cast<long>(viewModel()->count()));
    return static_cast<double>(rows) * kRowHeight + kServerSelectorTitleHeight;
}

void ServerSelectorViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 288, fullContentHeight()});
    auto title = std::make_shared<ui::Label>();
    title->setAccessibilityIdentifier("titleLabel");
    title->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(title);
    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    table->setAccessibilityIdentifier("serverTable");
    root->addSubview(table);
    // The members are weak: the root view owns both subviews, and the accessors return null once
    // it has let them go.
    titleLabel_ = title;
    tableView_ = table;
    setView(root);
}

void ServerSelectorViewController::viewDidLayoutSubviews() {
    auto root = view();
    const ui::Rect b = root->bounds();
    if (auto title = titleLabel()) title->setFrame({16, 0, b.size.width - 32, kServerSelectorTitleHeight});
    // The table takes what the title leaves. A root lower than the title gives it height 0 instead
    // of a negative one.
    if (auto table = tableView())
        table->setFrame({0, kServerSelectorTitleHeight, b.size.width, std::max(0.0, b.size.height - kServerSelectorTitleHeight)});
}

void ServerSelectorViewController::viewDidLoad() {
    auto table = tableView();
    table->setSeparatorInset({0, 0, 0, 0});
    registerContextMenuCell(*table);
    viewModel();
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(
        std::static_pointer_cast<ServerSelectorViewController>(sharedController())));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(
        std::static_pointer_cast<ServerSelectorViewController>(sharedController())));
    onThemeChange<ServerSelectorViewController>(
        *this,
        [](ServerSelectorViewController& self, const TNThemePtr& theme, TNThemeChangeType type) { self.applyTheme(theme, type); },
        themeManager_);
    titleLabel()->setText("Select Server");
    table->reloadData();
}

void ServerSelectorViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    auto table = tableView();
    if (!theme || !table) return;
    theme->applyContextMenuThemeToTableView(*table, changeType);
    theme->applyThemeToContextMenuHeaderView(*view());
}

int ServerSelectorViewController::numberOfRows(ui::TableView&, int) { return static_cast<int>(viewModel()->count()); }

ui::TableViewCellPtr ServerSelectorViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::static_pointer_cast<ContextMenuCell>(table.dequeueReusableCell(ContextMenuCell::kReuseIdentifier));
    const auto index = static_cast<std::size_t>(ip.row);
    const bool active = viewModel()->isActivateMediaProvider(index);
    // The index is checked against the list before it is used; a row beyond the end gets the image
    // chosen for a null server.
    const auto& servers = viewModel()->servers();
    cell->configureCellWithText(viewModel()->displayNameForMediaProviderIndex(index),
                                tn_serverVariantImageForMediaProvider(index < servers.size() ? servers[index].get() : nullptr),
                                active);
    // Set in both cases because a reused cell keeps the accessory of the row it showed before.
    cell->setAccessoryType(active ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
    if (!active) cell->setImageTintColor(platform::graphics::Color::lightGrayColor());
    return cell;
}

void ServerSelectorViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    // When the model reports that nothing was activated, the sheet stays open and no dismissal is
    // scheduled.
    if (!viewModel()->activateMediaProviderIndex(static_cast<std::size_t>(ip.row))) return;
    // The services are captured by value, so the delayed block does not reach into the controller.
    // Passing this as the target is what lets the destructor cancel it.
    auto services = services_;
    platform::performAfterDelay(platform::RunLoop::main(), this, "dismissAfterActivation", platform::seconds(kDismissDelay),
                                [services] {
                                    if (services && services->dismissPresented) services->dismissPresented(true);
                                });
}

}  // namespace tonaric
