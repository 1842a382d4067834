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
        auto cover = std::make_shared<ui::View>(ui::Rect{0, 280, 375, 100});
        cover->setAccessibilityIdentifier("cover");
        for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{button, row, covered, cover}) root->addSubview(v);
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
    // A view over the target takes the tap: an error that says so, and that nothing opened.
    EXPECT_EQ(tap("Underneath"), "error: the tap on Label " + covered->dumpId() + " was taken by View " +
                                     covered->superview()->subviews().back()->dumpId() +
                                     " \"cover\", which lies over it; nothing opened, in front: ViewController \"Home\"");
    EXPECT_EQ(tap("Nowhere"), "error: nothing on screen is called \"Nowhere\"");
    EXPECT_EQ(tap("v999999"), "error: nothing on screen is called \"v999999\"");
}

}  // namespace
}  // namespace tonaric::program
