#pragma once
// A theme: a named set of colours and two cover-art placeholder images with which every
// screen draws itself, plus the one process-wide active theme.
//
// Every stored property is observable under its own name. Two derived keys let observers
// hear of many properties with one observation: "themeChanged" changes with every stored
// property, "cellBackgroundColorConfig" with the four cell-background colours. Their values
// are always empty. A setter stores and notifies, nothing more.
//
// A theme archives to a binary property list that records its built-in class and every
// slot under its archive key; decoding accepts only the built-in classes.
//
// Threads: main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Themes/ThemeSlots.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/KitObject.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class Label;
class MailComposeViewController;
class ProgressView;
class SearchBar;
class Slider;
class TableView;
class TableViewCell;
class View;
class ViewController;
class VolumeView;
class WebPageController;
}  // namespace platform::ui

namespace tonaric {

class TNThemeAppFonts;
using platform::graphics::Color;
using platform::graphics::ImagePtr;

enum class ThemeColor : int {
#define TONARIC_THEME_SLOT_ENUM(getter, Setter, key) getter,
    THEME_COLOR_SLOTS(TONARIC_THEME_SLOT_ENUM)
#undef TONARIC_THEME_SLOT_ENUM
        count
};
inline constexpr int kThemeColorCount = static_cast<int>(ThemeColor::count);

// Why a theme-change callback runs: at registration, a theme switch or slot edit, a text-size change.
using TNThemeChangeType = std::uint64_t;
inline constexpr TNThemeChangeType kThemeChangeRegistration = 0;
inline constexpr TNThemeChangeType kThemeChangeTheme = 1;
inline constexpr TNThemeChangeType kThemeChangeTextSize = 2;

class TNTheme : public platform::ui::KitObject {
public:
    TONARIC_UI_CLASS("TNTheme", platform::ui::KitObject)
    TNTheme() = default;

    // Names of the stored properties, in declaration order.
    static const std::vector<std::string>& storedPropertyNames();
    static std::string_view colorName(ThemeColor slot);
    static std::string_view colorArchiveKey(ThemeColor slot);
    static std::optional<ThemeColor> colorNamed(std::string_view name);

    bool isDarkTheme() const { return dark_; }
    void setIsDarkTheme(bool dark);
    const std::optional<std::string>& themeUuid() const { return uuid_; }
    void setThemeUuid(std::optional<std::string> uuid);
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);

    std::optional<Color> color(ThemeColor slot) const { return colors_[static_cast<int>(slot)]; }
    void setColor(ThemeColor slot, std::optional<Color> color);
    // A slot's colour, clear when the slot is empty (what a view draws with).
    Color colorOrClear(ThemeColor slot) const { return color(slot).value_or(Color::clearColor()); }

#define TONARIC_THEME_SLOT_ACCESSORS(getter, Setter, key)                                           \
    Color getter() const { return colorOrClear(ThemeColor::getter); }                                \
    void set##Setter(std::optional<Color> c) { setColor(ThemeColor::getter, std::move(c)); }
    THEME_COLOR_SLOTS(TONARIC_THEME_SLOT_ACCESSORS)
#undef TONARIC_THEME_SLOT_ACCESSORS

    ImagePtr coverArtPlaceholderImage() const { return cover_; }
    void setCoverArtPlaceholderImage(ImagePtr image);
    ImagePtr fullsizeCoverArtPlaceholderImage() const { return fullCover_; }
    void setFullsizeCoverArtPlaceholderImage(ImagePtr image);

    // 1 (white) for a dark theme, else 2 (gray).
    int activityIndicatorStyle() const { return dark_ ? 1 : 2; }
    // 2 (dark) for a dark theme, else 0 (extra light).
    int blurEffectStyle() const { return dark_ ? 2 : 0; }

    // A fresh instance of this theme's own class (built-in values for a built-in theme).
    virtual std::shared_ptr<TNTheme> makeFresh() const { return std::make_shared<TNTheme>(); }
    std::shared_ptr<TNTheme> copy() const;
    // Takes every non-empty value of the prototype, and always its darkness.
    void copyDataFromPrototype(const TNTheme* prototype);
    void resetToDefaultValues();
    // True when every stored property holds the same value.
    bool hasSameValues(const TNTheme& other) const;
    // "<Class 0x...: name>".
    std::string description() const;

    // The archive: a binary property list.
    std::optional<std::string> archive() const;
    // A theme of one of the built-in classes, or null (with the reason in `why`) for bytes that
    // are not a theme archive or name any other class.
    static std::shared_ptr<TNTheme> unarchive(std::string_view bytes, std::string* why = nullptr);

    // The process-wide active theme, null before the first activation.
    static std::shared_ptr<TNTheme> activeTheme();
    // Stores and activates the theme (only the theme manager calls this).
    static void setActiveTheme(std::shared_ptr<TNTheme> theme);
    // Activates the active theme again, after an edit of its slots.
    static void applyTheme();

    // Pushes the theme into the kit: window tints and the appearance defaults of views,
    // switches, bars, tab-bar items, search bars and segmented controls; then re-adds every
    // window's controller views so that existing views take the new defaults.
    void activate() const;
    void applyAppearanceToViewController(const std::shared_ptr<platform::ui::ViewController>& controller) const;

    // Styling of the views that the appearance defaults do not reach.
    void applyThemeToTableView(platform::ui::TableView& table, TNThemeChangeType changeType) const;
    // The same for the table of a settings screen, whose section footers are re-coloured too.
    void applyThemeToTableView(platform::ui::TableView& table, platform::ui::ViewController& controller,
                               TNThemeChangeType changeType) const;
    void applyContextMenuThemeToTableView(platform::ui::TableView& table, TNThemeChangeType changeType) const;
    void applyThemeToTableViewHeaderFooterView(platform::ui::View& view) const;
    // The same, with the section title in the text size's small title size.
    void applyThemeToTableViewHeaderFooterView(platform::ui::View& view, const TNThemeAppFonts& fonts) const;
    // A plain row of a settings screen: the theme's cell background (and the highlight behind
    // a touched row), title and detail colours, in the fonts of the text size in force.
    void applyThemeToTableViewCell(platform::ui::TableViewCell& cell, const TNThemeAppFonts& fonts) const;
    void applyThemeToViewControllerView(platform::ui::ViewController& controller) const;
    void applyThemeToWebPageController(platform::ui::WebPageController& controller) const;
    void applyThemeToMailComposer(platform::ui::MailComposeViewController& controller) const;
    void applyThemeToSearchBar(platform::ui::SearchBar& bar) const;
    void applyThemeToSlider(platform::ui::Slider& slider, const std::string& thumbImageName) const;
    void applyThemeToVolumeView(platform::ui::VolumeView& volumeView, const ImagePtr& thumbImage) const;
    void applyThemeToVolumeSlider(platform::ui::Slider& slider, const ImagePtr& thumbImage) const;
    void applyThemeToProgressView(platform::ui::ProgressView& progress) const;
    void applyThemeToActivityIndicator(platform::ui::ActivityIndicatorView& indicator) const;
    void applyThemeToContextMenuHeaderView(platform::ui::View& view) const;
    void applyThemeToButton(platform::ui::Button& button) const;
    void applyThemeToLabel(platform::ui::Label& label) const;
    // The asset tinted with the colour, always drawn in its own colours; null without the asset.
    static ImagePtr imageNamed(const std::string& name, const Color& tint);

    std::any valueForKey(std::string_view key) const override;

private:
    void changed(std::string_view key, bool cellBackground = false);

    bool dark_ = false;
    std::optional<std::string> uuid_;
    std::optional<std::string> name_;
    std::array<std::optional<Color>, kThemeColorCount> colors_{};
    ImagePtr cover_, fullCover_;
};

using TNThemePtr = std::shared_ptr<TNTheme>;

}  // namespace tonaric
