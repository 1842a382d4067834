#pragma once
// A window on the virtual clock, for tests of the kit and of screens: installs a virtual
// clock, configures the main screen (a notched phone held upright unless told otherwise)
// and shows a key window whose root controller is the one given (or a plain one).
//
// While it lives, a fault of the kit (a layout its constraints cannot place, KitLog.h) fails
// the test that runs: the test program's main provides the way to fail it; a program without
// one (a benchmark) keeps the log line only.
//
// Threads: main thread only (the test's thread).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

class KitHarness {
public:
    explicit KitHarness(std::shared_ptr<ViewController> root = nullptr,
                        ScreenConfiguration screen = ScreenConfiguration::phonePortrait());
    ~KitHarness();

    VirtualClock& clock() { return clock_.clock(); }
    Window& window() { return *window_; }
    std::shared_ptr<Window> windowPtr() { return window_; }
    std::shared_ptr<ViewController> root() { return window_->rootViewController(); }
    Driver& driver() { return driver_; }
    // The faults reported while the harness lived, oldest first.
    const std::vector<std::string>& faults() const { return *faults_; }
    // The screen as the snapshot renderer draws it (every window, the keyboard), at `scale`
    // pixels a point: what the browser page shows, for tests that look at pixels.
    graphics::Bitmap render(double scale = 1);
    // The colour at a point of the screen (at scale 2, the pixel under the point).
    Color colorAt(Point p);

private:
    std::shared_ptr<std::vector<std::string>> faults_ = std::make_shared<std::vector<std::string>>();
    std::function<void(const std::string&)> previousFaultHandler_;
    ScopedVirtualClock clock_;
    std::shared_ptr<Window> window_;
    Driver driver_;
};

}  // namespace platform::ui
