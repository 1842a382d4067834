// Theme activation into the kit's appearance defaults, and the styling operations for the
// views those defaults do not reach.

#include "Themes/AppArtwork.h"
#include "Themes/AppImages.h"
#include "Themes/TNTheme.h"
#include "Themes/ThemeChange.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VolumeView.h"
#include "platform/ui/WebPageController.h"
#include "platform/ui/Window.h"

namespace tonaric {

namespace ui = platform::ui;

// Works in three steps whose order matters: the windows are tinted directly, the appearance
// defaults are written, and only then are the controllers' views put back into their windows.
// Re-adding them earlier would have them take the previous theme's defaults.
void TNTheme::activate() const {
    Color tint = tintColor();
    ui::BarStyle barStyle = dark_ ? ui::BarStyle::Black : ui::BarStyle::Default;
    auto& app = ui::Application::shared();
    for (const auto& window : app.windows()) window->setTintColor(tint);

    auto& a = ui::Appearance::shared();
    a.viewTintColor = tint;
    a.switchOnTintColor = tint;
    a.navigationBar.barStyle = barStyle;
    a.navigationBar.translucent = true;
    a.navigationBar.tintColor = tint;
    a.tabBar.barStyle = barStyle;
    a.tabBar.translucent = true;
    a.tabBar.tintColor = tint;
    a.tabBarItemNormalTitle = platform::graphics::TextAttributes{std::nullopt, tint};
    a.tabBarItemSelectedTitle = platform::graphics::TextAttributes{std::nullopt, tint};
    a.alertInterfaceStyle = dark_ ? ui::UserInterfaceStyle::Dark : ui::UserInterfaceStyle::Light;
    a.searchBarTextFieldKeyboard = dark_ ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Light;
    a.searchBar.backgroundColor = tableViewDecorationViewBackgroundColor();
    a.searchBar.barStyle = barStyle;
    a.searchBar.translucent = true;
    a.segmentedSelectedTintColor = tint;
    a.segmentedNormalTitle = platform::graphics::TextAttributes{std::nullopt, tint};
    // The selected segment is filled with the tint, so a title in the tint, as the other segments
    // have, would vanish against it.
    a.segmentedSelectedTitle =
        platform::graphics::TextAttributes{std::nullopt, tableViewDecorationViewBackgroundColor()};

    for (const auto& window : app.windows()) applyAppearanceToViewController(window->rootViewController());
}

// Walks from a window's root controller along the chain of presented ones, ending at null. The
// order matters because addSubview puts a view on top: where A presents B, A is re-added first and
// B after it, so B is in front again.
void TNTheme::applyAppearanceToViewController(const std::shared_ptr<ui::ViewController>& controller) const {
    if (!controller) return;
    // Taking a view out of its window and adding it again makes it take the new defaults.
    if (controller->isViewLoaded()) {
        auto view = controller->view();
        // The window is fetched before the removal, since a removed view no longer has one. A
        // loaded view in no window is left alone, and the walk still goes on to what its
        // controller presents.
        if (auto window = view->window()) {
            view->removeFromSuperview();
            window->addSubview(view);
        }
    }
    applyAppearanceToViewController(controller->presentedViewController());
}

// Sets the table's own colours, which do not reach header views already on screen; after a theme
// or text-size change (types 1 and 2) those are recoloured one by one. Type 0 skips them, and
// footers are left to the overload that takes a controller.
void TNTheme::applyThemeToTableView(ui::TableView& table, TNThemeChangeType changeType) const {
    table.setOverrideUserInterfaceStyle(dark_ ? ui::UserInterfaceStyle::Dark : ui::UserInterfaceStyle::Light);
    table.setBackgroundColor(tableviewBackgroundColor());
    table.setSeparatorColor(tableViewSeparatorColor());
    table.setSectionIndexBackgroundColor(tableViewDecorationViewBackgroundColor());
    table.setSectionIndexTrackingBackgroundColor(tableViewDecorationViewBackgroundColor());
    table.setSectionIndexColor(tableViewIndexTextColor());
    table.setScrollIndicatorColor(tintColor());
    table.setSectionHeaderTopPadding(0);
    if (changeType != kThemeChangeRegistration)
        for (const auto& header : table.visibleSectionHeaders()) applyThemeToTableViewHeaderFooterView(*header);
}

void TNTheme::applyThemeToTableView(ui::TableView& table, ui::ViewController& controller,
                                    TNThemeChangeType changeType) const {
    applyThemeToTableView(table, changeType);
    if (changeType != kThemeChangeRegistration)
        for (const auto& footer : table.visibleSectionFooters()) applyThemeToTableViewHeaderFooterView(*footer);
    // When the table is itself the controller's view, its background is already set. Going on
    // would replace it: under a light theme the table would turn white in place of
    // tableviewBackgroundColor.
    if (controller.viewIfLoaded().get() != &table) applyThemeToViewControllerView(controller);
}

void TNTheme::applyContextMenuThemeToTableView(ui::TableView& table, TNThemeChangeType changeType) const {
    table.setBackgroundColor(contextMenuTableviewBackgroundColor());
    table.setSeparatorColor(contextMenuTableViewSeparatorColor());
    if (changeType != kThemeChangeRegistration)
        for (const auto& header : table.visibleSectionHeaders()) applyThemeToTableViewHeaderFooterView(*header);
}

// Any view may be passed: one that is not a header-footer view just gets the background colour,
// and the class check is what makes the cast below valid. Fonts are not set here; the overload
// that takes them calls this first and then sizes the label.
void TNTheme::applyThemeToTableViewHeaderFooterView(ui::View& view) const {
    if (!view.isKindOfClass(ui::TableViewHeaderFooterView::kClassName)) {
        view.setBackgroundColor(tableViewDecorationViewBackgroundColor());
        return;
    }
    auto& header = static_cast<ui::TableViewHeaderFooterView&>(view);
    header.contentView()->setBackgroundColor(tableViewDecorationViewBackgroundColor());
    if (auto background = header.backgroundView()) background->removeFromSuperview();
    header.textLabel()->setTextColor(tableViewSectionHeaderFooterTextColor());
}

// Light themes get plain white, not their tableviewBackgroundColor slot, so an edit of that slot
// shows here only under a dark theme.
void TNTheme::applyThemeToViewControllerView(ui::ViewController& controller) const {
    controller.view()->setBackgroundColor(dark_ ? tableviewBackgroundColor() : Color::whiteColor());
}

namespace {
// The override is set before applyInterfaceStyle, so that the new style is already on the view
// when that call runs.
void styleWebPage(ui::WebPageController& controller, bool dark) {
    controller.view()->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark : ui::UserInterfaceStyle::Light);
    controller.applyInterfaceStyle();
}
}  // namespace

// Styles the controller with this theme, then registers for later switches. The registration's
// immediate type 0 call is ignored below, so this theme's style stands even when another theme is
// active. An owner holds one registration, so this replaces any earlier one on the controller.
void TNTheme::applyThemeToWebPageController(ui::WebPageController& controller) const {
    styleWebPage(controller, dark_);
    // Night may fall while the sheet is open: it follows, rather than keep a white page under
    // the night theme's tint.
    onThemeChange<ui::WebPageController>(
        controller, [](ui::WebPageController& page, const TNThemePtr& theme, TNThemeChangeType type) {
            // A switch from day to dark arrives as type 1 with the dark theme, and the page is
            // restyled with true. Type 2 is ignored because nothing here depends on fonts.
            if (theme && type == kThemeChangeTheme) styleWebPage(page, theme->isDarkTheme());
        });
}

namespace {
void styleMailComposer(ui::MailComposeViewController& controller, bool dark) {
    controller.view()->setOverrideUserInterfaceStyle(dark ? ui::UserInterfaceStyle::Dark : ui::UserInterfaceStyle::Light);
    controller.applyInterfaceStyle();
}
}  // namespace

// The callback reads the theme it is passed and captures nothing, so it does not need this theme
// to stay alive. As with the web page, an earlier registration on the controller is replaced.
void TNTheme::applyThemeToMailComposer(ui::MailComposeViewController& controller) const {
    styleMailComposer(controller, dark_);
    // Night may fall while the mail is being written: the sheet follows, as the web page does.
    onThemeChange<ui::MailComposeViewController>(
        controller, [](ui::MailComposeViewController& composer, const TNThemePtr& theme, TNThemeChangeType type) {
            if (theme && type == kThemeChangeTheme) styleMailComposer(composer, theme->isDarkTheme());
        });
}

void TNTheme::applyThemeToSearchBar(ui::SearchBar& bar) const {
    // Minimal draws no bar of its own: the bar's title and buttons under it stay hidden.
    bar.setBackgroundColor(tableViewDecorationViewBackgroundColor());
    bar.setKeyboardAppearance(dark_ ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Light);
    // The typed text is plain white or black, so an edit of titleColor does not change it.
    bar.searchTextField()->setTextColor(dark_ ? Color::whiteColor() : Color::blackColor());
}

void TNTheme::applyThemeToSlider(ui::Slider& slider, const std::string& thumbImageName) const {
    using platform::graphics::Image;
    // A one-colour image with empty insets can stretch to whatever length the track has. The
    // maximum side is clear, so what lies behind the slider shows there.
    slider.setMinimumTrackImage(imageWithColor(tintColor())->resizable({}));
    slider.setMaximumTrackImage(imageWithColor(Color::clearColor())->resizable({}));
    slider.setThumbImage(appImageNamed(thumbImageName));
}

void TNTheme::applyThemeToVolumeView(ui::VolumeView& volumeView, const ImagePtr& thumbImage) const {
    // A null image keeps the thumb the view already has.
    if (thumbImage) volumeView.setVolumeThumbImage(thumbImage);
}

void TNTheme::applyThemeToVolumeSlider(ui::Slider& slider, const ImagePtr& thumbImage) const {
    if (thumbImage) slider.setThumbImage(thumbImage);
}

void TNTheme::applyThemeToProgressView(ui::ProgressView& progress) const {
    progress.setProgressTintColor(nowPlayingProgressUpcomingColor());
    progress.setTrackTintColor(Color::redColor());
}

void TNTheme::applyThemeToActivityIndicator(ui::ActivityIndicatorView& indicator) const {
    indicator.setStyle(dark_ ? ui::ActivityIndicatorStyle::White : ui::ActivityIndicatorStyle::Gray);
}

void TNTheme::applyThemeToContextMenuHeaderView(ui::View& view) const {
    view.setBackgroundColor(contextMenuHeaderBackgroundColor());
}

void TNTheme::applyThemeToButton(ui::Button& button) const {
    button.setTintColor(titleColor());
    button.setTitleColor(titleColor(), ui::kControlStateNormal);
}

void TNTheme::applyThemeToLabel(ui::Label& label) const { label.setTextColor(titleColor()); }

ImagePtr TNTheme::imageNamed(const std::string& name, const Color& tint) { return imageNamedTintedWithColor(name, tint); }

}  // namespace tonaric
