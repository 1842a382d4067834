#pragma once
// The app's toasts as banners of the UI kit (what `tonaric --ui` shows in the browser), each
// also kept for `tonaric state`. The themed look of the banners is not here yet.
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
    // The shortest time a banner stays; shorter asks get this.
    static constexpr double kMinimumSeconds = 0.5;

    // A red banner: the title (when there is one) over the subtitle, `seconds` on screen (0:
    // the kit's usual time).
    void showErrorToast(const std::string& title, const std::string& subtitle, double seconds) override;
    void showErrorToastWithCompletion(const std::string& title, const std::string& subtitle, double seconds,
                                      std::function<void()> gone) override;
    // A one-line banner.
    void showMiniMessage(const std::string& text) override;

    const std::vector<ToastRecord>& shown() const { return shown_; }

private:
    std::vector<ToastRecord> shown_;
};

}  // namespace tonaric::program
