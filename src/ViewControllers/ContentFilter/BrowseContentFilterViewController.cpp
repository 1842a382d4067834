/*
 * Turns a list's sub types into a menu: it works out how big the menu must be, draws its panel,
 * triangle and rows, and writes the chosen sub type back to the list. configureForDataSource has
 * to come first, since the size, the rows and the selection read the sub types it stores.
 * Measuring the width also settles which title a row shows. Layout builds the shapes and theme
 * changes recolour them, and either can happen again while the menu is up.
 */
#include "ViewControllers/ContentFilter/BrowseContentFilterViewController.h"

#include <algorithm>
#include <cmath>

#include "Application/ApplicationState.h"
#include "Themes/AccessibilityDismissButton.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/ui/Animation.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// The table's distance from the top of the menu: the triangle is this less the panel's reach.
constexpr double kTableTop = 18;
constexpr double kFadeBackDuration = 0.2;

// The theme's menu background (white before any theme is active).
ui::Color panelColor() {
    auto theme = TNTheme::activeTheme();
    return theme ? theme->contextMenuTableviewBackgroundColor() : ui::Color::whiteColor();
}
}  // namespace

// The sub types are copied here once, so the rows stay as they are even if the list's own set
// changes later. Old titles are dropped because they were picked for the previous list; a null
// list leaves no rows.
void BrowseContentFilterViewController::configureForDataSource(const std::shared_ptr<BrowseViewControllerDataSource>& dataSource) {
    dataSource_ = dataSource;
    subTypes_ = dataSource ? dataSource->subTypesAvailable() : std::vector<std::uint64_t>{};
    titles_.clear();
}

double BrowseContentFilterViewController::fullContentHeight() {
    const double screenHeight = ui::Screen::main().bounds().size.height;
    // Rounds down to whole rows: a screen 667 high gives 533.6 - 22 = 511.6, cut to 511, and 511 /
    // 44 = 11 rows. With 5 sub types the result is 5 * 44 + 22 = 242. A tiny screen can make the
    // count negative, which is then raised to 0.
    const long rows = static_cast<long>(std::floor(screenHeight * 0.8 - kVerticalPadding)) / static_cast<long>(kRowHeight);
    const long shown = std::min<long>(std::max(rows, 0L), static_cast<long>(subTypes_.size()));
    return static_cast<double>(shown) * kRowHeight + kVerticalPadding;
}

// Besides answering the width it fills titles_, which configureCell reads, so a title shortened
// here is the one the row draws. The limit is 90 % of the screen but at least 280: a width of 320
// gives 288, while 300 gives 270 and so 280. If the list is gone the answer is 0.
double BrowseContentFilterViewController::fullContentWidth() {
    const double limit = std::max(ui::Screen::main().bounds().size.width * 0.9, kMinimumWidthLimit);
    auto list = dataSource();
    double widest = 0;
    for (auto subType : subTypes_) {
        if (!list) break;
        const bool selected = subType == list->activeSubType();
        std::string title = list->titleForSubType(subType);
        double width = ContextMenuCell::cellWidthFittingText(title, selected);
        if (width > limit) {
            if (auto shortTitle = list->shortTitleForSubType(subType); shortTitle && !shortTitle->empty()) {
                title = *shortTitle;
                width = ContextMenuCell::cellWidthFittingText(title, selected);
            }
        }
        titles_[subType] = title;
        widest = std::max(widest, width);
    }
    // A short title can itself exceed the limit, and so can a full one that has no short form,
    // hence the cap.
    return std::min(widest, limit);
}

bool BrowseContentFilterViewController::offline() const { return DataSourceEnvironment::applicationOfflineMode(); }

std::string BrowseContentFilterViewController::imageNameForCellType(std::uint64_t subType) const {
    auto list = dataSource();
    auto name = list ? list->imageNameForDataSourceSubType(subType) : std::nullopt;
    return name.value_or("");
}

void* BrowseContentFilterViewController::adoptedInterface(std::string_view name) {
    // The casts matter: with several base classes an interface can sit at its own address inside
    // the object, and a void pointer loses the type that would correct it.
    if (name == IViewControllerFullContentHeight::kInterfaceName) return static_cast<IViewControllerFullContentHeight*>(this);
    if (name == BrowseContentFilterPage::kInterfaceName) return static_cast<BrowseContentFilterPage*>(this);
    return ViewController::adoptedInterface(name);
}

// ---- view

void BrowseContentFilterViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    panelView_ = std::make_shared<ui::View>();
    panelView_->setUserInteractionEnabled(false);
    triangleView_ = std::make_shared<ui::View>();
    triangleView_->setUserInteractionEnabled(false);
    table_ = std::make_shared<ui::TableView>();
    root->addSubview(panelView_);
    root->addSubview(triangleView_);
    root->addSubview(table_);
    setView(root);
}

void BrowseContentFilterViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    registerContextMenuCell(*table_);
    table_->setSeparatorInset({0, 0, 0, 0});
    auto self = std::static_pointer_cast<BrowseContentFilterViewController>(sharedController());
    table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    onThemeChange<BrowseContentFilterViewController>(
        *this, [](BrowseContentFilterViewController& menu, const TNThemePtr& theme, TNThemeChangeType type) {
            menu.applyTheme(theme, type);
        });
}

void BrowseContentFilterViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const auto bounds = view()->bounds();
    // The 18 above and 4 below add up to kVerticalPadding, so a menu of its full height leaves the
    // table exact rows: 242 - 22 = 220 = 5 * 44. The frame must be set before the layers are laid
    // out, because layoutLayers reads the table's top from it.
    table_->setFrame({0, kTableTop, bounds.size.width, std::max(0.0, bounds.size.height - kTableTop - 4)});
    if (!didInitLayers_) initLayers();
    // A card refitted after a rotation keeps its panel and triangle on its new size.
    else if (shapeLayer_ && shapeLayer_->bounds != bounds) layoutLayers();
}

void BrowseContentFilterViewController::initLayers() {
    didInitLayers_ = true;
    view()->setBackgroundColor(ui::Color::clearColor());
    // Layout goes first, as fillLayers skips a shape that does not exist yet.
    layoutLayers();
    fillLayers();
}

void BrowseContentFilterViewController::layoutLayers() {
    const auto bounds = view()->bounds();
    const double w = bounds.size.width, h = bounds.size.height;
    // With the table at 18 this is 18 - 10 = 8: the panel starts 8 below the top and the triangle
    // takes a square of 8 above it.
    const double t = table_->frame().origin.y - kPanelAboveTable;
    ShapeLayer panel;
    panel.bounds = bounds;
    panel.anchorPoint = {0, 0};
    panel.position = {0, 0};
    panel.shape.rect = {0, t, w, h - t};
    panel.shape.cornerRadius = kPanelCornerRadius;
    // A fresh record replaces the old one, so its colour is carried over; a relayout after a
    // rotation is not followed by fillLayers.
    if (shapeLayer_) panel.shape.fillColor = shapeLayer_->shape.fillColor;
    shapeLayer_ = panel;
    // Until shapes are drawn the panel view is the rounded rectangle itself.
    panelView_->setFrame(panel.shape.rect);
    panelView_->layer().cornerRadius = kPanelCornerRadius;
    if (showFromNavigationBar_) {
        ShapeLayer triangle;
        triangle.bounds = {0, 0, t, t};
        triangle.anchorPoint = {0, 0};
        // Centred: a menu 280 wide gives x = 140 - 4 = 136. The points are in the triangle's own
        // square, with the tip at (4, 0) and the base along y = 8, where the panel begins.
        triangle.position = {w / 2 - t / 2, 0};
        triangle.shape.polygon = {{t / 2, 0}, {t, t}, {0, t}};
        if (triangleLayer_) triangle.shape.fillColor = triangleLayer_->shape.fillColor;
        triangleLayer_ = triangle;
        triangleView_->setFrame({triangle.position.x, triangle.position.y, t, t});
        triangleView_->layer().shape = triangle.shape;
    }
}

// If a theme arrives before the first layout, the table alone is coloured here, and initLayers
// calls this again once the shapes exist. The records keep the colour as well as the views, so
// that a later layout can copy it.
void BrowseContentFilterViewController::fillLayers() {
    const auto color = panelColor();
    if (shapeLayer_) {
        shapeLayer_->shape.fillColor = color;
        panelView_->setBackgroundColor(color);
    }
    table_->setBackgroundColor(color);
    if (triangleLayer_) {
        triangleLayer_->shape.fillColor = color;
        triangleView_->layer().shape = triangleLayer_->shape;
    }
}

void BrowseContentFilterViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    if (!theme) return;
    theme->applyContextMenuThemeToTableView(*table_, changeType);
    // Runs after the theme has styled the table, so the table's background ends up the same as the
    // panel's.
    fillLayers();
    tn_accessibilityDismissButton(*view());
}

void BrowseContentFilterViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    auto source = source_.lock();
    auto navigation = source ? source->navigationController() : nullptr;
    // Decided once and captured, so a menu hidden here is also shown again, even if the source
    // goes away during the rotation. The weak reference keeps the block from holding a menu that
    // was closed meanwhile.
    const bool fromBar = showFromNavigationBar_ && navigation;
    if (fromBar) view()->setAlpha(0);
    std::weak_ptr<ui::ViewController> weakSelf = sharedController();
    coordinator.animateAlongside({}, [weakSelf, fromBar](ui::TransitionCoordinator&) {
        auto self = std::static_pointer_cast<BrowseContentFilterViewController>(weakSelf.lock());
        if (!self) return;
        self->refitToScreen();
        if (!fromBar) return;
        auto view = self->view();
        ui::Animation::animate(kFadeBackDuration, [view] { view->setAlpha(1); });
    });
}

void BrowseContentFilterViewController::refitToScreen() {
    auto sheet = std::dynamic_pointer_cast<ui::FormSheetController>(parent());
    if (!sheet) return;
    // The bar is lower held sideways, and the screen's rows and width are the new ones.
    if (showFromNavigationBar_ && !sheet->shouldCenterVertically) {
        auto source = source_.lock();
        auto navigation = source ? source->navigationController() : nullptr;
        if (navigation) {
            // Ten less than the bar's height: a bar 44 high gives 34, one 32 high gives 22. Both
            // orientations get the value because it was read from the bar as it is now.
            const double inset = navigation->navigationBar()->frame().height() - 10;
            sheet->portraitTopInset = inset;
            sheet->landscapeTopInset = inset;
        }
    }
    const double width = fullContentWidth();
    sheet->resizeContentView({width, std::min(fullContentHeight(), kFilterSheetMaxHeight)});
}

// ---- table

void BrowseContentFilterViewController::configureCell(ContextMenuCell& cell, std::uint64_t subType, bool disabled) {
    auto list = dataSource();
    auto title = titles_.find(subType);
    // Prefers the title picked by fullContentWidth; if the width was not asked for yet, the full
    // title is used, and without a list an empty one.
    const std::string text = title != titles_.end() ? title->second : (list ? list->titleForSubType(subType) : "");
    cell.configureCellWithText(text, imageNameForCellType(subType), list && subType == list->activeSubType());
    cell.setTag(static_cast<int>(subType));
    // Both are set on every call, because a reused cell may still carry the disabled state of its
    // former row.
    cell.showDisabled(disabled);
    cell.setUserInteractionEnabled(!disabled);
}

ui::TableViewCellPtr BrowseContentFilterViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::static_pointer_cast<ContextMenuCell>(table.dequeueReusableCell(ContextMenuCell::kReuseIdentifier));
    const auto subType = subTypes_.at(static_cast<std::size_t>(ip.row));
    auto list = dataSource();
    const bool disabled = offline() && list && !list->isDataSourceSubTypeAvailableOffline(subType);
    configureCell(*cell, subType, disabled);
    return cell;
}

void BrowseContentFilterViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    const auto subType = subTypes_.at(static_cast<std::size_t>(ip.row));
    auto list = dataSource();
    // A greyed row never reaches here by touch; a programmatic choice of one is refused too.
    if (list && offline() && !list->isDataSourceSubTypeAvailableOffline(subType)) {
        table.deselectRow(ip, true);
        return;
    }
    // The choice is stored before the close handler runs, so the handler finds the new sub type
    // already in the list.
    if (list) list->setActiveSubType(subType);
    table.deselectRow(ip, true);
    // The presenter's close handler renames its list, as when the sheet closes by a tap outside.
    if (auto sheet = std::dynamic_pointer_cast<ui::FormSheetController>(parent()))
        if (sheet->willDismissContentViewControllerHandler) sheet->willDismissContentViewControllerHandler(*this);
    dismiss(true);
}

// ---- scenes

void registerBrowseContentFilterScenes(ui::Storyboard& storyboard, const std::string& sourceScene) {
    storyboard.registerScene(BrowseContentFilterViewController::kSceneIdentifier, [] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<BrowseContentFilterViewController>());
    });
    // Both segues lead to the same scene and differ here in name alone; whether a triangle is
    // drawn depends on setShowFromNavigationBar, not on the segue's definition.
    for (const char* identifier : {"showBrowseContentFilter", "showBrowseContentFilterCentered"}) {
        ui::SegueDefinition segue;
        segue.identifier = identifier;
        segue.kind = ui::SegueKind::FormSheet;
        segue.destinationScene = BrowseContentFilterViewController::kSceneIdentifier;
        storyboard.registerSegue(sourceScene, segue);
    }
}

}  // namespace tonaric
