#pragma once
// The base of every settings screen: a form screen that wears the active theme. When its
// view loads it registers for theme changes; the callback runs at once and after every theme
// switch and text-size change, and hands the table to the theme. Its rows and section titles
// take the theme's colours and the fonts of the text size in force as they come on screen
// (after a change the rows on screen are made again), and rows grow with the text size.
// Sub-form and option-list screens pushed from it are of this class too, so they are themed
// the same way.
//
// Threads: main thread only.

#include <memory>

#include "Themes/TNTheme.h"
#include "platform/ui/forms/FormViewController.h"

namespace tonaric {

class TNThemeManager;

class SettingsFormViewController : public platform::ui::forms::FormViewController {
public:
    TONARIC_UI_CLASS("SettingsFormViewController", platform::ui::forms::FormViewController)

    // The manager whose changes the screen follows (the shared one when null); sub-form
    // screens follow the same one.
    explicit SettingsFormViewController(std::shared_ptr<TNThemeManager> themeManager = nullptr)
        : themeManager_(std::move(themeManager)) {}

    // Restyles the table for the theme; subclasses style their own views and call this.
    virtual void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    // The theme the screen follows now (null before any was activated).
    TNThemePtr activeTheme() const;
    // How many times the screen was themed (each registration and change counts once).
    int themeApplications() const { return themeApplications_; }

    std::shared_ptr<platform::ui::forms::FormViewController> makeSubFormViewController() override;
    void styleCell(platform::ui::forms::FormBaseCell& cell) override;
    void styleHeaderFooterView(platform::ui::View& view) override;
    void styleFooterView(platform::ui::View& view) override;
    double minimumRowHeight() const override;
    void viewDidLoad() override;

private:
    std::shared_ptr<TNThemeManager> themeManager_;
    int themeApplications_ = 0;
};

}  // namespace tonaric
