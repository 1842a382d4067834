#pragma once
// The sleep-timer card: "Sleep Timer" over the time left (refreshed every second while the
// card shows) and the choices for the timer's state when the card was made: with no timer
// 5, 15, 30 and 45 minutes, End of Track and a custom duration set with a stepper (one hour
// at first, 5 minutes to 8 hours); while a countdown runs "+ 5 minutes", End of Track and
// Cancel; while an end-of-track timer runs End of Track and Cancel. A choice acts on the
// timer and closes the card.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class SleepTimerController;
class TNThemeManager;

enum SleepTimerItem : int {
    SleepTimerItem5Minutes = 1,
    SleepTimerItem15Minutes = 2,
    SleepTimerItem30Minutes = 3,
    SleepTimerItem45Minutes = 4,
    SleepTimerItemEndOfTrack = 5,
    SleepTimerItemCustom = 6,
    SleepTimerItemExtend5Minutes = 7,
    SleepTimerItemCancel = 8,
};

class SleepTimerViewController : public platform::ui::ViewController,
                                 public platform::ui::TableViewDataSource,
                                 public platform::ui::TableViewDelegate,
                                 public IViewControllerFullContentHeight,
                                 public SleepTimerPage {
public:
    TONARIC_UI_CLASS("SleepTimerViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "sleepTimerVC";
    static constexpr double kRowHeight = 44;
    static constexpr double kHeaderHeight = 88;
    static constexpr double kUpdateInterval = 1.0;

    explicit SleepTimerViewController(std::shared_ptr<SleepTimerController> sleepTimer,
                                      std::shared_ptr<TNThemeManager> themeManager = nullptr);
    ~SleepTimerViewController() override;

    const std::vector<int>& items() const { return items_; }
    double customDuration() const { return customDuration_; }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<platform::ui::Label> remainingTimeLabel() const { return remainingTimeLabel_; }
    std::shared_ptr<platform::ui::ImageView> titleIcon() const { return titleIcon_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_; }
    bool isUpdating() const { return updateTimer_ && updateTimer_->isValid(); }

    // "5 minutes", "1 hour", "1 h, 30 m", "2 hours".
    static std::string stringForDuration(double seconds);
    std::string titleForItem(int item) const;
    std::string imageForItem(int item) const;
    double durationForItem(int item) const;
    void custumDurationDidChange(platform::ui::Stepper& stepper);
    void updateHeaderStatus();

    double fullContentHeight() override;
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;

    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    void configureItems();
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    std::shared_ptr<platform::ui::Stepper> customDurationAccessoryView();
    bool timerRuns() const;

    std::weak_ptr<SleepTimerController> sleepTimer_;
    std::shared_ptr<TNThemeManager> themeManager_;
    std::vector<int> items_;
    double customDuration_ = 3600;
    double customDurationDelta_ = 300;
    std::shared_ptr<platform::Timer> updateTimer_;
    std::shared_ptr<platform::ui::View> headerView_;
    std::shared_ptr<platform::ui::Label> titleLabel_, remainingTimeLabel_;
    std::shared_ptr<platform::ui::ImageView> titleIcon_;
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace tonaric
