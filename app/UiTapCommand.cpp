/*
 * Finds a view by name, picks a point where a tap would reach it, taps there and reports the
 * result as one line. The point is tested with the driver's hit test first, so a view that is
 * covered or off screen gives an error and no tap. The front screen is described before and after
 * the tap, and the two texts are compared to tell whether something opened.
 */
#include "UiTapCommand.h"

#include <algorithm>
#include <regex>
#include <utility>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tonaric::program {

namespace ui = platform::ui;

namespace {

std::string describe(const ui::View& v) {
    std::string s = std::string(v.className()) + " " + v.dumpId();
    if (!v.accessibilityIdentifier().empty()) s += " \"" + v.accessibilityIdentifier() + "\"";
    return s;
}

// The car's screen is a window of its own scene: not the phone's front.
bool isCarWindow(const ui::Window& w) {
    auto scene = w.windowScene();
    return scene && scene->role() == ui::SceneRole::CarPlay;
}

// Walks the windows from the last to the first and takes the root controller of the first one that
// is visible, not the car's and has a root. From there it descends to the controller actually
// shown.
std::shared_ptr<ui::ViewController> frontController() {
    const auto windows = ui::Application::shared().windows();
    std::shared_ptr<ui::ViewController> c;
    for (auto it = windows.rbegin(); it != windows.rend() && !c; ++it)
        if (*it && !(*it)->isHidden() && !isCarWindow(**it)) c = (*it)->rootViewController();
    // What a controller presents comes before its navigation or tab child, since it lies over
    // them. The depth limit ends the walk even if the controllers form a loop.
    for (int depth = 0; c && depth < 64; ++depth) {
        if (auto presented = c->presentedViewController()) {
            c = presented;
        } else if (auto* navigation = c->asNavigationController(); navigation && navigation->topViewController()) {
            c = navigation->topViewController();
        } else if (auto* tabs = c->asTabBarController(); tabs && tabs->selectedViewController()) {
            c = tabs->selectedViewController();
        } else {
            break;
        }
    }
    return c;
}

}  // namespace

std::string frontScreenDescription() {
    auto c = frontController();
    if (!c) return "no screen";
    std::string title = c->title();
    if (title.empty()) title = c->navigationItem()->title();
    return std::string(c->className()) + (title.empty() ? "" : " \"" + title + "\"");
}

std::string uiTapCommand(ui::Driver& driver, const std::string& what) {
    // The whole text must match: "v468" is tried as a dump id, "v468a" is not. An id that finds
    // nothing still goes through the other queries.
    static const std::regex dumpId("v[0-9]+");
    std::shared_ptr<ui::View> view;
    if (std::regex_match(what, dumpId)) view = driver.find(ui::ViewQuery::dumpId(what));
    for (const auto& query : {ui::ViewQuery::id(what), ui::ViewQuery::label(what), ui::ViewQuery::text(what)})
        if (!view) view = driver.find(query);
    if (!view || !view->window()) return "error: nothing on screen is called \"" + what + "\"";

    // The texts and the frame are taken before the tap, which may change the screen or the view.
    const std::string before = frontScreenDescription();
    const auto window = view->window();
    const ui::Rect inWindow = view->frameInWindow();
    const std::string target = describe(*view);
    // The view itself, one inside it, or one around it (a label in a cell takes its taps
    // through the cell).
    auto reaches = [&](const std::shared_ptr<ui::View>& hit) {
        return hit && (hit == view || hit->isDescendantOf(view.get()) || view->isDescendantOf(hit.get()));
    };
    // Turns fractions of the view into screen coordinates. With a window at y 20 and a view at y
    // 100 in it, 40 high, `at(0.5, 0.5)` has y 20 + 100 + 20 = 140.
    auto at = [&](double fx, double fy) {
        return ui::Point{window->frame().x() + inWindow.x() + fx * inWindow.width(),
                         window->frame().y() + inWindow.y() + fy * inWindow.height()};
    };
    ui::Point point = at(0.5, 0.5);
    auto hit = driver.hitViewAt(point);
    // Kept apart from `hit`, which the search below replaces: the answer names what lies over the
    // middle.
    const auto middle = hit;
    if (!reaches(hit)) {
        // Whatever lies over the middle must not be pressed in the view's name (a sheet's row
        // over its background deletes files): the tap goes to a part of the view that shows,
        // the one nearest its middle, or nowhere.
        constexpr int kGrid = 9;
        std::vector<std::pair<double, ui::Point>> candidates;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                const double fx = (i + 0.5) / kGrid, fy = (j + 0.5) / kGrid;
                // Measured in the view's own size, not in fractions: in a view 270 wide and 90
                // high, neighbouring points are 30 apart across and 10 apart down, so the ones
                // above and below the middle are tried first.
                const double dx = (fx - 0.5) * inWindow.width(), dy = (fy - 0.5) * inWindow.height();
                candidates.push_back({dx * dx + dy * dy, at(fx, fy)});
            }
        // Points equally far from the middle keep their grid order, so the same layout gives the
        // same choice.
        std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // From here on, null means that no tested point reaches the view.
        hit = nullptr;
        for (const auto& candidate : candidates) {
            auto h = driver.hitViewAt(candidate.second);
            if (!reaches(h)) continue;
            hit = h;
            point = candidate.second;
            break;
        }
        if (!hit) {
            if (!middle) return "error: no part of " + target + " is on screen; nothing was tapped";
            return "error: " + target + " is covered by " + describe(*middle) + "; nothing was tapped";
        }
    }
    const std::string taker = describe(*hit);
    if (auto status = driver.tapAt(point); !status) return "error: the tap on " + target + " failed: " + status.error;
    const std::string after = frontScreenDescription();
    // Only class and title are compared: a new screen with the same class and title counts as
    // nothing opened.
    const std::string outcome = after == before ? "nothing opened, in front: " + after : "opened " + after;
    std::string how = hit == view ? "" : " (through " + taker + ")";
    // These differ only when the grid search chose the point; a null `middle` means the hit test
    // found no view there.
    if (hit != middle)
        how += " where it shows (" + (middle ? describe(*middle) + " lies over its middle" : std::string("its middle is off screen")) + ")";
    return "ok: tapped " + target + how + "; " + outcome;
}

}  // namespace tonaric::program
