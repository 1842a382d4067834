/*
 * Tracks the visible windows and the key window, and turns keyboard, screen and text-size changes
 * into redraws and layout. Windows report here when they show, hide or become key; they are held
 * weakly, and windows() returns the live ones sorted by level for scenes, redraws and layout to
 * walk. Layout requests collapse into one pass posted to the main run loop. App icon changes and
 * URL opening are handled here too, with their completions posted to the same loop.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

std::vector<std::shared_ptr<Window>> Scene::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : Application::shared().windows())
        if (w->windowScene().get() == this) out.push_back(w);
    return out;
}

// The application has a single key window, so a scene that does not hold it gets null.
std::shared_ptr<Window> Scene::safeKeyWindow() const {
    auto key = Application::shared().keyWindow();
    return key && key->windowScene().get() == this ? key : nullptr;
}

Application::Application() : phoneScene_(std::make_shared<Scene>(SceneRole::Application)) {
    // The hook looks up shared() when it is called, not now: calling shared() inside this
    // constructor would re-enter the initialisation of its own static.
    View::environment().scheduleLayoutPass = [] { Application::shared().scheduleLayoutPass(); };
}

void Application::markAllWindowsChanged() {
    for (auto& w : windows()) w->setSubtreeNeedsDisplay();
}

// Setting the same category again does nothing. The new value is stored and the windows are marked
// before the notification goes out, so observers already see the new state.
void Application::setPreferredContentSizeCategory(std::string category) {
    if (category == contentSizeCategory_) return;
    contentSizeCategory_ = std::move(category);
    markAllWindowsChanged();
    auto info = std::make_shared<const Value>(Value::dictionary({{kContentSizeCategoryNewValueKey, contentSizeCategory_}}));
    NotificationCenter::defaultCenter().post(Notification{kContentSizeCategoryDidChangeNotification, this, info});
}

Application& Application::shared() {
    static Application* application = new Application();  // lives for the process
    return *application;
}

void Application::connectCarPlayScene() {
    if (!carPlayScene_) carPlayScene_ = std::make_shared<Scene>(SceneRole::CarPlay);
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : windows_)
        if (auto s = w.lock()) out.push_back(s);
    // The stable sort keeps windows of equal level in the order they were last shown, the latest
    // at the end.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

std::shared_ptr<Window> Application::keyWindow() const { return keyWindow_.lock(); }

// Removing and appending again moves a window shown a second time to the end of its level and
// prevents duplicates. Expired entries are dropped on the way.
void Application::windowDidBecomeVisible(const std::shared_ptr<Window>& window) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const auto& w) { return w.expired() || w.lock() == window; }),
                   windows_.end());
    windows_.push_back(window);
    scheduleLayoutPass();
}

void Application::windowDidBecomeHidden(const Window* window) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const auto& w) { return w.expired() || w.lock().get() == window; }),
                   windows_.end());
    if (keyWindow_.lock().get() == window) {
        keyWindow_.reset();
        // The highest normal-level window left takes over.
        for (auto& w : windows())
            if (w->windowLevel() == kWindowLevelNormal) keyWindow_ = w;
    }
}

void Application::windowDidBecomeKey(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

// Where icons cannot change, the name stays as it was and the completion gets an error. A failed
// write also reports an error, but the new name stays in use for this run.
void Application::setAlternateIconName(std::optional<std::string> name,
                                       std::function<void(std::optional<Error>)> completion) {
    std::optional<Error> error;
    if (!supportsAlternateIcons_) {
        error = Error("NSCocoaErrorDomain", 3072);
        kitLog(KitLogLevel::Error, "the app icon cannot be changed here");
    } else {
        alternateIconName_ = std::move(name);
        if (iconStore_) {
            iconStore_->set(kAlternateIconNameKey, alternateIconName_ ? Value(*alternateIconName_) : Value());
            Error written;
            if (!iconStore_->synchronize(&written)) {
                kitLog(KitLogLevel::Error, "the app icon is in use but not kept for the next launch: " + written.description());
                error = written;
            }
        }
    }
    if (completion) RunLoop::main().post([completion, error] { completion(error); });
}

void Application::keepAlternateIconIn(std::shared_ptr<UserDefaults> store) {
    iconStore_ = std::move(store);
    // A null store ends the saving but leaves the current name alone.
    if (!iconStore_) return;
    auto stored = iconStore_->stringForKey(kAlternateIconNameKey);
    alternateIconName_ = stored && !stored->empty() ? stored : std::nullopt;
    markAllWindowsChanged();
}

bool Application::canOpenURL(const std::string& url) const {
    auto lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || url == kOpenSettingsUrl;
}

// An accepted address is added to openedUrls_, and the settings page also has its handler posted,
// ahead of the completion. A refusal is logged and the completion gets false.
void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
    bool ok = canOpenURL(url);
    if (ok) openedUrls_.push_back(url);
    else kitLog(KitLogLevel::Error, "refused to open \"" + url + "\": only http, https and the settings page open");
    if (ok && url == kOpenSettingsUrl && settingsPageHandler_) RunLoop::main().post(settingsPageHandler_);
    if (completion) RunLoop::main().post([completion, ok] { completion(ok); });
}

void Application::scheduleLayoutPass() {
    // Several requests in one turn share the pass already posted.
    if (layoutPassPending_) return;
    layoutPassPending_ = true;
    RunLoop::main().post([this] { layoutAllWindows(); });
}

void Application::layoutAllWindows() {
    // Cleared before the layout, so that a request made during the pass posts another one instead
    // of being lost.
    layoutPassPending_ = false;
    for (auto& w : windows()) w->layoutIfNeeded();
}

namespace {
// Visits the whole subtree, because a scroll view or layout container may sit at any depth.
void markScrollViewsForLayout(View& view) {
    if (view.isKindOfClass("ScrollView") || view.isKindOfClass("LayoutContainerView")) view.setNeedsLayout();
    for (auto& sub : view.subviews()) markScrollViewsForLayout(*sub);
}
}  // namespace

void Application::keyboardFrameDidChange() {
    for (auto& w : windows()) markScrollViewsForLayout(*w);
    markAllWindowsChanged();
    scheduleLayoutPass();
}

// A window whose size equals the old screen size is taken to fill the screen. Going from 390 by
// 844 to 844 by 390, a 390 by 844 window is resized and a 300 by 200 one is left alone.
void Application::screenSizeDidChange(Size oldSize) {
    Rect bounds = Screen::main().bounds();
    for (auto& w : windows()) {
        Rect f = w->frame();
        if (f.size != oldSize) continue;  // a window of its own size keeps it
        // The controller hears the new size before the window's frame changes.
        if (auto root = w->rootViewController()) root->transitionToSize(bounds.size);
        w->setFrame(bounds);
    }
    scheduleLayoutPass();
}

}  // namespace platform::ui
