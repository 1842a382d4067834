#pragma once
// The public home page of the radio-station directory the station list comes from; the
// credits screen opens it. Constant; any thread.

namespace tonaric {

inline constexpr const char* kRadioBrowserHomePage = "https://www.radio-browser.info";
inline constexpr const char* kRadioBrowserWebName = "radio-browser.info";

}  // namespace tonaric
