// The quick-action slots over the tweaks and the real quick-actions manager, and the app icon
// list over the kit application's alternate icon name.
#include "AppearanceFormsFixture.h"

#include "DeepLinks/QuickActionsManager.h"
#include "Themes/AppArtwork.h"
#include "ViewControllers/Settings/AppIconSelectorForm.h"
#include "ViewControllers/Settings/AppQuickActionsForm.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

class QuickActionsAndIcons : public test::AppearanceFormsFixture {
protected:
    // The sink is in place before the defaults are set up. It looks up the manager through the
    // fixture whenever it is called, so each reported change raises the count of the manager the
    // test holds.
    void SetUp() override {
        start();
        UITweaks::setHooks(state);
        manager = std::make_shared<QuickActionsManager>(env.tweaks, defaults);
        state->services().quickActionChangeSink = [this] { manager->incChangeCount(); };
        manager->setupDefaultActionsIfNeeded();
    }
    // The icon name belongs to the shared application and would outlast the test; nullopt stands
    // for the default icon.
    void TearDown() override { ui::Application::shared().setAlternateIconName(std::nullopt); }
    // Walks the fields in section order and asks for each one's cell, so the titles come back in
    // the form's order. A field without a cell is passed over, and two checkmarks give two titles,
    // which fails a comparison with one.
    std::vector<std::string> checkedRows() {
        std::vector<std::string> titles;
        const auto& sections = top().formController()->sections();
        for (int s = 0; s < static_cast<int>(sections.size()); ++s)
            for (const auto& field : sections[s].fields) {
                auto c = cell(field.key());
                if (c && c->accessoryType() == ui::TableViewCellAccessoryType::Checkmark) titles.push_back(field.title());
            }
        return titles;
    }
    std::shared_ptr<QuickActionsManager> manager;
};

}  // namespace

TEST_F(QuickActionsAndIcons, AFreshInstallShowsTheDefaultSlotsAndAChoiceIsStoredAndCounted) {
    show(std::make_shared<AppQuickActionsForm>(env.tweaks, manager));
    const char* slots[] = {"quickAction1", "quickAction2", "quickAction3", "quickAction4"};
    // Slot 1 holds kind 4, slot 2 kind 2, slot 3 kind 11 and slot 4 kind 8.
    const std::uint64_t fresh[] = {4, 2, 11, 8};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(detailText(slots[i]), QuickActionsManager::nameForQuickAction(fresh[i])) << slots[i];

    ASSERT_TRUE(tapKey("quickAction3"));
    // The list: kinds 0 to 10, then 17, then 11 to 16.
    auto& list = top();
    // The row is scrolled to and laid out before its cell is asked for, because the text is read
    // from the cell without a null check.
    auto texts = [&](int row) {
        list.tableView()->scrollToRow(ui::IndexPath{0, row}, ui::TableScrollPosition::None, false);
        list.tableView()->layoutIfNeeded();
        return list.tableView()->cellForRow(ui::IndexPath{0, row})->textLabel()->text();
    };
    EXPECT_EQ(texts(10), QuickActionsManager::nameForQuickAction(10));
    // Kind 17 sits out of order at row 11, so from row 12 on the row number is the kind plus one.
    EXPECT_EQ(texts(11), QuickActionsManager::nameForQuickAction(17));
    EXPECT_EQ(texts(12), QuickActionsManager::nameForQuickAction(11));
    const auto changes = manager->changeCount();
    // At row 11 the row number and the kind differ, so a form that stored the row would leave 11
    // here instead of 17.
    ASSERT_TRUE(kit->driver().tapRow(*list.tableView(), ui::IndexPath{0, 11}).ok);
    kit->driver().settle();
    EXPECT_EQ(env.tweaks->quickAction3(), 17u);
    EXPECT_EQ(defaults->integerForKey("k_quickAction3"), 17);
    EXPECT_EQ(manager->changeCount(), changes + 1) << "what the car's list of play actions follows";
    // The slots now hold 4, 2, 17 and 8, and the manager gives them from the last slot to the
    // first.
    EXPECT_EQ(manager->configuredActions(), (std::vector<std::uint64_t>{8, 17, 2, 4}));
}

TEST_F(QuickActionsAndIcons, TheIconInUseIsCheckedAndAChoiceMovesTheCheckmark) {
    const auto& icons = AppIconSelectorForm::appIcons();
    ASSERT_EQ(icons.size(), 31u);
    EXPECT_EQ(icons[0].imageName, "appicons/default/Icon-Small-40");
    EXPECT_EQ(icons[7].iconName, "indigo");
    EXPECT_EQ(icons[19].displayName, "pride 3");
    // The title has a space that the picture's folder and the icon's stored name do not.
    EXPECT_EQ(icons[19].imageName, "appicons/pride3/Icon-Small-40");
    installAppArtwork();
    show(std::make_shared<AppIconSelectorForm>());
    EXPECT_EQ(checkedRows(), std::vector<std::string>{"Default"});
    // The keys are positions in the icon list: the first two, one of the pride flags, and 30, the
    // last of the 31.
    for (const char* key : {"0", "1", "19", "30"}) {
        auto row = cell(key);
        ASSERT_TRUE(row && row->imageView()->image()) << "icon " << key << " shows its picture";
        EXPECT_EQ(row->imageView()->image()->size(), (platform::graphics::Size{40, 40}));
    }

    ASSERT_TRUE(tapKey("19"));
    EXPECT_EQ(ui::Application::shared().alternateIconName(), std::optional<std::string>("pride3"));
    EXPECT_EQ(checkedRows(), std::vector<std::string>{"pride 3"});

    ASSERT_TRUE(tapKey("0"));
    EXPECT_EQ(ui::Application::shared().alternateIconName(), std::nullopt) << "Default clears the name";
    EXPECT_EQ(checkedRows(), std::vector<std::string>{"Default"});

    // Sections: the default, Slava Ukraini, the colours, the pride flags; one footer, last.
    const auto& sections = top().formController()->sections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[2].header, "Alternative icons");
    EXPECT_EQ(sections[2].fields.size(), 15u);
    EXPECT_EQ(sections[3].header, "Pride");
    // Comparing s + 1 with the unsigned size stops before the last section and would not wrap
    // round on an empty list.
    for (std::size_t s = 0; s + 1 < sections.size(); ++s) EXPECT_FALSE(sections[s].footer) << s;
    EXPECT_EQ(sections[3].footer, "Request other app icon");
}

TEST_F(QuickActionsAndIcons, AFailedIconChangeKeepsTheCheckmarkOnTheIconInUse) {
    show(std::make_shared<AppIconSelectorForm>());
    // With support off the application refuses the name, so the tap on row 5 must leave both the
    // name and the checkmark alone. Support is turned on again before the results are checked.
    ui::Application::shared().setSupportsAlternateIcons(false);
    ASSERT_TRUE(tapKey("5"));
    ui::Application::shared().setSupportsAlternateIcons(true);
    EXPECT_EQ(ui::Application::shared().alternateIconName(), std::nullopt);
    EXPECT_EQ(checkedRows(), std::vector<std::string>{"Default"});
}
