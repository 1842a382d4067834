// What stays open over the screens while night falls follows the theme: a list's search bar
// (its colour, its field's text and keyboard) and the feedback mail composer (its page and
// lines), and both turn back at day.
#include "BrowseScreenFixture.h"

#include "Themes/TNThemeManager.h"
#include "ViewControllers/Main/FeedbackMail.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::BrowseScreenFixture;

class OpenBarsTheme : public BrowseScreenFixture {
protected:
    // The manager works on in-memory defaults, so the themes chosen here do not outlive the test.
    // The day theme is activated explicitly to give each test the same start, whatever the manager
    // would pick by itself.
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
        TNThemeManager::setShared(themes);
        themes->activateTheme(themes->defaultDayTheme());
    }
    // The shared manager is cleared last, so it is still there while the base fixture comes down,
    // and the next test does not inherit it.
    void TearDown() override {
        BrowseScreenFixture::TearDown();
        TNThemeManager::setShared(nullptr);
    }
    // Holds the two switches to make, night and then day again; the first day of the name is the
    // state SetUp leaves.
    std::vector<std::shared_ptr<TNTheme>> dayNightDay() const {
        return {themes->darkTheme(), themes->defaultDayTheme()};
    }
    std::shared_ptr<TNThemeManager> themes;
};

TEST_F(OpenBarsTheme, AnOpenSearchBarFollowsNightAndDay) {
    album("al", 1);
    ASSERT_TRUE(save());
    auto list = open(state->albumsRoot(), containerClass());
    list->enterSearchMode();
    ASSERT_TRUE(kit->driver().advance(1));
    auto search = list->searchBar();
    ASSERT_TRUE(search && search->superview());
    // The text doubles as a marker: it has to survive both theme changes along with the bar.
    search->setText("gran");
    EXPECT_EQ(search->backgroundColor(), std::optional<Color>(themes->defaultDayTheme()->tableViewDecorationViewBackgroundColor()));
    EXPECT_EQ(search->searchTextField()->textColor(), Color::blackColor());
    for (const auto& theme : dayNightDay()) {
        SCOPED_TRACE(theme->isDarkTheme() ? "night" : "day");
        themes->activateTheme(theme);
        kit->driver().settle();
        // Compares the objects, so the open bar itself must take the new colours; a fresh bar in
        // its place would fail here.
        ASSERT_EQ(list->searchBar(), search) << "still searching";
        EXPECT_EQ(search->backgroundColor(), std::optional<Color>(theme->tableViewDecorationViewBackgroundColor()));
        EXPECT_EQ(search->searchTextField()->textColor(), theme->isDarkTheme() ? Color::whiteColor() : Color::blackColor());
        EXPECT_EQ(search->keyboardAppearance(), theme->isDarkTheme() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Light);
        EXPECT_EQ(search->text(), "gran");
    }
}

TEST_F(OpenBarsTheme, AnOpenMailComposerFollowsNightAndDay) {
    auto composer = std::make_shared<ui::MailComposeViewController>();
    composer->setSubject("Tonaric support");
    composer->setMessageBody("Hello", false);
    // The theme is applied by hand just this once, before the composer is presented. In the loop
    // below activateTheme alone has to reach it.
    themes->activeTheme()->applyThemeToMailComposer(*composer);
    kit->root()->present(composer, false);
    kit->driver().settle();
    // Walks the whole view tree again on each call, so the label is found even if a theme change
    // replaced it. The walk does not stop at a match: with several, the last one visited counts.
    auto subject = [&] {
        std::shared_ptr<ui::Label> found;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(const ui::View&)> walk = [&](const ui::View& v) {
            for (const auto& sub : v.subviews()) {
                if (sub->accessibilityIdentifier() == "MailSubject") found = std::dynamic_pointer_cast<ui::Label>(sub);
                walk(*sub);
            }
        };
        walk(*composer->view());
        return found;
    };
    ASSERT_TRUE(subject());
    EXPECT_EQ(composer->view()->backgroundColor(), std::optional<Color>(Color::whiteColor()));
    for (const auto& theme : dayNightDay()) {
        SCOPED_TRACE(theme->isDarkTheme() ? "night" : "day");
        themes->activateTheme(theme);
        kit->driver().settle();
        const bool dark = theme->isDarkTheme();
        EXPECT_EQ(composer->view()->backgroundColor(), std::optional<Color>(dark ? Color::blackColor() : Color::whiteColor()));
        EXPECT_EQ(subject()->textColor(), dark ? Color::whiteColor() : Color::blackColor());
    }
}

}  // namespace
}  // namespace tonaric
