/*
 * Records each message in `shown_` and then passes it on to the toast functions that display it.
 * Mini messages are recorded with an empty title and zero seconds.
 */
#include "ProgramToasts.h"

#include <optional>

#include "Themes/ToastMessages.h"

namespace tonaric::program {

void ProgramToasts::showErrorToast(const std::string& title, const std::string& subtitle, double seconds) {
    showErrorToastWithCompletion(title, subtitle, seconds, {});
}

void ProgramToasts::showErrorToastWithCompletion(const std::string& title, const std::string& subtitle, double seconds,
                                                 std::function<void()> gone) {
    shown_.push_back({title, subtitle, seconds});
    // An empty title becomes no title at all.
    showErrorMessageWithTitle(title.empty() ? std::nullopt : std::optional<std::string>(title), subtitle, seconds, {},
                              std::move(gone));
}

void ProgramToasts::showMiniMessage(const std::string& text) {
    shown_.push_back({"", text, 0});
    // The qualifier is needed: unqualified, the name would find this method and recurse.
    tonaric::showMiniMessage(text);
}

void ProgramToasts::showMiniErrorMessage(const std::string& text) {
    shown_.push_back({"", text, 0, true});
    tonaric::showMiniErrorMessage(text);
}

}  // namespace tonaric::program
