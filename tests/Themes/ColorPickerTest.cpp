// The hue, saturation and brightness picker and the colour picker screen's commit rule.
#include <gtest/gtest.h>

#include <cmath>

#include "Themes/AppColors.h"
#include "Themes/ColorPickerViewController.h"
#include "Themes/TNThemeManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// Compares channel by channel, alpha included, because a trip through hue, saturation and
// brightness can leave rounding differences that an exact comparison would reject.
void expectSameColour(const Color& got, const Color& want) {
    EXPECT_NEAR(got.red(), want.red(), 1e-9);
    EXPECT_NEAR(got.green(), want.green(), 1e-9);
    EXPECT_NEAR(got.blue(), want.blue(), 1e-9);
    EXPECT_NEAR(got.alpha(), want.alpha(), 1e-9);
}

// The first loop checks the conversion to components against known values; the second checks that
// converting there and back gives the same colour.
TEST(HSBColorPickerTest, ComponentsRoundTripAndPrimariesSitWhereExpected) {
    struct Case {
        Color color;
        double hue, saturation, brightness;
    };
    // Hue is a fraction of a full turn: green at 120 of 360 degrees is 1/3, magenta at 300 is 5/6
    // and not -1/6. Greys and black have no largest channel to take a hue from, so hue and
    // saturation are expected to be 0.
    const Case cases[] = {
        {Color::redColor(), 0, 1, 1},
        {Color::greenColor(), 1.0 / 3, 1, 1},
        {Color::blueColor(), 2.0 / 3, 1, 1},
        {Color::rgba(1, 0, 1), 5.0 / 6, 1, 1},  // magenta: a hue from the last sector
        {Color::white(0.5), 0, 0, 0.5},           // greys have no hue
        {Color::blackColor(), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color.toCss());
        const auto hsb = hsbFromColor(c.color);
        EXPECT_NEAR(hsb.hue, c.hue, 1e-9);
        EXPECT_NEAR(hsb.saturation, c.saturation, 1e-9);
        EXPECT_NEAR(hsb.brightness, c.brightness, 1e-9);
    }
    // The last colour has alpha 0.5, so the components must carry alpha along for the round trip
    // to match.
    for (const Color& c : {tonaric_blue(), tonaric_orange(), tonaric_radioActionColor(), Color::rgba(0.2, 0.9, 0.4, 0.5)}) {
        SCOPED_TRACE(c.toCss());
        expectSameColour(colorFromHsb(hsbFromColor(c)), c);
    }
}

// Builds the picker from its registered scene, with a theme manager of its own that keeps its
// settings in memory. That manager is the shared one for the lifetime of this object, and the
// destructor clears it so that later tests don't inherit it.
struct ColorPickerScreen {
    ColorPickerScreen() {
        themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
        TNThemeManager::setShared(themes);
        themes->activateTheme(themes->defaultDayTheme());
        auto storyboard = ui::Storyboard::named("ColorPickerTest");
        registerColorPickerScene(*storyboard);
        // The cast gives null if the scene creates some other class, which is why the first test
        // asserts the picker before using it.
        picker = std::dynamic_pointer_cast<ColorPickerViewController>(storyboard->instantiate("colorPickerViewController"));
    }
    ~ColorPickerScreen() { TNThemeManager::setShared(nullptr); }

    // Set the starting colour before calling this, as both tests do. The ASSERT macros need a
    // function returning void, and a failure leaves this helper only, not the test that called it.
    void present() {
        ASSERT_FALSE(harness.root()->present(picker, false));
        harness.driver().settle();
        ASSERT_TRUE(picker->colorPickerView());
    }
    // Drags across the saturation and brightness square, to near its top-right corner.
    void dragInSquare() {
        // The driver is given points converted out of the square's own coordinates. Saturation
        // grows to the right and brightness upwards, so the drag raises both towards 1; stopping 4
        // points short keeps the end inside the square.
        auto square = picker->colorPickerView()->saturationBrightnessView();
        const ui::Rect r = square->convertRect(square->bounds(), nullptr);
        ASSERT_TRUE(harness.driver().dragFrom({r.midX(), r.midY()}, {r.maxX() - 4, r.minY() + 4}));
    }

    ui::KitHarness harness;
    std::shared_ptr<TNThemeManager> themes;
    std::shared_ptr<ColorPickerViewController> picker;
};

TEST(ColorPickerScreenTest, ResetGoesBackWithoutReportingAndDoneReportsThePickAndCloses) {
    ColorPickerScreen screen;
    ASSERT_TRUE(screen.picker);
    const Color start = Color::rgb255(40, 120, 80);
    std::vector<Color> reported;
    screen.picker->setColor(start);
    screen.picker->setCompletion([&](const Color& c) { reported.push_back(c); });
    screen.present();
    auto pickerView = screen.picker->colorPickerView();
    expectSameColour(pickerView->color(), start);
    EXPECT_EQ(screen.picker->resetButton()->currentTitle(), "Reset");
    EXPECT_EQ(screen.picker->doneButton()->currentTitle(), "Done");

    int changes = 0;
    pickerView->addAction(ui::kControlEventValueChanged, [&](ui::Control&, unsigned) { ++changes; });
    screen.dragInSquare();
    EXPECT_GT(changes, 0);
    // Ending 4 points from the edge gives more than 0.9 as long as the square measures over 40
    // points each way: at 200 points it is 196 / 200 = 0.98.
    EXPECT_GT(pickerView->components().saturation, 0.9);
    EXPECT_GT(pickerView->components().brightness, 0.9);
    EXPECT_NE(pickerView->color().toCss(), start.toCss());

    // Reset brings back the colour set before presenting, keeps the picker on screen and must not
    // call the completion.
    ASSERT_TRUE(screen.harness.driver().tap(ui::ViewQuery::id("colorPickerReset")));
    expectSameColour(pickerView->color(), start);
    EXPECT_TRUE(reported.empty()) << "reset reports nothing";
    EXPECT_EQ(screen.harness.root()->presentedViewController(), screen.picker);

    // A new hue from the bar, then Done: the completion hears the picked colour once.
    auto bar = pickerView->hueBarView();
    // The bar runs from hue 0 at the left to 1 at the right, so two thirds along is blue. Reset
    // restored the saturation and brightness of (40, 120, 80), so the pick is about (40, 40, 120),
    // with more blue than red.
    const ui::Rect barRect = bar->convertRect(bar->bounds(), nullptr);
    ASSERT_TRUE(screen.harness.driver().tapAt({barRect.minX() + barRect.width() * 2 / 3, barRect.midY()}));
    EXPECT_NEAR(pickerView->components().hue, 2.0 / 3, 0.02);
    const Color picked = pickerView->color();
    ASSERT_TRUE(screen.harness.driver().tap(ui::ViewQuery::id("colorPickerDone")));
    screen.harness.driver().settle();
    ASSERT_EQ(reported.size(), 1u);
    expectSameColour(reported[0], picked);
    EXPECT_GT(reported[0].blue(), reported[0].red());
    EXPECT_FALSE(screen.harness.root()->presentedViewController()) << "done closes the picker";
}

TEST(ColorPickerScreenTest, ClosingAnotherWayReportsThroughTheHandlerAndNoCompletionIsFine) {
    ColorPickerScreen screen;
    screen.picker->setColor(tonaric_orange());
    screen.present();
    screen.picker->invokeCompletionHandler();  // no completion: nothing to call
    // Stays empty until the completion runs, so it shows that the handler really made the call.
    std::optional<Color> reported;
    screen.picker->setCompletion([&](const Color& c) { reported = c; });
    screen.dragInSquare();
    screen.picker->invokeCompletionHandler();
    ASSERT_TRUE(reported);
    // The drag ended 4 points in from the square's top-right corner: the orange's hue with the
    // saturation and brightness of that spot.
    auto square = screen.picker->colorPickerView()->saturationBrightnessView();
    // Only width and height are used, so the square's own bounds will do without conversion.
    const ui::Rect r = square->bounds();
    auto want = hsbFromColor(tonaric_orange());
    want.saturation = (r.width() - 4) / r.width();
    want.brightness = (r.height() - 4) / r.height();
    const Color expected = colorFromHsb(want);
    EXPECT_NEAR(reported->red(), expected.red(), 0.02);
    EXPECT_NEAR(reported->green(), expected.green(), 0.02);
    EXPECT_NEAR(reported->blue(), expected.blue(), 0.02);
    // The orange has a blue level of about 0.14. On a 200 point square the drag gives 0.98 * (1 -
    // 0.98), about 0.02, so the gap is well above 0.05.
    EXPECT_GT(std::abs(reported->blue() - tonaric_orange().blue()), 0.05) << "the drag changed the colour";
}

}  // namespace
}  // namespace tonaric
