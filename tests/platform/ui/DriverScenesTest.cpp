// The driver's reviewer entry: a registered scene presented full screen over what is in front.
#include <gtest/gtest.h>

#include "platform/ui/KitHarness.h"
#include "platform/ui/Storyboard.h"

using namespace platform::ui;

namespace {

TEST(DriverScenes, ASceneIsPresentedFullScreenOverWhatIsInFrontOnce) {
    KitHarness kit;
    auto board = std::make_shared<Storyboard>("Reviews");
    int made = 0;
    board->registerScene("sheet", [] {
        auto c = std::make_shared<ViewController>();
        c->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        return c;
    });
    board->registerScene("screen", [&made] {
        ++made;
        return std::make_shared<ViewController>();
    });

    auto unknown = kit.driver().presentScene(*board, "nothing");
    EXPECT_FALSE(unknown);
    EXPECT_EQ(unknown.error, "the storyboard \"Reviews\" has no scene \"nothing\"");

    // Over a controller that already presents one: on top of the front-most.
    ASSERT_TRUE(kit.driver().presentScene(*board, "sheet"));
    auto sheet = kit.root()->presentedViewController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(kit.driver().presentScene(*board, "screen"));
    auto screen = sheet->presentedViewController();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->storyboardIdentifier(), "screen");
    EXPECT_EQ(screen->modalPresentationStyle(), ModalPresentationStyle::FullScreen) << "full screen, whatever it asked";
    EXPECT_TRUE(screen->isAppeared());
    EXPECT_EQ(screen->view()->frame(), kit.window().bounds());

    // The scene already in front is left as it is.
    ASSERT_TRUE(kit.driver().presentScene(*board, "screen"));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(screen->presentedViewController());
}

}  // namespace
