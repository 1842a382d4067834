#include "ProgramToasts.h"

#include <algorithm>

#include "platform/ui/ToastPresenter.h"

namespace tonaric::program {

namespace {

platform::ui::ToastOptions programToastOptions(double seconds) {
    platform::ui::ToastOptions options;
    if (seconds > 0) options.duration = std::max(seconds, ProgramToasts::kMinimumSeconds);
    return options;
}

}  // namespace

void ProgramToasts::showErrorToast(const std::string& title, const std::string& subtitle, double seconds) {
    showErrorToastWithCompletion(title, subtitle, seconds, {});
}

void ProgramToasts::showErrorToastWithCompletion(const std::string& title, const std::string& subtitle, double seconds,
                                                 std::function<void()> gone) {
    shown_.push_back({title, subtitle, seconds});
    auto options = programToastOptions(seconds);
    if (!title.empty()) options.text = title;
    options.subtitle = subtitle;
    platform::ui::ToastPresenter::shared().show(std::move(options), {}, std::move(gone));
}

void ProgramToasts::showMiniMessage(const std::string& text) {
    shown_.push_back({"", text, 0});
    auto options = programToastOptions(0);
    options.kind = platform::ui::ToastOptions::Kind::StatusBar;
    options.text = text;
    platform::ui::ToastPresenter::shared().show(std::move(options));
}

}  // namespace tonaric::program
