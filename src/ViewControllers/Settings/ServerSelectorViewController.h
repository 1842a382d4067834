#pragma once
// The server picker sheet: "Select Server" over one row per server (66 points each), the
// selected server checked. A tap on another server makes it the selected one and, 0.3 s
// later, the app's tab bar dismisses the sheet; a tap on the selected server does nothing.
// Its height shows as many rows as fit in 80 % of the screen less 88 points, at most all.
// Each picker reads the servers afresh when it first needs them.
//
// Threads: main thread only.

#include <memory>

#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "ViewControllers/Settings/MediaProviderListViewModel.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Label;
}

namespace tonaric {

class TNThemeManager;

class ServerSelectorViewController : public platform::ui::ViewController,
                                     public platform::ui::TableViewDataSource,
                                     public platform::ui::TableViewDelegate,
                                     public IViewControllerFullContentHeight,
                                     public ServerSelectorPage {
public:
    TONARIC_UI_CLASS("ServerSelectorViewController", ViewController)

    static constexpr double kRowHeight = 66;
    static constexpr double kDismissDelay = 0.3;

    explicit ServerSelectorViewController(ServerStatusServicesPtr services,
                                          std::shared_ptr<TNThemeManager> themeManager = nullptr);
    ~ServerSelectorViewController() override;

    // The sheet's height, read by its presenter before the view loads.
    double fullContentHeight() override;
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;
    std::shared_ptr<MediaProviderListViewModel> viewModel();
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_.lock(); }

    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    ServerStatusServicesPtr services_;
    std::shared_ptr<TNThemeManager> themeManager_;
    std::shared_ptr<MediaProviderListViewModel> viewModel_;
    std::weak_ptr<platform::ui::Label> titleLabel_;
    std::weak_ptr<platform::ui::TableView> tableView_;
};

}  // namespace tonaric
