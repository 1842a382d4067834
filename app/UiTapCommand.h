#pragma once
// `tonaric ui tap ID|LABEL`: taps the view named so and answers with what took the tap and
// what was in front afterwards. A view is named by the id `ui tree` prints ("v468"), its
// accessibility identifier, its accessibility label or its text, tried in that order.
//
// The tap goes to the view's middle, or, when another view lies over that, to the part of it
// that shows nearest its middle; a view covered wholly is not tapped at all, and nothing else
// is pressed in its name. The answer starts "ok:" when the tap reached the view, one inside
// it, or one around it (a label in a cell takes its taps through the cell), and says what
// took the tap and what is in front now ("opened ..." when that changed); it is "error:" when
// nothing is called so, or the view is covered (naming what covers it) or off screen.
//
// Threads: main thread (the control socket's commands run there).

#include <string>

namespace platform::ui {
class Driver;
class ViewController;
}  // namespace platform::ui

namespace tonaric::program {

std::string uiTapCommand(platform::ui::Driver& driver, const std::string& what);

// The screen in front: the phone's top window's controller, through what it presents and
// the navigation and tab controllers' shown children; its class and title.
std::string frontScreenDescription();

}  // namespace tonaric::program
