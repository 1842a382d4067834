/*
 * Lists the media folders below an "All Media" row and makes the tapped one the app-wide focus
 * folder. The sheet's height is worked out from the folder count before its view exists.
 * viewDidLoad then takes one sorted snapshot of the folders and the current focus, and the row
 * methods index that snapshot, with row n standing for folder n - 1. A tap writes to the media
 * filter and closes the sheet without moving the check.
 */
#include "ViewControllers/Main/MediaFilterViewController.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "Application/MediaFilter.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// Has to match the identifier registerContextMenuCell uses, because cellForRow dequeues by it.
constexpr const char* kCellId = "contextMenuCell";
// Added to the sheet's height and taken off again in layout, so the table is left exactly its
// whole rows.
constexpr double kTitleHeight = 68;
}  // namespace

MediaFilterViewController::MediaFilterViewController(std::weak_ptr<ApplicationState> state,
                                                     std::shared_ptr<TNThemeManager> themeManager)
    : state_(std::move(state)), themeManager_(std::move(themeManager)) {}

// Counts one extra row for "All Media" and caps the rows at what fits, the division dropping any
// partial row. For example, a screen 800 high leaves 640 - 88 = 552; if rows were 50 high, 11
// would fit, so 20 folders would give 11 rows and a height of 550 + 68 = 618.
double MediaFilterViewController::fullContentHeightFor(std::size_t folders, double screenHeight) {
    const long fitting = static_cast<long>(screenHeight * 0.8 - 88) / static_cast<long>(kRowHeight);
    const long rows = std::min<long>(static_cast<long>(folders) + 1, fitting);
    return static_cast<double>(rows) * kRowHeight + kTitleHeight;
}

// Each base can sit at a different address inside the object, so the pointer is cast to the
// requested interface before it becomes void*. Returning plain this could give the caller the
// wrong address.
void* MediaFilterViewController::adoptedInterface(std::string_view name) {
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == MediaFilterPage::kInterfaceName) return static_cast<MediaFilterPage*>(this);
    return ViewController::adoptedInterface(name);
}

double MediaFilterViewController::fullContentHeight() const {
    // loadView asks for the height before mediaFolders_ is filled, so until the view is loaded the
    // folders are fetched just to be counted.
    const auto folders = isViewLoaded() ? mediaFolders_.size() : loadFolders().size();
    return fullContentHeightFor(folders, ui::Screen::main().bounds().size.height);
}

// The folder list is reached through the concrete MediaFilter; with another service type, or none,
// the list is empty. Unnamed folders compare as empty text and sort first.
AudioEntity::List MediaFilterViewController::loadFolders() const {
    auto state = state_.lock();
    auto filter = state ? std::dynamic_pointer_cast<MediaFilter>(state->mediaFilter()) : nullptr;
    auto folders = filter ? filter->mediaFolders() : AudioEntity::List{};
    std::sort(folders.begin(), folders.end(), [](const AudioEntity::Ptr& a, const AudioEntity::Ptr& b) { return a->name().value_or("") < b->name().value_or(""); });
    return folders;
}

void MediaFilterViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, fullContentHeight()});
    root->setAccessibilityIdentifier("mediaFilterSheet");
    auto title = std::make_shared<ui::Label>();
    title->setAccessibilityIdentifier("titleLabel");
    title->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(title);
    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    table->setAccessibilityIdentifier("mediaFilterTable");
    root->addSubview(table);
    title_ = title;
    table_ = table;
    setView(root);
}

void MediaFilterViewController::viewDidLayoutSubviews() {
    const auto b = view()->bounds();
    if (auto title = titleLabel()) title->setFrame({16, 0, b.width() - 32, kTitleHeight});
    if (auto table = tableView()) table->setFrame({0, kTitleHeight, b.width(), std::max(0.0, b.height() - kTitleHeight)});
}

void MediaFilterViewController::viewDidLoad() {
    auto table = tableView();
    table->setSeparatorInset({0, 0, 0, 0});
    // The menu cards' row: the check has a place of its own, so every name starts at one edge.
    registerContextMenuCell(*table);
    // Folders and focus are read before the table gets its data source, so its first rows already
    // have them.
    mediaFolders_ = loadFolders();
    auto state = state_.lock();
    auto filter = state ? state->mediaFilter() : nullptr;
    selected_ = filter ? filter->focusMediaFolder() : nullptr;
    auto self = std::static_pointer_cast<MediaFilterViewController>(sharedController());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    onThemeChange<MediaFilterViewController>(
        *this, [](MediaFilterViewController& c, const TNThemePtr& theme, TNThemeChangeType type) { c.applyTheme(theme, type); },
        themeManager_);
    table->reloadData();
}

void MediaFilterViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    auto table = tableView();
    if (!theme || !table) return;
    theme->applyContextMenuThemeToTableView(*table, changeType);
    view()->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    if (auto title = titleLabel()) themed::setTitleDetailString(*title, std::string("Media Filter"), std::nullopt, true);
    // Cells take their check colour from the theme in cellForRow, so they have to be built again.
    table->reloadData();
}

int MediaFilterViewController::numberOfRows(ui::TableView&, int section) {
    return section == 0 ? static_cast<int>(mediaFolders_.size()) + 1 : 0;
}

ui::TableViewCellPtr MediaFilterViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell(kCellId);
    auto row = std::dynamic_pointer_cast<ContextMenuCell>(cell);
    if (!row) return cell;
    const auto folder = ip.row == 0 ? nullptr : mediaFolders_[static_cast<std::size_t>(ip.row - 1)];
    // With no focus folder selected_ is null, as is the folder of row 0, so "All Media" gets the
    // check. A focus folder absent from the list leaves every row unchecked.
    const bool checked = folder == selected_;
    auto check = checked ? platform::graphics::Image::named("checked") : nullptr;
    row->configureCellWithText(folder ? folder->name().value_or("") : std::string("All Media"),
                               check ? check->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate) : nullptr, false);
    if (auto theme = TNTheme::activeTheme()) row->setImageTintColor(checked ? theme->tintColor() : theme->titleColor());
    return cell;
}

void MediaFilterViewController::didSelectRow(ui::TableView&, const ui::IndexPath& ip) {
    if (ip.section == 0) {
        auto state = state_.lock();
        auto filter = state ? state->mediaFilter() : nullptr;
        // Null clears the focus. With three folders, row 3 picks index 2, while row 0 or a row
        // past 3 gives null.
        const auto folder = ip.row == 0 || static_cast<std::size_t>(ip.row) > mediaFolders_.size()
                                ? nullptr
                                : mediaFolders_[static_cast<std::size_t>(ip.row - 1)];
        if (filter) filter->setFocusMediaFolder(folder);
    }
    std::weak_ptr<ui::ViewController> weak = sharedController();
    // Posted so that the dismissal starts after this selection call has returned; the weak pointer
    // makes it do nothing if the sheet is gone by then.
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->dismiss(true, [] {});
    });
}

}  // namespace tonaric
