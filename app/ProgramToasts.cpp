#include "ProgramToasts.h"

#include <algorithm>

#include "Connectivity/ServerStatus.h"
#include "Logging/Log.h"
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
    shown_.push_back({title, subtitle, seconds});
    auto options = programToastOptions(seconds);
    if (!title.empty()) options.text = title;
    options.subtitle = subtitle;
    platform::ui::ToastPresenter::shared().show(std::move(options));
}

void ProgramToasts::showMessage(const std::string& text) {
    shown_.push_back({"", text, 0});
    auto options = programToastOptions(0);
    options.kind = platform::ui::ToastOptions::Kind::StatusBar;
    options.text = text;
    platform::ui::ToastPresenter::shared().show(std::move(options));
}

void ProgramToasts::serverStatusChanged(int status, bool forcedOffline) {
    if (status != ServerStatusOffline) return;
    if (forcedOffline) {
        showMessage(kOfflineText);
        return;
    }
    if (showingOfflineMessage_) return;  // one offline banner at a time
    showingOfflineMessage_ = true;
    TN_LOG("app", kLogInfo, "the server is offline: telling the user");
    shown_.push_back({"", kOfflineText, kOfflineSeconds});
    auto options = programToastOptions(kOfflineSeconds);
    options.subtitle = kOfflineText;
    std::weak_ptr<ProgramToasts> weak = weak_from_this();
    platform::ui::ToastPresenter::shared().show(std::move(options), {}, [weak] {
        if (auto self = weak.lock()) self->showingOfflineMessage_ = false;
    });
}

}  // namespace tonaric::program
