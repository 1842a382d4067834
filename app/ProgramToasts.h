#pragma once
// The app's toasts as banners of the UI kit (what `tonaric --ui` shows in the browser), in the
// looks of the toast messages (Themes/ToastMessages.h), each also kept for `tonaric state`.
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Application/NullServices.h"

namespace tonaric::program {

class ProgramToasts final : public ToastPresenter {
public:
    // A red banner: the title (when there is one) over the subtitle, `seconds` on screen (at
    // least half a second).
    void showErrorToast(const std::string& title, const std::string& subtitle, double seconds) override;
    void showErrorToastWithCompletion(const std::string& title, const std::string& subtitle, double seconds,
                                      std::function<void()> gone) override;
    // The text alone, in the theme's tint.
    void showMiniMessage(const std::string& text) override;
    // The text alone, on red.
    void showMiniErrorMessage(const std::string& text) override;

    const std::vector<ToastRecord>& shown() const { return shown_; }

private:
    std::vector<ToastRecord> shown_;
};

}  // namespace tonaric::program
