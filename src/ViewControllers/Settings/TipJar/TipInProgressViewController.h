#pragma once
// The card shown while a tip is with the store: a "Tip Jar" header, a line saying the tip is
// on its way and a spinner. It cannot be closed by the user; the tip jar takes it away when
// the store answers. Its height reaches a margin below the spinner once laid out at the card's
// width, where the label's lines decide the spinner's place.
//
// Threads: main thread only.

#include <memory>

#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class TNThemeManager;

class TipInProgressViewController : public platform::ui::ViewController,
                                    public IViewControllerFullContentHeight,
                                    public TipInProgressPage {
public:
    TONARIC_UI_CLASS("TipInProgressViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "TipInProgressViewController";
    static constexpr double kHeaderHeight = 52;
    static constexpr double kSpinnerSize = 37;

    explicit TipInProgressViewController(std::shared_ptr<TNThemeManager> themeManager = nullptr)
        : themeManager_(std::move(themeManager)) {}

    std::shared_ptr<platform::ui::View> headerView() const { return headerView_; }
    std::shared_ptr<platform::ui::Label> headerTitleLabel() const { return headerTitleLabel_; }
    std::shared_ptr<platform::ui::Label> tipInProgressLabel() const { return tipInProgressLabel_; }
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner() const { return spinner_; }

    // Loads the view and lays it out at the card's width first: the spinner's place depends on
    // how many lines the label takes at the text size in force.
    double fullContentHeight() override;
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);

private:
    std::shared_ptr<TNThemeManager> themeManager_;
    std::shared_ptr<platform::ui::View> headerView_;
    std::shared_ptr<platform::ui::Label> headerTitleLabel_;
    std::shared_ptr<platform::ui::Label> tipInProgressLabel_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
};

}  // namespace tonaric
