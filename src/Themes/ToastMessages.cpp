/*
 * Turns a title and a message into the options of a toast and hands them to the shared presenter.
 * The public functions differ only in the duration, the look and the callbacks they pass to
 * showToast, which builds the options through createToastOptionsWithTitle. The theme and the
 * screen's traits are read at that moment, so a banner's colour and its one-line or two-line form
 * are settled before it is shown.
 */
#include "Themes/ToastMessages.h"

#include <algorithm>

#include "Themes/TNTheme.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace {

using platform::ui::ToastOptions;

// Both size classes have to be compact. A screen that is compact in height but regular in width
// counts as not sideways and gets the two-line form.
bool isHeldSideways() {
    const auto traits = platform::ui::Screen::main().traitCollection();
    return traits.horizontalSizeClass == platform::ui::SizeClass::Compact &&
           traits.verticalSizeClass == platform::ui::SizeClass::Compact;
}

// Absent and empty text count as the same here.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

void showToast(const std::optional<std::string>& title, const std::optional<std::string>& subTitle, double duration,
               bool isError, ToastBlock appearance, ToastBlock completion) {
    platform::ui::ToastPresenter::shared().show(createToastOptionsWithTitle(title, subTitle, duration, isError),
                                                std::move(appearance), std::move(completion));
}

}  // namespace

ToastOptions createToastOptionsWithTitle(const std::optional<std::string>& title,
                                         const std::optional<std::string>& subTitle, double duration, bool isError) {
    ToastOptions options;
    options.kind = ToastOptions::Kind::NavigationBar;
    options.presentation = 0;
    options.underStatusBar = false;
    options.alignment = platform::ui::TextAlignment::Center;
    options.textFont = platform::graphics::Font::systemFont(15);
    options.subtitleFont = platform::graphics::Font::boldSystemFont(18);
    // Raises shorter times to the minimum: 0.2 becomes 0.5, while 3.0 stays.
    options.duration = std::max(duration, kToastShortestSeconds);
    options.animationIn = options.animationOut = 0;
    options.directionIn = options.directionOut = 0;
    options.padding = 4;
    options.dismissOnTap = true;
    if (isError) {
        // The error look does not ask for the theme, so it is the same under each of them.
        options.backgroundColor = platform::graphics::Color::redColor();
    } else {
        auto theme = TNTheme::activeTheme();
        // Without an active theme the success look still needs a background and takes the system
        // blue.
        options.backgroundColor = theme ? theme->tintColor() : platform::graphics::Color::systemBlue();
    }
    if (isHeldSideways()) {
        // Joined only when both have text, so a single one gets no blank at its edge.
        if (hasText(title) && hasText(subTitle)) options.text = *title + " " + *subTitle;
        else if (hasText(title)) options.text = *title;
        else if (hasText(subTitle)) options.text = *subTitle;
        else options.text = "";
    } else {
        // An absent title is passed on as absent, not as empty text. Mini messages come this way,
        // with only the subtitle set.
        options.text = title;
        if (hasText(subTitle)) options.subtitle = subTitle;
    }
    return options;
}

// The overload without a duration uses the shortest time.
void showErrorMessageWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& subTitle,
                               ToastBlock apperanceBlock, ToastBlock completionBlock) {
    showToast(title, subTitle, kToastShortestSeconds, true, std::move(apperanceBlock), std::move(completionBlock));
}

// The duration is the caller's, but createToastOptionsWithTitle still applies the lower limit.
void showErrorMessageWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& subTitle,
                               double duration, ToastBlock apperanceBlock, ToastBlock completionBlock) {
    showToast(title, subTitle, duration, true, std::move(apperanceBlock), std::move(completionBlock));
}

void showSuccessMessageWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& subTitle,
                                 ToastBlock apperanceBlock, ToastBlock completionBlock) {
    showToast(title, subTitle, kToastShortestSeconds, false, std::move(apperanceBlock), std::move(completionBlock));
}

void showLongSuccessMessageWithTitle(const std::optional<std::string>& title,
                                     const std::optional<std::string>& subTitle, ToastBlock apperanceBlock,
                                     ToastBlock completionBlock) {
    showToast(title, subTitle, kToastLongSeconds, false, std::move(apperanceBlock), std::move(completionBlock));
}

// The message goes in as the subtitle, not the title, and so gets the bold 18 point font. Held
// sideways it becomes the banner's only line instead, in the 15 point text font.
void showMiniMessage(const std::string& message) {
    showToast(std::nullopt, message, kToastShortestSeconds, false, {}, {});
}

// Differs from showMiniMessage only in the error flag, which selects the red background.
void showMiniErrorMessage(const std::string& message) {
    showToast(std::nullopt, message, kToastShortestSeconds, true, {}, {});
}

}  // namespace tonaric
