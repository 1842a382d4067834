#pragma once
// BrowseContentFilterViewController: the small menu of a list's sub types (all albums, random
// albums, ...). It hangs from the navigation bar with a triangle pointing at the title, or
// sits centred; each row is one sub type with its icon and title, the current one marked, and
// the kinds that need the server greyed out and inert while the app is offline. Choosing a row
// makes it the list's sub type and closes the menu (the list's close handler then renames the
// list).
//
// The presenter asks its size before it shows: the width of the widest row (a short title
// where the full one is wider than the limit), the height of up to 80 % of the screen's rows.
// The rounded panel and the triangle are shape layers of two views under the table.
//
// Threads: main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class BrowseViewControllerDataSource;
class ContextMenuCell;

class BrowseContentFilterViewController : public platform::ui::ViewController,
                                          public platform::ui::TableViewDataSource,
                                          public platform::ui::TableViewDelegate,
                                          public BrowseContentFilterPage,
                                          public IViewControllerFullContentHeight {
public:
    TONARIC_UI_CLASS("BrowseContentFilterViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "BrowseContentFilterViewController";
    static constexpr double kRowHeight = 44;
    static constexpr double kVerticalPadding = 22;
    static constexpr double kMinimumWidthLimit = 280;
    static constexpr double kPanelCornerRadius = 4;
    // How far the rounded panel reaches above the table; the triangle fills the rest.
    static constexpr double kPanelAboveTable = 10;

    // The drawing of the panel and the triangle, in the menu view's coordinates.
    struct ShapeLayer {
        platform::ui::Rect bounds;
        platform::ui::Point anchorPoint, position;
        platform::ui::LayerShape shape;
    };

    // ---- BrowseContentFilterPage
    void configureForDataSource(const std::shared_ptr<BrowseViewControllerDataSource>& dataSource) override;
    void setSourceViewController(std::weak_ptr<platform::ui::ViewController> source) override { source_ = std::move(source); }
    void setShowFromNavigationBar(bool fromBar) override { showFromNavigationBar_ = fromBar; }
    double fullContentWidth() override;
    // ---- IViewControllerFullContentHeight
    double fullContentHeight() override;
    void setFullContentHeight(double) override {}

    std::shared_ptr<BrowseViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    const std::vector<std::uint64_t>& dataSourceSubTypes() const { return subTypes_; }
    const std::map<std::uint64_t, std::string>& dataSourceTitles() const { return titles_; }
    bool showFromNavigationBar() const { return showFromNavigationBar_; }
    bool offline() const;
    std::string imageNameForCellType(std::uint64_t subType) const;
    void configureCell(ContextMenuCell& cell, std::uint64_t subType, bool disabled);
    const std::optional<ShapeLayer>& shapeLayer() const { return shapeLayer_; }
    const std::optional<ShapeLayer>& triangleLayer() const { return triangleLayer_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return table_; }

    void* adoptedInterface(std::string_view name) override;
    unsigned supportedInterfaceOrientations() const override { return 30; }
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);

    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView&, int) override { return static_cast<int>(subTypes_.size()); }
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;

private:
    void initLayers();
    void layoutLayers();
    void fillLayers();
    // Sizes the sheet's card for the screen as it is now held.
    void refitToScreen();

    std::weak_ptr<BrowseViewControllerDataSource> dataSource_;
    std::vector<std::uint64_t> subTypes_;
    std::map<std::uint64_t, std::string> titles_;
    std::weak_ptr<platform::ui::ViewController> source_;
    bool showFromNavigationBar_ = false;
    std::shared_ptr<platform::ui::TableView> table_;
    std::shared_ptr<platform::ui::View> panelView_, triangleView_;
    std::optional<ShapeLayer> shapeLayer_, triangleLayer_;
    bool didInitLayers_ = false;
};

// The menu's scene and the list screen's two segues to it ("showBrowseContentFilter" from
// the navigation bar, "showBrowseContentFilterCentered").
void registerBrowseContentFilterScenes(platform::ui::Storyboard& storyboard, const std::string& sourceScene);

}  // namespace tonaric
