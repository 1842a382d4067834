/*
 * Defines the app's fixed palette as functions and lists the same functions by name in one table,
 * so a colour found by name matches one asked for directly. The left, middle and right action
 * colours have no values of their own; they forward to the play, queue and download colours and
 * change with them.
 */
#include "Themes/AppColors.h"

namespace tonaric {

Color tonaric_blue() { return Color::rgb255(74, 78, 226); }
Color tonaric_black() { return Color::rgb255(19, 22, 32); }
Color tonaric_orange() { return Color::rgb255(245, 166, 35); }
Color tonaric_playItemColor() { return Color::rgb255(48, 79, 254); }
Color tonaric_queueItemColor() { return Color::rgb255(83, 109, 254); }
Color tonaric_downloadItemColor() { return Color::rgb255(140, 158, 255); }
Color tonaric_starActionColor() { return Color::rgb255(61, 90, 254); }
Color tonaric_radioActionColor() { return Color::rgb255(159, 168, 218); }
Color tonaric_topSongsActionColor() { return Color::rgb255(92, 107, 192); }
Color tonaric_leftActionColor() { return tonaric_playItemColor(); }
Color tonaric_middleActionColor() { return tonaric_queueItemColor(); }
Color tonaric_rightActionColor() { return tonaric_downloadItemColor(); }

// The span points at a static array, so it stays valid after the return. A new colour needs a line
// here as well, or a look-up through the table will not find it.
std::span<const AppColorEntry> appColorTable() {
    static const AppColorEntry entries[] = {
        {"tonaric_blue", tonaric_blue},
        {"tonaric_black", tonaric_black},
        {"tonaric_orange", tonaric_orange},
        {"tonaric_playItemColor", tonaric_playItemColor},
        {"tonaric_queueItemColor", tonaric_queueItemColor},
        {"tonaric_downloadItemColor", tonaric_downloadItemColor},
        {"tonaric_starActionColor", tonaric_starActionColor},
        {"tonaric_radioActionColor", tonaric_radioActionColor},
        {"tonaric_topSongsActionColor", tonaric_topSongsActionColor},
        {"tonaric_leftActionColor", tonaric_leftActionColor},
        {"tonaric_middleActionColor", tonaric_middleActionColor},
        {"tonaric_rightActionColor", tonaric_rightActionColor},
    };
    return entries;
}

}  // namespace tonaric
