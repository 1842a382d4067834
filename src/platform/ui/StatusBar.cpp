/*
 * Builds the status bar's tree dump entry from plain drawing commands and decides whether its
 * content should be white. statusBarEntry() depends only on the frame, the colour choice and the
 * time it is given, and lays its marks out from the right edge inwards, moving a running `right`
 * position. statusBarShowsLightContent() reads the live window and walks down its controllers
 * until one of them decides.
 */
#include "platform/ui/StatusBar.h"

#include <cmath>
#include <ctime>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {

// A quarter arc of the Wi-Fi mark as a polyline about (cx, cy), opening upwards.
std::vector<Point> arc(double cx, double cy, double r) {
    std::vector<Point> out;
    for (int i = 0; i <= 8; ++i) {
        // Nine points span 90 degrees, from -135 to -45. With y growing downwards, negative angles
        // lie above the centre, so the curve bulges upwards.
        const double a = -M_PI / 2 - M_PI / 4 + i * (M_PI / 2) / 8;
        out.push_back({cx + std::cos(a) * r, cy + std::sin(a) * r});
    }
    return out;
}

}  // namespace

bool statusBarShowsLightContent() {
    auto window = Application::shared().keyWindow();
    auto controller = window ? window->rootViewController() : nullptr;
    if (!controller) return Screen::main().userInterfaceStyle() == UserInterfaceStyle::Dark;
    // Each step moves to the controller that covers or fills the current one. The limit of 64 ends
    // the walk even if the controllers form a loop.
    for (int depth = 0; depth < 64; ++depth) {
        // Checked before tabs and stacks, because a full-screen presentation covers whatever the
        // presenter shows. Other presentation styles leave the decision with the presenter.
        if (auto shown = controller->presentedViewController();
            shown && (shown->modalPresentationStyle() == ModalPresentationStyle::FullScreen ||
                      shown->modalPresentationStyle() == ModalPresentationStyle::CurrentContext)) {
            controller = shown;
            continue;
        }
        if (auto* tabs = dynamic_cast<TabBarController*>(controller.get())) {
            if (auto selected = tabs->selectedViewController()) {
                controller = selected;
                continue;
            }
        }
        if (auto* stack = dynamic_cast<NavigationController*>(controller.get())) {
            // A bar faded out entirely (over a page's picture) leaves it to the page too.
            if (!stack->isNavigationBarHidden() && stack->navigationBar()->alpha() > 0) {
                auto bar = stack->navigationBar();
                return bar->barStyle() == BarStyle::Black ||
                       bar->effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
            }
            if (auto top = stack->topViewController()) {
                controller = top;
                continue;
            }
        }
        break;
    }
    switch (controller->preferredStatusBarStyle()) {
        case StatusBarStyle::LightContent: return true;
        case StatusBarStyle::DarkContent: return false;
        case StatusBarStyle::Default: break;
    }
    // The view is consulted only if it is already loaded; until then the screen's style stands in.
    return controller->isViewLoaded() ? controller->view()->effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark
                                      : Screen::main().userInterfaceStyle() == UserInterfaceStyle::Dark;
}

Value statusBarEntry(Rect frame, bool dark, std::chrono::system_clock::time_point now) {
    // A bar without height yields an empty Value instead of an entry.
    if (frame.height() <= 0) return Value();
    Dictionary out;
    out.set("id", Value("statusbar"));
    out.set("class", Value("StatusBar"));
    out.set("frame", TreeDump::rect(frame.x(), frame.y(), frame.width(), frame.height()));
    out.set("local", TreeDump::rect(frame.x(), frame.y(), frame.width(), frame.height()));
    out.set("style", Value(Dictionary{{"interaction", Value(false)}}));
    const Color ink = dark ? Color::whiteColor() : Color::blackColor();
    DrawList d;
    // The time, in the left ear beside the notch on a tall phone.
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The longest text, such as 23:59, takes five characters and the terminator, so it fits.
    char clock[8];
    std::snprintf(clock, sizeof clock, "%d:%02d", local.tm_hour, local.tm_min);
    // Bars taller than 30 put the marks 3 below the middle: a height of 47 gives 26.5, a height of
    // 20 gives 10.
    const double mid = frame.height() > 30 ? frame.height() / 2 + 3 : frame.height() / 2;
    const Rect timeBox{frame.height() > 30 ? 16.0 : 8.0, mid - 11, frame.height() > 30 ? 90.0 : 60.0, 22};
    d.text(timeBox, graphics::TextMeasurer::shared()->layout(AttributedString(clock), Font::boldSystemFont(15), timeBox.width(), 1),
           ink, TextAlignment::Center);
    // Signal bars, Wi-Fi and the battery, from the right.
    double right = frame.width() - (frame.height() > 30 ? 16 : 8);
    const Rect battery{right - 27, mid - 6, 24, 12};
    d.strokedRect(battery, ink.withAlpha(0.4), 1, 3.5);
    // The charge shown is a constant 80 percent: (24 - 4) * 0.8 = 16 wide inside the outline.
    d.rect({battery.x() + 2, battery.y() + 2, (battery.width() - 4) * 0.8, battery.height() - 4}, ink, 1.5);
    d.rect({battery.maxX() + 1, mid - 2, 1.5, 4}, ink.withAlpha(0.4), 0.75, kCornerTopRight | kCornerBottomRight);
    right = battery.x() - 6;
    // The dot and both arcs share this centre line, and cy is also the baseline of the signal
    // bars.
    const double cx = right - 8, cy = mid + 5;
    d.ellipse({cx - 1.6, cy - 3.2, 3.2, 3.2}, ink);
    d.path(arc(cx, cy, 6), false, std::nullopt, ink, 2);
    d.path(arc(cx, cy, 10), false, std::nullopt, ink, 2);
    right = cx - 13;
    for (int i = 0; i < 4; ++i) {
        // Heights run 4, 6.4, 8.8 and 11.2; subtracting h from the fixed bottom edge makes the
        // bars grow upwards.
        const double h = 4 + i * 2.4;
        d.rect({right - 17 + i * 4.5, mid + 5 - h, 3, h}, ink, 1);
    }
    d.addTo(out);
    return Value(std::move(out));
}

}  // namespace platform::ui
