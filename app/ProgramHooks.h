#pragma once
// Where the program hands over what the system would hand to the app: addresses opened in
// it (the scene's open-URL entry) and home-screen quick actions. Until the deep-link handler
// and the quick-actions manager are plugged in here, the program records what it was given
// and answers that it was taken.
//
// To plug them in: set `openUrl` to a function that gives the address to the deep-link
// handler and answers whether it understood it, and `performShortcut` to one that gives the
// shortcut item's type to the quick-actions manager (the app delegate's own hook calls it).
//
// Threads: main thread.

#include <functional>
#include <string>

namespace tonaric::program {

struct ProgramHooks {
    std::function<bool(const std::string& url)> openUrl;
    std::function<bool(const std::string& shortcutType)> performShortcut;
};

}  // namespace tonaric::program
