#pragma once
// The screens of ui-gallery: the UI kit with the app's themes and no app, for reviewers and
// the browser tests. A tab bar over
//   "Library":  a navigation stack with a themed table of albums in sections (with the
//               section index, row actions, the edit menu and a search bar that filters),
//               whose rows push a detail screen;
//   "Controls": a switch, a slider, segments, a stepper, a text and a password field, a
//               progress bar, an activity indicator, and buttons for an alert, an action
//               sheet, a toast and a form sheet;
//   "Views":    the shared views: a cover collage, badges, playing indicators, a header
//               picture under its gradient, a message footer and the app's artwork.
//
// Threads: main thread.

#include <memory>

#include "platform/ui/ViewController.h"

namespace tonaric::gallery {

// The tab bar controller holding the screens.
std::shared_ptr<platform::ui::ViewController> makeGalleryRoot();
// The "Views" screen.
std::shared_ptr<platform::ui::ViewController> makeSharedViewsScreen();

}  // namespace tonaric::gallery
