// The credits screen: its four rows, the directory's page in the in-app browser, the two
// credit sub-forms and the acknowledgements with the licence of every library of the build.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ViewControllers/Settings/About/AboutFormViewController.h"
#include "ViewControllers/Settings/About/AcknowledgementsForms.h"
#include "ViewControllers/Settings/About/OpenSourceLicences.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WebPageController.h"
#include "platform/ui/forms/FormBaseCell.h"
#include "platform/ui/forms/FormController.h"
#include "platform/ui/forms/FormRows.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// Walks the credits screen and the screens pushed from it, comparing what the forms list with the
// text expected of them. SetUp puts the screen into a navigation controller under a UI harness,
// tapKey follows a row, and rows() flattens the form on top into strings. Both helpers work on the
// top controller, so a test has to pop a sub-form before it taps another row of the credits
// screen. The acknowledgements are compared with the licence table itself, so they follow whatever
// that build contains.
class CreditsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        screen = std::make_shared<AboutFormViewController>();
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    // The cast is unchecked, so this must not be used while the controller on top is something
    // other than a form.
    forms::FormViewController& top() { return static_cast<forms::FormViewController&>(*navigation->topViewController()); }
    ::testing::AssertionResult tapKey(const std::string& key) {
        auto ip = top().formController()->indexPathForKey(key);
        if (!ip) return ::testing::AssertionFailure() << "no row " << key;
        // The row is brought into view before the tap, as one further down a long list may have no
        // cell yet.
        top().tableView()->scrollToRow(*ip, ui::TableScrollPosition::None, false);
        top().tableView()->layoutIfNeeded();
        auto status = kit->driver().tapRow(*top().tableView(), *ip);
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << key << ": " << status.error;
        return ::testing::AssertionSuccess();
    }
    // "header|title|footer" per row of the screen on top.
    std::vector<std::string> rows() {
        // A header is written on the first row of its section and a footer on the last, with the
        // other places left empty. A section "H" with rows A and B and footer "F" gives "H|A|" and
        // "|B|F"; one with a single row gives "H|A|F", and one without rows gives nothing.
        std::vector<std::string> out;
        for (const auto& section : top().formController()->sections())
            for (std::size_t i = 0; i < section.fields.size(); ++i)
                out.push_back((i == 0 ? section.header.value_or("") : "") + "|" + section.fields[i].title() + "|" +
                              (i + 1 == section.fields.size() ? section.footer.value_or("") : ""));
        return out;
    }

    std::shared_ptr<AboutFormViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<ui::KitHarness> kit;
};

TEST_F(CreditsScreen, ShowsFourRowsUnderTheirHeadersAndFooters) {
    EXPECT_EQ(screen->title(), "Credits");
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 4u);
    // rfind with position 0 finds a match at the very start or not at all, so this is a prefix
    // test; the rest of the footer is left open.
    EXPECT_EQ(shown[0].rfind("Radio Stations|https://www.radio-browser.info|The internet radio stations come from radio-browser.info", 0), 0u)
        << shown[0];
    EXPECT_EQ(shown[1], "Graphics and translations|Graphics|");
    // The empty first part shows that this row shares a section with the one above, which carries
    // the header.
    EXPECT_EQ(shown[2], std::string("|Translations|") + AboutForm::kTranslationsFooter);
    EXPECT_EQ(shown[3], std::string("Open Source Software|Open Source Software Used|") + AboutForm::kOpenSourceFooter);
    // The two action rows read like navigation rows: a disclosure mark, the title from the left.
    for (const char* key : {"radioStations", "openSourceSoftwareUsed"}) {
        auto ip = screen->formController()->indexPathForKey(key);
        ASSERT_TRUE(ip) << key;
        auto cell = std::dynamic_pointer_cast<forms::FormBaseCell>(screen->tableView()->cellForRow(*ip));
        ASSERT_TRUE(cell) << key;
        EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator) << key;
        EXPECT_EQ(cell->textLabel()->textAlignment(), ui::TextAlignment::Left) << key;
    }
}

TEST_F(CreditsScreen, DirectoryRowOpensItsHomePageInTheWebSheet) {
    ASSERT_TRUE(tapKey("radioStations"));
    auto sheet = std::dynamic_pointer_cast<ui::WebPageController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->url(), "https://www.radio-browser.info");
    // Had the page been pushed instead, the controller on top would have changed.
    EXPECT_EQ(navigation->topViewController(), screen) << "the sheet is presented, nothing pushed";
}

TEST_F(CreditsScreen, CreditSubFormsListTheirPeople) {
    ASSERT_TRUE(tapKey("assetsCreditsForm"));
    auto graphics = rows();
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].rfind("Version 1.7|", 0), 0u) << graphics[0];
    EXPECT_NE(graphics[0].find("for the app icon and logo of version 1.7"), std::string::npos) << graphics[0];
    // Returns to the credits screen, where the next key has to be found; the graphics form on top
    // would be searched otherwise.
    navigation->popViewController(false);
    kit->driver().settle();

    ASSERT_TRUE(tapKey("translationCreditsForm"));
    auto translations = rows();
    ASSERT_EQ(translations.size(), 9u);
    // The order counts, as entry i is looked for in row i. The space before and the ": " after
    // keep a short version from matching inside a longer one: " 1.4: " is not found in a range
    // such as "1.8-1.11".
    const std::vector<std::string> versions{"2021.2", "2020.4", "2020.1", "2019.2", "1.8-1.11", "1.7", "1.6", "1.5", "1.4"};
    for (std::size_t i = 0; i < versions.size(); ++i)
        EXPECT_NE(translations[i].find(" " + versions[i] + ": "), std::string::npos) << translations[i];
    // The two code points are the regional indicators T and R, which together show as a flag; the
    // French row uses F and R. The leading bar means that the row has no section header.
    EXPECT_EQ(translations[0].rfind("|\U0001F1F9\U0001F1F7 Turkish 2021.2: ", 0), 0u) << "Turkish first: " << translations[0];
    EXPECT_EQ(translations[1].rfind("|\U0001F1EB\U0001F1F7 French 2020.4: ", 0), 0u) << "then French: " << translations[1];
    EXPECT_NE(translations[8].find("|Merci, Danke, Thanks, Te\u015Fekk\u00FCrler, Tak!"), std::string::npos) << translations[8];
}

TEST_F(CreditsScreen, AcknowledgementsListEveryLinkedLibraryWithItsLicence) {
    const auto& all = openSourceLicences();
    // The libraries every build links (optional ones come on top).
    std::set<std::string> names;
    for (const auto& l : all) {
        names.insert(std::string(l.name));
        EXPECT_GT(l.text.size(), 200u) << l.name << " has no licence text worth the name";
        EXPECT_NE(l.text.find("Copyright"), std::string::npos) << l.name;
    }
    // Tests for a subset and not for equality, because a build with optional libraries has further
    // entries.
    for (const char* needed : {"SQLite", "ICU", "OpenSSL", "FFmpeg", "FLAC", "Opus", "libvorbis", "HarfBuzz", "FreeType", "zlib", "Expat"})
        EXPECT_TRUE(names.count(needed)) << needed;

    ASSERT_TRUE(tapKey("openSourceSoftwareUsed"));
    EXPECT_EQ(navigation->topViewController()->title(), "Acknowledgements");
    auto listed = rows();
    ASSERT_EQ(listed.size(), all.size());
    // The bars on both sides demand the whole title, so a name that is merely part of another
    // library's name does not count. Rows must also come in the order of the table.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_NE(listed[i].find("|" + std::string(all[i].name) + "|"), std::string::npos);

    // A row pushes that library's text as its package ships it.
    const std::size_t pick = 3;
    ASSERT_TRUE(tapKey(AcknowledgementsForm::kRowKeyPrefix + std::to_string(pick)));
    EXPECT_EQ(navigation->topViewController()->title(), std::string(all[pick].name));
    // The controller just below the top is the list that was left. The title of a back button is
    // taken from that controller's navigation item, not from the pushed one's.
    auto* list = navigation->viewControllers()[navigation->viewControllers().size() - 2].get();
    ASSERT_TRUE(list->navigationItem()->backBarButtonItem());
    EXPECT_EQ(list->navigationItem()->backBarButtonItem()->title(), "Back");
    auto licence = rows();
    ASSERT_EQ(licence.size(), 1u);
    // A single row carries everything: the library as header, its package as title and the
    // complete text as footer, compared without any shortening.
    EXPECT_EQ(licence[0], std::string(all[pick].name) + "|Debian package " + std::string(all[pick].package) + "|" +
                              std::string(all[pick].text));
}

TEST(AcknowledgementsRows, KeysOutsideTheListNameNoLicence) {
    // The next check takes element 0, so an empty table has to stop the test here.
    ASSERT_FALSE(openSourceLicences().empty());
    // Compares addresses: the result must point into the shared table and not to a copy.
    EXPECT_EQ(AcknowledgementsForm::licenceForKey("licence.0"), &openSourceLicences()[0]);
    // The keys cover a missing number, a negative one, trailing characters, one far too large, a
    // foreign prefix, an empty key and the first index past the end. With n entries the last valid
    // key is "licence." followed by n - 1.
    for (const std::string& key : std::vector<std::string>{"licence.", "licence.-1", "licence.1x", "licence.99999", "other.0", "",
                                  "licence." + std::to_string(openSourceLicences().size())})
        EXPECT_EQ(AcknowledgementsForm::licenceForKey(key), nullptr) << key;
}

}  // namespace
