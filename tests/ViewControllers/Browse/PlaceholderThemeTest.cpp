// The rows of a list take the new theme's cover placeholder when the theme changes: a list
// configured at night shows the day's placeholder again once the day theme is back (a list
// under another tab too, whose rows were made while the night theme was on).
#include "BrowseScreenFixture.h"

#include "Themes/BuiltInThemes.h"
#include "ViewControllers/Cells/BrowseListCell.h"
#include "platform/ui/ImageView.h"

namespace tonaric {
namespace {

using test::BrowseScreenFixture;

class PlaceholderTheme : public BrowseScreenFixture {
protected:
    void TearDown() override {
        TNTheme::setActiveTheme(nullptr);
        BrowseScreenFixture::TearDown();
    }
};

TEST_F(PlaceholderTheme, TheRowsTakeTheNewThemesCoverPlaceholder) {
    auto day = std::make_shared<TNDefaultTheme>();
    auto night = std::make_shared<TNDarkTheme>();
    ASSERT_TRUE(day->coverArtPlaceholderImage() && night->coverArtPlaceholderImage());
    ASSERT_NE(day->coverArtPlaceholderImage(), night->coverArtPlaceholderImage());
    album("a", 1);
    album("b", 1);
    ASSERT_TRUE(save());
    TNTheme::setActiveTheme(night);
    auto list = open(state->albumsRoot(), containerClass());
    auto image = [&](int row) {
        auto cell = cellAt<BrowseListCell>(*list, row);
        return cell && cell->browseImageView() ? cell->browseImageView()->image() : nullptr;
    };
    ASSERT_EQ(image(0), night->coverArtPlaceholderImage());

    for (const auto& theme : {std::static_pointer_cast<TNTheme>(day), std::static_pointer_cast<TNTheme>(night)}) {
        TNTheme::setActiveTheme(theme);
        list->applyTheme(theme, kThemeChangeTheme);
        kit->driver().settle();
        EXPECT_EQ(image(0), theme->coverArtPlaceholderImage());
        EXPECT_EQ(image(1), theme->coverArtPlaceholderImage());
    }
}

}  // namespace
}  // namespace tonaric
