#include <gtest/gtest.h>

#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"

using namespace platform::ui;

namespace {

// A screen whose field sits in a scroll view, as in a form: typing gives it the keyboard. It
// counts the ends of the field's editing.
struct FieldScreen {
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::weak_ptr<TextField> field;
    std::weak_ptr<View> box;
    std::shared_ptr<int> editingEnds = std::make_shared<int>(0);

    FieldScreen() {
        auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 375, 600});
        auto container = std::make_shared<View>(Rect{0, 400, 375, 100});
        auto f = std::make_shared<TextField>();
        f->setFrame({20, 30, 300, 34});
        f->setAccessibilityIdentifier("field");
        f->addAction(kControlEventEditingDidEnd, [ends = editingEnds](Control&, unsigned) { ++*ends; });
        container->addSubview(f);
        scroll->addSubview(container);
        controller->view()->addSubview(scroll);
        field = f;
        box = container;
    }
};

// A screen that stays: a scroll view over all of it, laid out again after the field left, as a
// table is when the next screen shows (where a keyboard left up met a field that was gone).
struct StayingScreen {
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::weak_ptr<ScrollView> scroll;

    StayingScreen() {
        auto s = std::make_shared<ScrollView>(Rect{0, 0, 375, 667});
        controller->view()->addSubview(s);
        scroll = s;
    }
    void layOutAgain(KitHarness& kit) {
        if (auto s = scroll.lock()) s->setNeedsLayout();
        kit.driver().settle();
    }
};

bool keyboardShows() { return Screen::main().keyboardFrame().size != Size{0, 0}; }

// The user taps the field and types, so the keyboard is up.
void typeInto(KitHarness& kit, const std::weak_ptr<TextField>& field) {
    ASSERT_TRUE(kit.driver().tap(field.lock()));
    ASSERT_TRUE(kit.driver().type("Home"));
    ASSERT_TRUE(keyboardShows());
    ASSERT_TRUE(kit.window().firstResponder());
}

}  // namespace

// However a field with the keyboard leaves its window, it ends its editing once, the keyboard
// goes, and the window keeps nothing of it: the next layout and the next typing find no first
// responder, also once the field is freed.
TEST(FieldLeavingWindowTest, AFieldThatLeavesItsWindowInAnyWayTakesItsKeyboardAlong) {
    struct Way {
        const char* name;
        // Shows the field's screen (with the staying one) and returns what takes it away.
        std::function<std::function<void()>(KitHarness&, FieldScreen&, StayingScreen&)> show;
        bool fieldFreed;
    };
    const std::vector<Way> ways = {
        {"removed from its superview",
         [](KitHarness& kit, FieldScreen& f, StayingScreen& s) -> std::function<void()> {
             kit.window().setRootViewController(s.controller);
             s.controller->view()->addSubview(f.controller->view());
             return [&f] { f.field.lock()->removeFromSuperview(); };
         },
         true},
        {"a view around it removed",
         [](KitHarness& kit, FieldScreen& f, StayingScreen& s) -> std::function<void()> {
             kit.window().setRootViewController(s.controller);
             s.controller->view()->addSubview(f.controller->view());
             return [&f] { f.box.lock()->removeFromSuperview(); };
         },
         true},
        {"its controller popped",
         [](KitHarness& kit, FieldScreen& f, StayingScreen& s) -> std::function<void()> {
             auto nav = std::make_shared<NavigationController>(s.controller);
             kit.window().setRootViewController(nav);
             nav->pushViewController(std::exchange(f.controller, nullptr), false);
             return [nav] { nav->popViewController(true); };
         },
         true},
        {"its controller dismissed",
         [](KitHarness& kit, FieldScreen& f, StayingScreen& s) -> std::function<void()> {
             kit.window().setRootViewController(s.controller);
             std::weak_ptr<ViewController> sheet = f.controller;
             EXPECT_FALSE(s.controller->present(std::exchange(f.controller, nullptr), true));
             return [sheet] { sheet.lock()->dismiss(true); };
         },
         true},
        {"the window's root replaced",
         [](KitHarness& kit, FieldScreen& f, StayingScreen& s) -> std::function<void()> {
             kit.window().setRootViewController(std::exchange(f.controller, nullptr));
             return [&kit, &s] { kit.window().setRootViewController(s.controller); };
         },
         true},
        {"another tab chosen",
         [](KitHarness& kit, FieldScreen& f, StayingScreen& s) -> std::function<void()> {
             auto tabs = std::make_shared<TabBarController>();
             tabs->setViewControllers({f.controller, s.controller});
             kit.window().setRootViewController(tabs);
             return [tabs] { tabs->setSelectedIndex(1); };
         },
         false},
        {"a return whose action closes the field's screen",
         [](KitHarness& kit, FieldScreen& f, StayingScreen& s) -> std::function<void()> {
             auto nav = std::make_shared<NavigationController>(s.controller);
             kit.window().setRootViewController(nav);
             std::weak_ptr<NavigationController> weakNav = nav;
             f.field.lock()->addAction(kControlEventEditingDidEndOnExit, [weakNav](Control&, unsigned) {
                 weakNav.lock()->popViewController(true);
             });
             nav->pushViewController(std::exchange(f.controller, nullptr), false);
             return [&kit] { EXPECT_TRUE(kit.driver().pressReturn()); };
         },
         true},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        KitHarness kit;
        FieldScreen screen;
        StayingScreen staying;
        auto leave = way.show(kit, screen, staying);
        kit.driver().settle();
        typeInto(kit, screen.field);
        if (HasFatalFailure()) return;

        leave();
        kit.driver().settle();
        screen.controller.reset();
        staying.layOutAgain(kit);

        EXPECT_EQ(screen.field.expired(), way.fieldFreed);
        EXPECT_EQ(*screen.editingEnds, 1) << "the field ends its editing, with its text, as it leaves";
        EXPECT_FALSE(kit.window().firstResponder());
        EXPECT_FALSE(keyboardShows());
        if (auto field = screen.field.lock()) {
            EXPECT_FALSE(field->isFirstResponder());
            EXPECT_EQ(field->text(), "Home");
        }
        const auto typed = kit.driver().type("x");
        EXPECT_FALSE(typed);
        EXPECT_NE(typed.error.find("no first responder"), std::string::npos) << typed.error;
    }
}

// A window that goes takes the keyboard of its field along.
TEST(FieldLeavingWindowTest, AWindowThatGoesTakesItsFieldsKeyboardAlong) {
    KitHarness kit;
    std::weak_ptr<TextField> field;
    {
        FieldScreen screen;
        auto window = std::make_shared<Window>();
        window->setRootViewController(screen.controller);
        window->makeKeyAndVisible();
        field = screen.field;
        kit.driver().settle();
        ASSERT_TRUE(kit.driver().tap(field.lock()));
        ASSERT_TRUE(field.lock()->isFirstResponder());
        ASSERT_TRUE(keyboardShows());
    }
    EXPECT_TRUE(field.expired());
    EXPECT_FALSE(keyboardShows());
    kit.window().makeKeyWindow();
    EXPECT_FALSE(kit.driver().type("x"));
}

// Moving within its window is no leaving: a field moved to another view keeps the keyboard.
TEST(FieldLeavingWindowTest, AFieldMovedWithinItsWindowKeepsTheKeyboard) {
    KitHarness kit;
    FieldScreen screen;
    kit.root()->view()->addSubview(screen.controller->view());
    kit.driver().settle();
    typeInto(kit, screen.field);
    if (HasFatalFailure()) return;
    auto other = std::make_shared<View>(Rect{0, 100, 375, 100});
    kit.root()->view()->addSubview(other);
    other->addSubview(screen.field.lock());
    kit.driver().settle();
    EXPECT_TRUE(screen.field.lock()->isFirstResponder());
    EXPECT_TRUE(keyboardShows());
    EXPECT_EQ(*screen.editingEnds, 0);
    ASSERT_TRUE(kit.driver().type("!"));
    EXPECT_EQ(screen.field.lock()->text(), "Home!");
}
