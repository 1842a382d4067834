#pragma once
// The media-filter sheet: "All Media" and every media folder of the server by name, the focus
// checked. Picking a row focuses it (the filter decides whether a focus holds) and closes the
// sheet. It reads the folders and the focus once, when its view loads.
//
// Threads: main thread only.

#include <memory>
#include <string_view>
#include <utility>

#include "Model/objects/AudioEntity.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Label;
}

namespace tonaric {

class ApplicationState;
class TNThemeManager;

class MediaFilterViewController : public platform::ui::ViewController,
                                  public platform::ui::TableViewDataSource,
                                  public platform::ui::TableViewDelegate,
                                  public IViewControllerFullContentHeight,
                                  public MediaFilterPage {
public:
    TONARIC_UI_CLASS("MediaFilterViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "MediaFilterViewController";
    static constexpr double kRowHeight = 44, kWidth = 288;

    explicit MediaFilterViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager = nullptr);

    // The sheet's height for a number of folders on a screen of that height.
    static double fullContentHeightFor(std::size_t folders, double screenHeight);
    double fullContentHeight() const;
    double fullContentHeight() override { return std::as_const(*this).fullContentHeight(); }
    // The height follows the folders; a value given is not kept.
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;

    const AudioEntity::List& mediaFolders() const { return mediaFolders_; }
    AudioEntity::Ptr selectedMediaFolder() const { return selected_; }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return title_.lock(); }
    std::shared_ptr<platform::ui::TableView> tableView() const { return table_.lock(); }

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
    AudioEntity::List loadFolders() const;

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TNThemeManager> themeManager_;
    AudioEntity::List mediaFolders_;
    AudioEntity::Ptr selected_;
    std::weak_ptr<platform::ui::Label> title_;
    std::weak_ptr<platform::ui::TableView> table_;
};

}  // namespace tonaric
