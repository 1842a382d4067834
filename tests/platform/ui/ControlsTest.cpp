/*
 * Drives sliders, switches, segments, steppers, text fields and scroll views with simulated
 * touches and typing, then checks the values, events and offsets that result. Each test but the
 * label one builds its own KitHarness, adds views under the root controller's view and acts
 * through the driver, whose points are in window coordinates. Controls report through actions,
 * observers or delegates, and the tests collect these in vectors to check their order as well as
 * their number. The label test needs no window: it swaps the process-wide text measurer for one
 * with fixed widths, so that line breaks can be worked out by hand, and puts the old one back at
 * the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/graphics/KitLog.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ValueControls.h"

using namespace platform::ui;

TEST(SliderTest, InAScrollViewTheDragMovesTheThumbNotTheContent) {
    KitHarness kit;
    auto scroll = std::make_shared<ScrollView>(Rect(0, 100, 375, 300));
    scroll->setContentSize({375, 1200});
    kit.root()->view()->addSubview(scroll);
    auto slider = std::make_shared<Slider>();
    slider->setFrame({20, 50, 300, 31});
    // As a subview of the scroll view, the slider's frame counts from the content's top: y 50 here
    // is y 150 in the window. The drag below therefore starts at y 165, halfway down the slider,
    // and at x 35, on the thumb of a slider still at 0.
    scroll->addSubview(slider);
    // A drag along the slider that also drifts downwards, as a hand does.
    ASSERT_TRUE(kit.driver().dragFrom({20 + 15, 165}, {20 + 250, 185}));
    // The thumb's centre can travel 272 of the 300 points, as its width takes 28. The drag covers
    // 235 of them, about 0.86, so 0.7 leaves room for where exactly the thumb was gripped.
    EXPECT_GT(slider->value(), 0.7);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST(SliderTest, ADragSendsChangesWhileTrackingOnlyWhenContinuous) {
    KitHarness kit;
    for (bool continuous : {true, false}) {
        auto slider = std::make_shared<Slider>();
        slider->setFrame({20, 300, 300, 31});
        slider->setContinuous(continuous);
        std::vector<double> values;
        std::vector<bool> tracking;
        // The action reads the value and the tracking state at the moment of the event, because by
        // the time the slide returns, tracking is over and only the last value is left.
        slider->addAction(kControlEventValueChanged, [&](Control& c, unsigned) {
            values.push_back(static_cast<Slider&>(c).value());
            tracking.push_back(c.isTracking());
        });
        kit.root()->view()->addSubview(slider);
        ASSERT_TRUE(kit.driver().slide(*slider, 0.75));
        EXPECT_NEAR(slider->value(), 0.75, 1e-9);
        // A continuous slider reports the steps on the way, in rising order and with the touch
        // still down. The other kind reports once, with the final value.
        if (continuous) {
            ASSERT_GE(values.size(), 5u);
            EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
            EXPECT_TRUE(std::all_of(tracking.begin(), tracking.end(), [](bool t) { return t; }));
        } else {
            EXPECT_EQ(values, std::vector<double>{0.75});
        }
        EXPECT_FALSE(slider->isTracking());
        // A touch far from the thumb does not grab it.
        values.clear();
        // At 0.75 the thumb's centre is at x 20 + 14 + 0.75 * 272 = 238, almost 200 points from
        // this touch. The values were cleared first, so anything in the vector would come from
        // this drag.
        ASSERT_TRUE(kit.driver().dragFrom({40, 315}, {100, 315}));
        EXPECT_TRUE(values.empty());
        // The next pass puts a new slider at the same place, so the old one has to go or both
        // would lie under the same touch.
        slider->removeFromSuperview();
    }
    // Turned a quarter to stand upright, it is dragged along its own axis: upwards is more.
    auto upright = std::make_shared<Slider>();
    // The size is given before the turn, while width still means length along the track. Turned
    // about its centre, the slider then covers y 300 to 500 in the window.
    upright->setFrame({0, 0, 200, 31});
    upright->setTransform(AffineTransform::rotation(-M_PI / 2));
    upright->setCenter({100, 400});
    kit.root()->view()->addSubview(upright);
    // The thumb's place is asked of the slider and converted to the window, as the turn moves it:
    // at value 0 it is near the lower end, at y 486.
    Point thumb = upright->convertPoint(upright->thumbRect().center(), nullptr);
    ASSERT_TRUE(kit.driver().dragFrom(thumb, {thumb.x, thumb.y - 100}));
    // The travel is 200 less the thumb's 28, so 172 points, and 100 points upwards give about
    // 0.58.
    EXPECT_NEAR(upright->value(), 100.0 / 172, 0.01);
}

TEST(ControlsTest, SwitchSegmentsAndStepperChangeByTouchAndTheStepperMendsItsRange) {
    KitHarness kit;
    auto root = kit.root()->view();
    auto toggle = std::make_shared<Switch>();
    toggle->setFrame({20, 100, 51, 31});
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"Songs", "Albums", "Artists"});
    segments->setFrame({20, 150, 300, 32});
    segments->setEnabled(false, 2);
    auto stepper = std::make_shared<Stepper>();
    stepper->setFrame({20, 200, 94, 32});
    for (auto& v : std::vector<ViewPtr>{toggle, segments, stepper}) root->addSubview(v);
    std::vector<std::string> changes;
    for (Control* c : std::vector<Control*>{toggle.get(), segments.get(), stepper.get()})
        c->addAction(kControlEventValueChanged, [&](Control& sender, unsigned) { changes.push_back(sender.className()); });
    std::vector<int> observed;
    auto token = segments->observe("selectedSegmentIndex", platform::ObserveOptions::New, [&](const platform::ObservedChange& c) {
        if (auto* v = c.value<int>()) observed.push_back(*v);
    });

    EXPECT_TRUE(kit.driver().tap(toggle));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_TRUE(kit.driver().pickSegment(*segments, 1));
    EXPECT_TRUE(kit.driver().pickSegment(*segments, 1));  // already selected: nothing
    EXPECT_TRUE(kit.driver().pickSegment(*segments, 2));  // disabled: nothing
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    // Three picks leave a single observed change: picking the selected segment again or the
    // disabled one notifies neither the observer nor the action.
    EXPECT_EQ(observed, std::vector<int>{1});
    stepper->setMaximumValue(3);
    EXPECT_TRUE(kit.driver().step(*stepper, true));
    EXPECT_TRUE(kit.driver().step(*stepper, true));
    EXPECT_TRUE(kit.driver().step(*stepper, false));
    // From 0, two steps up and one down end at 1, below the maximum of 3, so no step is lost to
    // the limit and each of the three sends its own event.
    EXPECT_EQ(stepper->value(), 1);
    EXPECT_EQ(changes, (std::vector<std::string>{"Switch", "SegmentedControl", "Stepper", "Stepper", "Stepper"}));

    // A maximum below the minimum takes the minimum, with a warning, instead of stopping the app.
    platform::clearRecentKitLogMessages();
    // The maximum is still 3 from above, so this already crosses the range: the maximum rises to
    // 5, the value is pulled from 1 to 5, and the first of the two expected warnings is logged.
    // Setting the maximum to 2 afterwards logs the second.
    stepper->setMinimumValue(5);
    EXPECT_EQ(stepper->maximumValue(), 5);
    stepper->setMaximumValue(2);
    EXPECT_EQ(stepper->maximumValue(), 5);
    EXPECT_EQ(stepper->value(), 5);
    ASSERT_EQ(platform::recentKitLogMessages().size(), 2u);
    EXPECT_NE(platform::recentKitLogMessages()[1].find("the minimum is taken as maximum"), std::string::npos);
}

namespace {

// Writes down the delegate calls in the order they arrive. Its cancel handler does the clearing
// and the giving up of the keyboard itself, so the "end" event follows from it and comes after
// "cancel".
class SearchRecorder : public SearchBarDelegate {
public:
    std::vector<std::string> events;
    void textDidChange(SearchBar&, const std::string& text) override { events.push_back("text " + text); }
    void searchButtonClicked(SearchBar&) override { events.push_back("search"); }
    void cancelButtonClicked(SearchBar& bar) override {
        events.push_back("cancel");
        bar.setText("");
        bar.resignFirstResponder();
    }
    void searchBarTextDidEndEditing(SearchBar&) override { events.push_back("end"); }
};

}  // namespace

TEST(TextEntryTest, ASecureFieldsTextNeverReachesTheDumpAndTheSearchBarReportsKeystrokes) {
    KitHarness kit;
    auto password = std::make_shared<TextField>();
    password->setFrame({20, 100, 300, 34});
    password->setSecureTextEntry(true);
    password->setPlaceholder("Password");
    kit.root()->view()->addSubview(password);
    EXPECT_TRUE(kit.driver().tap(password));
    EXPECT_TRUE(password->isFirstResponder());
    EXPECT_TRUE(kit.driver().type("s3cr\xC3\xABt"));
    EXPECT_EQ(password->text(), "s3cr\xC3\xABt");
    std::string dump = kit.driver().dumpJson(false);
    // Only the plain ASCII start of the password is searched for, so the check holds however the
    // dump writes the accented letter. The next line wants six bullets, one for each character,
    // though the text has seven bytes.
    EXPECT_EQ(dump.find("s3cr"), std::string::npos);
    EXPECT_NE(dump.find("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"), std::string::npos);
    EXPECT_TRUE(kit.driver().deleteBackward());
    EXPECT_EQ(password->text(), "s3cr\xC3\xAB");  // one character, two bytes

    auto bar = std::make_shared<SearchBar>();
    bar->setFrame({0, 200, 375, 56});
    bar->setShowsCancelButton(true);
    auto recorder = std::make_shared<SearchRecorder>();
    bar->setDelegate(recorder);
    kit.root()->view()->addSubview(bar);
    kit.driver().settle();
    EXPECT_TRUE(kit.driver().tap(bar->searchTextField()));
    EXPECT_TRUE(kit.driver().type("ab"));
    EXPECT_TRUE(kit.driver().type("c"));
    EXPECT_TRUE(kit.driver().pressReturn());
    EXPECT_TRUE(kit.driver().tap(ViewQuery::label("Cancel")));
    // Each call to type gives one event with the whole text so far. Return searches without ending
    // the editing, and clearing the text from code in the cancel handler adds no "text" event.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"text ab", "text abc", "search", "cancel", "end"}));
    EXPECT_FALSE(bar->isFirstResponder());
}

TEST(ScrollViewTest, AListInsideAPagerLeavesSidewaysDragsToThePager) {
    KitHarness kit;
    auto pager = std::make_shared<ScrollView>(Rect(0, 0, 375, 600));
    pager->setContentSize({375 * 3, 600});
    // Shows the middle of three pages, where the list lies. The pager's content is no taller than
    // the pager and the list's no wider than the list, so each has room to move along one axis
    // only.
    pager->setContentOffset({375, 0});
    auto list = std::make_shared<ScrollView>(Rect(375, 0, 375, 600));
    list->setContentSize({375, 2000});
    pager->addSubview(list);
    kit.root()->view()->addSubview(pager);
    kit.driver().settle();

    ASSERT_TRUE(kit.driver().dragFrom({300, 300}, {100, 300}));
    EXPECT_EQ(pager->contentOffset().x, 375 + 200) << "sideways: the pager moves";
    EXPECT_EQ(list->contentOffset().y, 0);
    // The sideways drag left the pager at 575, between two pages, so the list is brought back to
    // fill the screen before the upright drag.
    pager->setContentOffset({375, 0});
    ASSERT_TRUE(kit.driver().dragFrom({200, 400}, {200, 200}));
    EXPECT_EQ(list->contentOffset().y, 200) << "upright: the list scrolls";
    EXPECT_EQ(pager->contentOffset().x, 375);
}

TEST(ScrollViewTest, IndicatorsShowOnlyWhileDraggingAndTheKeyboardGrowsTheInset) {
    KitHarness kit;
    auto scroll = std::make_shared<ScrollView>(Rect(0, 100, 375, 400));
    scroll->setContentSize({375, 2000});
    auto field = std::make_shared<TextField>();
    field->setFrame({20, 350, 200, 34});
    scroll->addSubview(field);
    kit.root()->view()->addSubview(scroll);
    kit.driver().settle();

    struct Watcher : ScrollViewDelegate {
        std::vector<std::size_t> subviewCounts;
        int began = 0;
        void scrollViewWillBeginDragging(ScrollView&) override { ++began; }
        // Counts the subviews during the scroll, since the indicators are gone again by the time
        // the driver's call returns.
        void scrollViewDidScroll(ScrollView& s) override { subviewCounts.push_back(s.subviews().size()); }
    };
    auto watcher = std::make_shared<Watcher>();
    scroll->setScrollDelegate(watcher);
    std::size_t before = scroll->subviews().size();
    ASSERT_TRUE(kit.driver().scroll(*scroll, 200));
    EXPECT_EQ(watcher->began, 1);
    EXPECT_EQ(scroll->contentOffset().y, 200);
    ASSERT_FALSE(watcher->subviewCounts.empty());
    EXPECT_EQ(watcher->subviewCounts.back(), before + 2);  // the two indicators, while dragging
    EXPECT_EQ(scroll->subviews().size(), before);
    ASSERT_TRUE(kit.driver().scroll(*scroll, -500));
    EXPECT_EQ(scroll->contentOffset().y, 0);  // not past the top

    // The keyboard covers the bottom 400 points of the screen: the scroll view's bottom 88.
    EXPECT_EQ(scroll->adjustedContentInset().bottom, 0);
    EXPECT_TRUE(kit.driver().tap(field));
    // The frame is set by hand after the tap, so the overlap is a known number: the scroll view
    // ends at y 500 and the keyboard starts at 412, which leaves 88 covered. The inset adds to the
    // scrolling range, so the largest offset becomes 1688.
    Screen::main().setKeyboardFrame({0, 412, 375, 400});
    kit.driver().settle();
    EXPECT_EQ(scroll->adjustedContentInset().bottom, 88);
    EXPECT_EQ(scroll->maximumContentOffset().y, 2000 + 88 - 400);
    Screen::main().setKeyboardFrame({});
    kit.driver().settle();
    EXPECT_EQ(scroll->adjustedContentInset().bottom, 0);
}

// Twice as wide as the fixed metrics: another measurer, other lines.
class DoubleWidthMeasurer final : public platform::graphics::TextMeasurer {
public:
    platform::graphics::LineMetrics lineMetrics(const Font& font) const override { return fixed_.lineMetrics(font); }
    // Only widths double; the line metrics stay those of the fixed measurer, so a changed layout
    // can come only from where lines break.
    double advance(std::u16string_view text, const Font& font) const override { return 2 * fixed_.advance(text, font); }
    platform::graphics::TextCoverage rasterize(std::u16string_view, const Font&, double, double, double) const override { return {}; }
    std::string name() const override { return "double-width"; }

private:
    platform::graphics::FixedMetricTextMeasurer fixed_;
};

// A label keeps its laid-out text between dumps: whatever changes the layout (the text, the
// font, the number of lines, the width, the process's measurer) shows in the next one.
TEST(LabelTest, TheLaidOutTextFollowsEveryChangeThatMovesIt) {
    auto lines = [](const Label& l) {
        std::vector<std::string> out;
        for (const auto& line : l.textLayout().lines) out.push_back(line.text);
        return out;
    };
    auto previous = platform::graphics::TextMeasurer::setShared(std::make_shared<platform::graphics::FixedMetricTextMeasurer>());
    Label label(Rect(0, 0, 50, 20));  // 10-point text in the fixed metrics: 10 units a line
    label.setFont(Font::systemFont(10));
    label.setNumberOfLines(0);
    label.setText("aaaa bbbb cccc dddd");
    EXPECT_EQ(lines(label), (std::vector<std::string>{"aaaa bbbb", "cccc dddd"}));
    // Compares addresses, not contents: two calls in a row must return the same stored layout, not
    // an equal one built again.
    EXPECT_EQ(&label.textLayout(), &label.textLayout()) << "kept while nothing changes";
    label.setText("aaaa bbbb cccc");
    EXPECT_EQ(lines(label), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    // At 20 points a character is 10 wide, so the 50-point width holds five and no two words fit
    // together.
    label.setFont(Font::systemFont(20));
    EXPECT_EQ(lines(label), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
    label.setNumberOfLines(1);
    ASSERT_EQ(label.textLayout().lines.size(), 1u);
    EXPECT_TRUE(label.textLayout().truncated);
    label.setNumberOfLines(0);
    label.setFrame({0, 0, 200, 20});
    EXPECT_EQ(lines(label), (std::vector<std::string>{"aaaa bbbb cccc"}));
    // Nothing on the label itself changes here, so it has to notice the new measurer on its own.
    // Characters are now 20 wide: nine take 180 of the 200 points, while all fourteen would need
    // 280.
    platform::graphics::TextMeasurer::setShared(std::make_shared<DoubleWidthMeasurer>());
    EXPECT_EQ(lines(label), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    platform::graphics::TextMeasurer::setShared(previous);
}
