#pragma once
// A window: the root of a view tree, shown at a level (normal, status bar, alert), holding
// a root view controller and the first responder. Touches enter the kit here, at window
// points, and are delivered by hit testing to views and their gesture recognizers.
//
// Threads: main thread only.

#include <map>
#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class Scene;
class ViewController;

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelStatusBar = 1000;
inline constexpr double kWindowLevelAlert = 2000;

class Window : public View {
public:
    TONARIC_UI_CLASS("Window", View)

    // A window covering the main screen, hidden until made visible.
    Window();
    explicit Window(Rect frame);
    ~Window() override;

    static std::shared_ptr<Window> make() { return std::make_shared<Window>(); }

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Installs the controller's view to fill the window (with its appearance callbacks when
    // the window is visible).
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;

    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }
    std::shared_ptr<Scene> windowScene() const { return scene_.lock(); }
    void setWindowScene(std::shared_ptr<Scene> scene) { scene_ = scene; }

    // Held weakly: a responder that is gone is no first responder. Callers keep the pointer
    // for as long as they use it, since what they call may take the responder away.
    std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
    // False for a responder that is not owned by a shared_ptr (it could not be held weakly).
    bool makeFirstResponder(Responder* responder);
    void clearFirstResponder(Responder* responder);

    // The screen's safe area where the window covers the screen.
    EdgeInsets windowSafeAreaInsets() const;

    Responder* nextResponder() const override;
    std::shared_ptr<Window> window() const override;
    // Counts the changes of what the window's tree draws.
    std::uint64_t drawingGeneration() const { return drawingGeneration_; }

    // --- touches (used by the driver and the renderer) -----------------------------------
    // Begins, moves and ends touches at window points. Identifiers tell fingers apart.
    void touchesBegan(const std::vector<std::pair<int, Point>>& fingers);
    void touchesMoved(const std::vector<std::pair<int, Point>>& fingers);
    void touchesEnded(const std::vector<std::pair<int, Point>>& fingers);
    void touchesCancelledAll();
    bool hasActiveTouches() const { return !activeTouches_.empty(); }

    void describe(Dictionary& out) const override;

protected:
    std::shared_ptr<Responder> rootFirstResponder() const override { return firstResponder(); }
    bool rootMakeFirstResponder(Responder* r) override { return makeFirstResponder(r); }
    void rootClearFirstResponder(Responder* r) override { clearFirstResponder(r); }
    EdgeInsets rootSafeAreaInsets() const override { return windowSafeAreaInsets(); }
    void rootDrawingChanged() override;
    bool isDrawingRoot() const override { return true; }

private:
    std::uint64_t drawingGeneration_ = 0;
    void deliver(TouchPhase phase, const std::vector<std::pair<int, Point>>& fingers);
    std::shared_ptr<ViewController> root_;
    double level_ = kWindowLevelNormal;
    std::weak_ptr<Scene> scene_;
    std::weak_ptr<Responder> firstResponder_;
    std::map<int, TouchPtr> activeTouches_;
    int tapCountSerial_ = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace platform::ui
