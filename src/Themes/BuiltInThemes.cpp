/*
 * Fills the colour and image slots of the three shipped themes, each in its constructor, and makes
 * a theme from its class name. Many slots repeat another slot of the same theme, and these are
 * filled by reading the earlier slot back. The order of the setter calls therefore matters: a slot
 * has to be set before a later line reads it. The themes share no state with each other.
 */
#include "Themes/BuiltInThemes.h"

#include "Themes/AppArtwork.h"
#include "platform/graphics/Image.h"

namespace tonaric {

namespace {

using platform::graphics::Image;

// Takes 0 to 255, while Color::white takes 0 to 1: Color::white(0.95, 1) is about grey 242 on this
// scale.
Color builtInGrey(int n) { return Color::rgb255(n, n, n); }

}  // namespace

// Builds the light theme. The named artwork is looked up here too, so constructing a theme belongs
// on the main thread like other asset reads.
TNDefaultTheme::TNDefaultTheme() {
    setName("Default theme");
    setIsDarkTheme(false);
    setTintColor(tonaric_blue());
    setCellBackgroundColor(Color::whiteColor());
    // About grey 242, just darker than the white of ordinary cells; the highlight below is darker
    // again, at about 217.
    setCellBackgroundColorForPlayingItems(Color::white(0.95, 1));
    // Reads the tint set above, so it has to stay after setTintColor.
    setCellBackgroundColorForCachedItems(color(ThemeColor::tintColor));
    setCellBackgroundColorForHightlight(Color::white(0.85, 1));
    setCellIconTintColor(tonaric_black());
    // The identifier stays the same for every instance of this class, which is how stored settings
    // find the theme again. Changing it would cut them off.
    setThemeUuid(std::string(kDefaultThemeUuid));
    setTitleColor(tonaric_black());
    setDisabledTitleColor(Color::lightGrayColor());
    setDetailColor(Color::lightGrayColor());
    setEmphasizedTitleColor(tonaric_black());
    setEmphasizedDetailColor(tonaric_black());
    setEmphasizedTrackNumberColor(tonaric_black());
    setTrackNumberColor(Color::lightGrayColor());
    // Darker than the white cells, so the cells stand out from the table behind them.
    setTableviewBackgroundColor(builtInGrey(230));
    setTableViewSeparatorColor(Color::rgb255(200, 200, 204));
    setTableViewDecorationViewBackgroundColor(builtInGrey(247));
    setTableViewSectionHeaderFooterTextColor(tonaric_black());
    setTableViewIndexTextColor(color(ThemeColor::tintColor));
    setTabBarNonSelectedImageTintColor(Color::lightGrayColor());
    setNowPlayingTintColor(tonaric_black());
    setNowPlayingSecondaryTintColor(tonaric_black());
    setNowPlayingProgressUpcomingColor(builtInGrey(134));
    // Alpha 0.3 lets what lies behind the button show through.
    setNowPlayingBackgroundColorForToggleButtons(Color::white(0.7, 0.3));
    // The context menu of this theme repeats the list's cell, highlight, icon, table and separator
    // colours. All five source slots are filled above; moving one of them below this block would
    // make the menu read it too early.
    setContextMenuCellBackgroundColor(color(ThemeColor::cellBackgroundColor));
    setContextMenuCellBackgroundColorForHightlight(color(ThemeColor::cellBackgroundColorForHightlight));
    setContextMenuCellIconTintColor(color(ThemeColor::cellIconTintColor));
    setContextMenuTableviewBackgroundColor(color(ThemeColor::tableviewBackgroundColor));
    setContextMenuTableViewSeparatorColor(color(ThemeColor::tableViewSeparatorColor));
    setContextMenuHeaderBackgroundColor(Color::white(0.95, 1));
    setContextMenuHeaderTextColor(tonaric_black());
    setCoverArtPlaceholderImage(appImageNamed("DefaultCoverSmall"));
    setFullsizeCoverArtPlaceholderImage(appImageNamed("DefaultCover"));
    // The widget follows the app's tint, here the brand blue.
    setWidgetTintColor(color(ThemeColor::tintColor));
}

// Builds the night theme. It sets the same slots in the same order as the day theme, which makes
// the constructors easy to compare; a slot added to one needs a value in the others as well.
TNDarkTheme::TNDarkTheme() {
    setName("Default night theme");
    setIsDarkTheme(true);
    setTintColor(Color::orangeColor());
    setCellBackgroundColor(builtInGrey(38));
    // Playing cells are lighter than ordinary ones here, 68 against 38, the reverse of the day
    // theme, where they are darker.
    setCellBackgroundColorForPlayingItems(builtInGrey(68));
    setCellBackgroundColorForCachedItems(color(ThemeColor::tintColor));
    setCellBackgroundColorForHightlight(builtInGrey(102));
    setCellIconTintColor(builtInGrey(211));
    setThemeUuid(std::string(kDarkThemeUuid));
    setTitleColor(builtInGrey(211));
    setDisabledTitleColor(builtInGrey(134));
    setDetailColor(builtInGrey(134));
    setEmphasizedTitleColor(builtInGrey(211));
    setEmphasizedDetailColor(builtInGrey(211));
    setEmphasizedTrackNumberColor(Color::darkGrayColor());
    setTrackNumberColor(Color::darkGrayColor());
    setTableviewBackgroundColor(builtInGrey(68));
    setTableViewSeparatorColor(Color::rgb255(184, 184, 188));
    setTableViewDecorationViewBackgroundColor(builtInGrey(85));
    // The section text takes the cell background, grey 38, so it is darker than the decoration
    // background of 85 set just above.
    setTableViewSectionHeaderFooterTextColor(color(ThemeColor::cellBackgroundColor));
    setTableViewIndexTextColor(color(ThemeColor::tintColor));
    setTabBarNonSelectedImageTintColor(builtInGrey(134));
    setNowPlayingTintColor(Color::white(0.8, 1));
    setNowPlayingSecondaryTintColor(builtInGrey(150));
    // Reads the secondary tint from the line before, grey 150, so these two lines cannot be
    // swapped.
    setNowPlayingProgressUpcomingColor(color(ThemeColor::nowPlayingSecondaryTintColor));
    setNowPlayingBackgroundColorForToggleButtons(Color::white(0.5, 0.3));
    // Menu cells use 68, not the list's 38. The menu's table background below copies the list's
    // table background, also 68, so cells and table have the same colour in the menu.
    setContextMenuCellBackgroundColor(builtInGrey(68));
    setContextMenuCellBackgroundColorForHightlight(builtInGrey(102));
    setContextMenuCellIconTintColor(color(ThemeColor::cellIconTintColor));
    setContextMenuTableviewBackgroundColor(color(ThemeColor::tableviewBackgroundColor));
    setContextMenuTableViewSeparatorColor(color(ThemeColor::tableViewSeparatorColor));
    // The same grey as the menu's highlight, which sets the header off from the cells at 68.
    setContextMenuHeaderBackgroundColor(builtInGrey(102));
    setContextMenuHeaderTextColor(color(ThemeColor::titleColor));
    setCoverArtPlaceholderImage(appImageNamed("DefaultCoverDark2018Small"));
    setFullsizeCoverArtPlaceholderImage(appImageNamed("DefaultCoverDark2018"));
    setWidgetTintColor(color(ThemeColor::tintColor));
}

// Builds the black theme. Cells, playing cells and the table background are all pure black here,
// so these backgrounds do not tell a playing row from another.
TNPureBlackTheme::TNPureBlackTheme() {
    setName("Pure black theme");
    setIsDarkTheme(true);
    setTintColor(Color::rgb255(88, 194, 255));
    setCellBackgroundColor(builtInGrey(0));
    setCellBackgroundColorForPlayingItems(builtInGrey(0));
    setCellBackgroundColorForCachedItems(color(ThemeColor::tintColor));
    setCellBackgroundColorForHightlight(builtInGrey(117));
    setCellIconTintColor(builtInGrey(240));
    setThemeUuid(std::string(kPureBlackThemeUuid));
    setTitleColor(builtInGrey(240));
    setDisabledTitleColor(Color::rgb255(176, 171, 160));
    setDetailColor(builtInGrey(96));
    setEmphasizedTitleColor(builtInGrey(240));
    setEmphasizedDetailColor(builtInGrey(240));
    setEmphasizedTrackNumberColor(builtInGrey(85));
    setTrackNumberColor(builtInGrey(85));
    // Takes the black set for the cells above, so table and cells change together when that value
    // is edited.
    setTableviewBackgroundColor(color(ThemeColor::cellBackgroundColor));
    // White 0.2 is grey 51, the same shade as the decoration background on the next line.
    setTableViewSeparatorColor(Color::white(0.2, 1));
    setTableViewDecorationViewBackgroundColor(builtInGrey(51));
    // Uses the detail colour, grey 96, where the night theme uses its cell background; black text
    // would vanish on a black table.
    setTableViewSectionHeaderFooterTextColor(color(ThemeColor::detailColor));
    setTableViewIndexTextColor(color(ThemeColor::tintColor));
    setTabBarNonSelectedImageTintColor(builtInGrey(73));
    setNowPlayingTintColor(Color::white(0.8, 1));
    setNowPlayingSecondaryTintColor(builtInGrey(150));
    setNowPlayingProgressUpcomingColor(color(ThemeColor::nowPlayingSecondaryTintColor));
    setNowPlayingBackgroundColorForToggleButtons(Color::white(0.3, 0.5));
    // Three later menu slots read this one: the highlight, the table background and the header
    // background. Changing 24 here changes all of them, and this line has to come first.
    setContextMenuCellBackgroundColor(builtInGrey(24));
    // The highlight equals the menu cell's own background, so a pressed menu row keeps its
    // background colour.
    setContextMenuCellBackgroundColorForHightlight(color(ThemeColor::contextMenuCellBackgroundColor));
    setContextMenuCellIconTintColor(color(ThemeColor::cellIconTintColor));
    setContextMenuTableviewBackgroundColor(color(ThemeColor::contextMenuCellBackgroundColor));
    setContextMenuTableViewSeparatorColor(color(ThemeColor::tableViewSeparatorColor));
    setContextMenuHeaderBackgroundColor(color(ThemeColor::contextMenuCellBackgroundColor));
    setContextMenuHeaderTextColor(color(ThemeColor::titleColor));
    // Both placeholder covers are the same assets as in the night theme.
    setCoverArtPlaceholderImage(appImageNamed("DefaultCoverDark2018Small"));
    setFullsizeCoverArtPlaceholderImage(appImageNamed("DefaultCoverDark2018"));
    setWidgetTintColor(color(ThemeColor::tintColor));
}

// Compares the whole name, and the base class's name is not among those accepted. Each match
// constructs a new object, so the caller gets the shipped values and not an edited theme. A
// further built-in theme needs its own branch here, and callers have to expect null for unknown
// names.
std::shared_ptr<TNTheme> makeBuiltInTheme(std::string_view className) {
    if (className == TNDefaultTheme::kClassName) return std::make_shared<TNDefaultTheme>();
    if (className == TNDarkTheme::kClassName) return std::make_shared<TNDarkTheme>();
    if (className == TNPureBlackTheme::kClassName) return std::make_shared<TNPureBlackTheme>();
    return nullptr;
}

}  // namespace tonaric
