// `ui tap` over a window of the kit: what is named, what took the tap, what opened.
#include <gtest/gtest.h>

#include "UiTapCommand.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace tonaric::program {
namespace {

namespace ui = platform::ui;

class UiTap : public ::testing::Test {
protected:
    void SetUp() override {
        home->setTitle("Home");
        navigation = std::make_shared<ui::NavigationController>(home);
        kit = std::make_unique<ui::KitHarness>(navigation);
        auto root = home->view();
        auto openServer = [this](ui::Control&, unsigned) {
            auto server = std::make_shared<ui::ViewController>();
            server->setTitle("Server");
            navigation->pushViewController(server, false);
        };
        // A button, a label inside a row that takes its taps, a label under a cover.
        button = ui::Button::make(ui::ButtonType::System);
        button->setTitle("Open");
        button->setAccessibilityIdentifier("openButton");
        button->setFrame({20, 120, 200, 44});
        button->addAction(ui::kControlEventTouchUpInside, openServer);
        auto row = std::make_shared<ui::Control>();
        row->setFrame({0, 200, 375, 60});
        row->addAction(ui::kControlEventTouchUpInside, openServer);
        auto inRow = std::make_shared<ui::Label>();
        inRow->setText("Home server");
        inRow->setAccessibilityIdentifier("currentServerLabel");
        inRow->setFrame({20, 10, 200, 40});
        row->addSubview(inRow);
        covered = std::make_shared<ui::Label>();
        covered->setText("Underneath");
        covered->setFrame({20, 300, 200, 40});
        // A button whose middle lies under a pressable row, as a sheet's background lies
        // under the sheet's rows; and a button the row hides wholly.
        halfHidden = ui::Button::make(ui::ButtonType::System);
        halfHidden->setTitle("Half hidden");
        halfHidden->setFrame({20, 400, 300, 100});
        halfHidden->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { ++halfHiddenTaps; });
        hidden = ui::Button::make(ui::ButtonType::System);
        hidden->setTitle("Hidden");
        hidden->setFrame({40, 500, 100, 30});
        hidden->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { ++hiddenTaps; });
        auto cover = std::make_shared<ui::View>(ui::Rect{0, 280, 375, 100});
        cover->setAccessibilityIdentifier("cover");
        overRow = std::make_shared<ui::Control>();
        overRow->setFrame({0, 440, 375, 100});
        overRow->setAccessibilityIdentifier("removeRow");
        overRow->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { ++overRowTaps; });
        for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{button, row, covered, cover, halfHidden, hidden, overRow})
            root->addSubview(v);
        kit->driver().settle();
    }
    std::string tap(const std::string& what) {
        const std::string answer = uiTapCommand(kit->driver(), what);
        kit->driver().settle();
        return answer;
    }
    void back() {
        navigation->popViewController(false);
        kit->driver().settle();
    }

    std::shared_ptr<ui::ViewController> home = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<ui::KitHarness> kit;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::Label> covered;
    std::shared_ptr<ui::Button> halfHidden, hidden;
    std::shared_ptr<ui::Control> overRow;
    int halfHiddenTaps = 0, hiddenTaps = 0, overRowTaps = 0;
};

TEST_F(UiTap, TheAnswerNamesWhatTookTheTapAndWhatOpened) {
    EXPECT_EQ(frontScreenDescription(), "ViewController \"Home\"");
    const std::string buttonName = "Button " + button->dumpId() + " \"openButton\"";
    // By the id `ui tree` prints, by identifier and by text.
    for (const std::string& name : {button->dumpId(), std::string("openButton"), std::string("Open")}) {
        EXPECT_EQ(tap(name), "ok: tapped " + buttonName + "; opened ViewController \"Server\"") << name;
        back();
    }
    // A label in a row: the row takes the tap, and what it opens is the answer.
    const std::string answer = tap("currentServerLabel");
    EXPECT_EQ(answer.rfind("ok: tapped Label ", 0), 0u) << answer;
    EXPECT_NE(answer.find("(through Control "), std::string::npos) << answer;
    EXPECT_NE(answer.find("; opened ViewController \"Server\""), std::string::npos) << answer;
    back();
    EXPECT_EQ(tap("Nowhere"), "error: nothing on screen is called \"Nowhere\"");
    EXPECT_EQ(tap("v999999"), "error: nothing on screen is called \"v999999\"");
}

// A tap named for a view never presses what lies over it: a view covered wholly is refused
// before anything is pressed, naming what covers it; one whose middle is covered is tapped
// where it shows.
TEST_F(UiTap, AViewUnderAnotherIsTappedWhereItShowsOrNotAtAll) {
    const std::string rowName = "Control " + overRow->dumpId() + " \"removeRow\"";
    EXPECT_EQ(tap("Hidden"), "error: Button " + hidden->dumpId() + " is covered by " + rowName + "; nothing was tapped");
    EXPECT_EQ(hiddenTaps, 0);
    EXPECT_EQ(overRowTaps, 0) << "the row over the button was pressed";
    const std::string coverName = "View " + covered->superview()->subviews()[3]->dumpId() + " \"cover\"";
    EXPECT_EQ(tap("Underneath"), "error: Label " + covered->dumpId() + " is covered by " + coverName + "; nothing was tapped");

    EXPECT_EQ(tap("Half hidden"), "ok: tapped Button " + halfHidden->dumpId() + " where it shows (" + rowName +
                                      " lies over its middle); nothing opened, in front: ViewController \"Home\"");
    EXPECT_EQ(halfHiddenTaps, 1);
    EXPECT_EQ(overRowTaps, 0) << "the row over the button was pressed";
    EXPECT_EQ(frontScreenDescription(), "ViewController \"Home\"");
}

}  // namespace
}  // namespace tonaric::program
