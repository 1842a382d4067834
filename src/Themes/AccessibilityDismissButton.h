#pragma once
// A close button for VoiceOver users in the option menus and small sheets, which otherwise
// close by a tap outside or a swipe VoiceOver cannot make: a 32-point round cross in the
// view's top-right corner while VoiceOver runs. The view follows VoiceOver being switched on
// and off once it has asked for the button. Also: moving VoiceOver's focus to a view, and a
// view's descendants breadth first.
//
// Threads: main thread only.

#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace tonaric {

namespace ui = platform::ui;

inline constexpr double kAccessibilityDismissButtonSize = 32;
inline constexpr double kAccessibilityDismissButtonInset = 8;

// Follows VoiceOver from now on (one subscription per view). While VoiceOver runs: the view's
// button, made when it has none; otherwise the button is removed and null returned.
std::shared_ptr<ui::Button> tn_accessibilityDismissButton(ui::View& view);
// A fresh close button in the top-right corner, replacing any earlier one; dark when the
// active theme is dark.
std::shared_ptr<ui::Button> tn_createAccessibilityDismissButton(ui::View& view);
void tn_removeAccessibilityDismissButton(ui::View& view);
// The button the view has now, or null.
std::shared_ptr<ui::Button> tn_existingAccessibilityDismissButton(ui::View& view);
// Asks the first view controller up the responder chain to dismiss, animated.
void tn_accessibilityDismisAction(ui::View& view);
// Moves VoiceOver's focus to the view.
void tn_setAccessibilityFocus(ui::View& view);
// Every descendant, breadth first, the view itself first when asked.
std::vector<std::shared_ptr<ui::View>> tn_recursiveSubViewList(ui::View& view, bool includeSelf);

}  // namespace tonaric
