#pragma once
// The browser page, built into the binary from page/ (EmbedPage.cmake).
//
// Threads: any.

#include <cstddef>
#include <string_view>

namespace platform::ui::web {

std::string_view pageHtml();
std::string_view pageScript();
std::string_view pageStyle();
// The home screen beside the phone: the program's widgets, when it serves them.
std::string_view homeScreenScript();
// The car's display beside the phone (page/car-panel.js).
std::string_view carPanelScript();

}  // namespace platform::ui::web
