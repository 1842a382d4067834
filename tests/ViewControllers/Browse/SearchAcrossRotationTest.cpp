// A list in search mode keeps its search when the phone is turned: the search bar stays, with
// its text, over the navigation bar at the new width, and the search is not ended.
#include "BrowseScreenFixture.h"

#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SearchBar.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::BrowseScreenFixture;

class SearchAcrossRotation : public BrowseScreenFixture {
protected:
    void TearDown() override {
        ui::Screen::main().configure(ui::ScreenConfiguration::phonePortrait());
        BrowseScreenFixture::TearDown();
    }
};

TEST_F(SearchAcrossRotation, TheSearchBarStaysOverTheBarWithItsTextWhenThePhoneTurnsAndBack) {
    album("al", 2);
    ASSERT_TRUE(save());
    auto list = open(state->albumsRoot(), containerClass());
    list->enterSearchMode();
    ASSERT_TRUE(kit->driver().advance(1));
    auto search = list->searchBar();
    ASSERT_TRUE(search);
    ASSERT_TRUE(search->superview()) << "the bar is shown";
    search->setText("ligh");

    for (const auto& config : {ui::ScreenConfiguration::phoneLandscape(), ui::ScreenConfiguration::phonePortrait()}) {
        ui::Screen::main().configure(config);
        ASSERT_TRUE(kit->driver().advance(1));
        SCOPED_TRACE(ui::Screen::main().bounds().width());
        ASSERT_EQ(list->searchBar(), search) << "still in search mode";
        ASSERT_TRUE(search->superview()) << "the bar is still shown";
        EXPECT_EQ(search->text(), "ligh");
        auto bar = navigation->navigationBar();
        EXPECT_EQ(search->frame(), bar->frame()) << "over the navigation bar";
        EXPECT_EQ(search->frame().width(), ui::Screen::main().bounds().width());
        EXPECT_DOUBLE_EQ(search->alpha(), 1);
    }
}

}  // namespace
}  // namespace tonaric
