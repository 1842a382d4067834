#include "UiTapCommand.h"

#include <regex>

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

std::shared_ptr<ui::ViewController> frontController() {
    const auto windows = ui::Application::shared().windows();
    std::shared_ptr<ui::ViewController> c;
    for (auto it = windows.rbegin(); it != windows.rend() && !c; ++it)
        if (*it && !(*it)->isHidden() && !isCarWindow(**it)) c = (*it)->rootViewController();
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
    static const std::regex dumpId("v[0-9]+");
    std::shared_ptr<ui::View> view;
    if (std::regex_match(what, dumpId)) view = driver.find(ui::ViewQuery::dumpId(what));
    for (const auto& query : {ui::ViewQuery::id(what), ui::ViewQuery::label(what), ui::ViewQuery::text(what)})
        if (!view) view = driver.find(query);
    if (!view || !view->window()) return "error: nothing on screen is called \"" + what + "\"";

    const std::string before = frontScreenDescription();
    const auto window = view->window();
    const ui::Rect inWindow = view->frameInWindow();
    const ui::Point point{window->frame().x() + inWindow.midX(), window->frame().y() + inWindow.midY()};
    const auto hit = driver.hitViewAt(point);
    const std::string target = describe(*view);
    const std::string taker = hit ? describe(*hit) : std::string("nothing");
    if (auto status = driver.tapAt(point); !status) return "error: the tap on " + target + " failed: " + status.error;
    const std::string after = frontScreenDescription();
    const std::string outcome = after == before ? "nothing opened, in front: " + after : "opened " + after;

    const bool reached = hit && (hit == view || hit->isDescendantOf(view.get()) || view->isDescendantOf(hit.get()));
    if (!reached) return "error: the tap on " + target + " was taken by " + taker + ", which lies over it; " + outcome;
    return "ok: tapped " + target + (hit == view ? "" : " (through " + taker + ")") + "; " + outcome;
}

}  // namespace tonaric::program
