#pragma once
// The app's fixed colours: the brand blue, black and orange (the blue and black fill slots
// of the day theme) and the colours of the list swipe and row actions. All opaque.
//
// Threads: any.

#include <span>

#include "platform/graphics/Color.h"

namespace tonaric {

using platform::graphics::Color;

Color tonaric_blue();    // the day theme's tint; the search screen's segments
Color tonaric_black();   // the day theme's text and icons
Color tonaric_orange();  // the library-loading screen of onboarding
Color tonaric_playItemColor();
Color tonaric_queueItemColor();
Color tonaric_downloadItemColor();
Color tonaric_starActionColor();
Color tonaric_radioActionColor();
Color tonaric_topSongsActionColor();
// The three row actions take the play, queue and download colours.
Color tonaric_leftActionColor();
Color tonaric_middleActionColor();
Color tonaric_rightActionColor();

struct AppColorEntry {
    const char* name;
    Color (*color)();
};
// Every fixed colour with its name, for swatch screens and dumps.
std::span<const AppColorEntry> appColorTable();

}  // namespace tonaric
