#pragma once
// Banners that slide down from the top of the screen in an overlay window, stay for their
// time on the run loop's clock (or until tapped) and slide out again. Banners shown while
// one is on screen wait in a queue and follow one after the other.
//
// Each banner's appearance callback runs once it is on screen, and its completion once it
// has gone (on the next run-loop turn after it left), each exactly once.
//
// Threads: main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"

namespace platform::ui {

class Window;

struct ToastOptions {
    // How tall the banner is: the status bar's height, or that plus a navigation bar's.
    enum class Kind { StatusBar = 0, NavigationBar = 1 };
    Kind kind = Kind::NavigationBar;
    // Covers the content below, or pushes it down (the kit always covers).
    int presentation = 0;
    bool underStatusBar = false;
    std::optional<std::string> text;
    std::optional<std::string> subtitle;
    Font textFont = Font::systemFont(15);
    Font subtitleFont = Font::boldSystemFont(18);
    Color textColor = Color::whiteColor();
    TextAlignment alignment = TextAlignment::Center;
    double duration = 1;  // seconds on screen, between sliding in and out
    int animationIn = 0, animationOut = 0;
    int directionIn = 0, directionOut = 0;  // 0: the top edge
    double padding = 4;
    Color backgroundColor = Color::systemRed();
    // A tap (one or two fingers, once or twice) dismisses the banner at once.
    bool dismissOnTap = true;
};

class ToastPresenter {
public:
    static ToastPresenter& shared();

    using Callback = std::function<void()>;
    void show(ToastOptions options, Callback appearance = {}, Callback completion = {});
    // Takes the banner on screen away now (its completion runs) and shows the next.
    void dismissCurrent();
    // Drops every banner, shown or waiting, without their callbacks (tests and shutdown).
    void reset();

    bool isShowing() const { return current_ != nullptr; }
    std::size_t queuedCount() const { return queue_.size(); }
    // The options of the banner on screen.
    const ToastOptions* currentOptions() const;
    std::shared_ptr<Window> window() const { return window_; }

private:
    struct Banner {
        ToastOptions options;
        Callback appearance, completion;
    };
    void showNext();
    void layoutBanner(View& banner, const ToastOptions& options);

    std::deque<std::shared_ptr<Banner>> queue_;
    std::shared_ptr<Banner> current_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<Timer> timer_;
    bool dismissing_ = false;
};

}  // namespace platform::ui
