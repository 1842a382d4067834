#pragma once
// The app's toasts: every short message to the user (a server went offline, a track could not
// be played, an item was queued) is a banner of navigation-bar height that slides down from the
// top edge, stays a short while and slides out again. This is the one place that decides how
// a banner looks and how long it stays; the kit's presenter shows it.
//
// Two looks: an error look on plain red, and a success look on the active theme's tint, read
// each time a banner is made (a toast after a theme change takes the new tint, one on screen
// keeps its own). Two forms: a title over a message, and a one-line "mini" message.
//
// Threads: main thread only (the screen's traits and the presenter are the UI's).

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/ToastPresenter.h"

namespace tonaric {

inline constexpr double kToastShortestSeconds = 0.5;
inline constexpr double kToastLongSeconds = 3.0;

// The options of every toast. Held sideways (compact both ways) the banner has one line: title
// and message joined by a blank when both are there, else the one that is, else the empty
// text. Otherwise the title as given (none when absent) above the message, which is set only
// when not empty. The time on screen is `duration`, at least 0.5 s.
platform::ui::ToastOptions createToastOptionsWithTitle(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& subTitle, double duration,
                                                       bool isError);

// `appearance` runs when the banner is on screen, `completion` when it has gone; either may
// be empty. (The operations' third part is spelled so.)
using ToastBlock = std::function<void()>;
void showErrorMessageWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& subTitle,
                               ToastBlock apperanceBlock = {}, ToastBlock completionBlock = {});
void showErrorMessageWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& subTitle,
                               double duration, ToastBlock apperanceBlock = {}, ToastBlock completionBlock = {});
void showSuccessMessageWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& subTitle,
                                 ToastBlock apperanceBlock = {}, ToastBlock completionBlock = {});
// A success toast that stays 3 s.
void showLongSuccessMessageWithTitle(const std::optional<std::string>& title,
                                     const std::optional<std::string>& subTitle, ToastBlock apperanceBlock = {},
                                     ToastBlock completionBlock = {});
// The message alone, as the banner's large line, in the success or the error look.
void showMiniMessage(const std::string& message);
void showMiniErrorMessage(const std::string& message);

}  // namespace tonaric
