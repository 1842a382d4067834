// The search category row and the plain text row: the colours of a category with and without
// hits, the display hint in the brackets, the colours after a theme change, a type that is no
// category, and a text row without its detail.
#include <gtest/gtest.h>

#include "Themes/TNThemeManager.h"
#include "ViewControllers/Cells/BrowseTextCell.h"
#include "ViewControllers/Cells/SearchCategoryTableViewCell.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using platform::graphics::Color;

// Checks the colours and texts of two kinds of row against the active theme. Set-up installs a
// theme manager and activates the day theme before a test makes its row, because rows take their
// colours from the theme that is active. The manager and the active theme are both process-wide,
// so tear-down clears them for the tests that follow.
class SearchAndTextCells : public ::testing::Test {
protected:
    void SetUp() override {
        kit = std::make_unique<ui::KitHarness>();
        themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
        TNThemeManager::setShared(themes);
        themes->activateTheme(themes->defaultDayTheme());
    }
    void TearDown() override {
        TNThemeManager::setShared(nullptr);
        // The active theme is stored apart from the shared manager, so clearing the manager is not
        // relied on to clear it too.
        TNTheme::setActiveTheme(nullptr);
        kit.reset();
    }
    template <class Cell>
    std::shared_ptr<Cell> cell() {
        auto c = std::make_shared<Cell>();
        c->commonInit();
        c->setFrame({0, 0, 375, 56});
        return c;
    }
    // A character without a colour of its own is reported as clear, so a missing attribute fails
    // the comparison instead of throwing on an empty optional.
    static Color colorAt(const ui::Label& label, std::size_t index) {
        return label.attributedText().attributesAt(index).foregroundColor.value_or(Color::clearColor());
    }
    // The longer call marks a count as preliminary, which the row shows with a plus: 50 becomes
    // "50+". The shorter one leaves that argument at its default.
    static std::shared_ptr<LibrarySearchResult> result(std::int32_t type, std::int64_t count, bool preliminary = false) {
        return preliminary ? LibrarySearchResult::resultWithType(type, count, nullptr, {}, true)
                           : LibrarySearchResult::resultWithType(type, count, nullptr);
    }

    std::unique_ptr<ui::KitHarness> kit;
    std::shared_ptr<TNThemeManager> themes;
};

TEST_F(SearchAndTextCells, ZeroHitsGreyTheWholeRowAndHitsOnlyTheCount) {
    auto theme = TNTheme::activeTheme();
    // If the theme used one colour for both, the checks below could not tell a greyed title from a
    // normal one.
    ASSERT_NE(theme->titleColor(), theme->disabledTitleColor());
    struct Case {
        std::int32_t type;
        std::int64_t count;
        bool preliminary;
        std::string text, image;
    };
    // Covers both sides of the zero limit and one preliminary count. Podcasts and their episodes
    // share an icon, so the image name alone does not identify a category.
    const Case cases[] = {
        {AudioEntityTypeTrack, 12, false, "Songs (12)", "song-icon"},
        {AudioEntityTypeAlbum, 0, false, "Albums (0)", "album-icon-group"},
        {AudioEntityTypeTrack, 50, true, "Songs (50+)", "song-icon"},
        {AudioEntityTypeArtist, 3, false, "Artists (3)", "artist-icon"},
        {AudioEntityTypeFolder, 1, false, "Folders (1)", "folder"},
        {AudioEntityTypePlaylist, 2, false, "Playlists (2)", "playlist-symbol"},
        {AudioEntityTypeGenre, 4, false, "Genres (4)", "GenreTag"},
        {AudioEntityTypePodcast, 5, false, "Podcasts (5)", "podcast"},
        {AudioEntityTypePodcastEpisode, 0, false, "Podcast Episodes (0)", "podcast"},
        {AudioEntityTypeRadioStation, 7, false, "Radio Stations (7)", "radio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto row = cell<SearchCategoryTableViewCell>();
        row->configureCellForSearchResult(result(c.type, c.count, c.preliminary));
        const auto& label = *row->categoryLabel();
        EXPECT_EQ(label.text(), c.text);
        // The byte offset of the bracket serves as the index into the label's attributes; that
        // works because these titles are plain ASCII.
        const auto bracket = c.text.find('(');
        // With "Albums (0)" the title and the bracket are both greyed; with "Songs (12)" only the
        // part from the bracket on is.
        const auto expectedTitle = c.count > 0 ? theme->titleColor() : theme->disabledTitleColor();
        EXPECT_EQ(colorAt(label, 0), expectedTitle) << "the title";
        EXPECT_EQ(colorAt(label, bracket), theme->disabledTitleColor()) << "the bracketed count";
        // Checks that the icon really loads; the name compared further down would match even if
        // the asset were absent.
        ASSERT_TRUE(row->categoryImage()->image()) << c.image;
        EXPECT_EQ(row->categoryImage()->tintColor(), expectedTitle) << "the icon";
        EXPECT_EQ(SearchCategoryTableViewCell::categoryForType(c.type)->imageName, c.image);
    }
}

TEST_F(SearchAndTextCells, AThemeChangeRecoloursTextAndIconAndAnUnknownTypeShowsNothing) {
    auto row = cell<SearchCategoryTableViewCell>();
    row->configureCellForSearchResult(result(AudioEntityTypeAlbum, 9));
    const auto day = TNTheme::activeTheme()->titleColor();
    // The row is not configured again after the switch, so it has to recolour itself when the
    // theme changes.
    themes->activateTheme(themes->pureBlackTheme());
    const auto night = TNTheme::activeTheme();
    ASSERT_NE(night->titleColor(), day);
    EXPECT_EQ(colorAt(*row->categoryLabel(), 0), night->titleColor());
    // In "Albums (9)" the bracket is at index 7, so index 8 is the digit: the count has to be
    // recoloured as well as the title.
    EXPECT_EQ(colorAt(*row->categoryLabel(), 8), night->disabledTitleColor());
    EXPECT_EQ(row->categoryImage()->tintColor(), night->titleColor());

    // The row still holds the album's text and icon, and a type without a category has to clear
    // both.
    row->configureCellForSearchResult(result(AudioEntityTypeBookmark, 4));
    EXPECT_EQ(row->categoryLabel()->text(), "");
    EXPECT_FALSE(row->categoryImage()->image());
    EXPECT_FALSE(SearchCategoryTableViewCell::categoryForType(AudioEntityTypeRoot));
}

TEST_F(SearchAndTextCells, TextRowShowsTitleOverDetailOrTheTitleAlone) {
    auto row = cell<BrowseTextCell>();
    row->configureWithText("1990s", std::string("42 Albums"));
    EXPECT_EQ(row->infoLabel()->text(), "1990s\n42 Albums");
    row->configureWithText("2000s", std::nullopt);
    EXPECT_EQ(row->infoLabel()->text(), "2000s");
    // An empty string has to act like no value, or the label would end in a stray line break.
    row->configureWithText("2010s", std::string());
    EXPECT_EQ(row->infoLabel()->text(), "2010s") << "an empty detail is no detail";
}

}  // namespace
}  // namespace tonaric
