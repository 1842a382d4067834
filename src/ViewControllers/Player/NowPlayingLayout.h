#pragma once
// How the now-playing screen fits a size: the constants of its layout constraints and the
// next-up labels, worked out from the size of the view, the device (idiom, main screen,
// notch), the status bar's orientation, the safe area and whether the screen sits in a tab
// bar controller. One pure function, run at each layout pass and for each size transition.
//
// Threads: any (pure functions).

#include <optional>

namespace tonaric::nowplaying {

// The status bar's orientation: upright, upside down, and the two sideways ones.
enum class StatusBarOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4 };

struct LayoutInputs {
    double width = 0, height = 0;  // the view, or the size a rotation goes to
    bool pad = false;              // the idiom
    double screenWidth = 0, screenHeight = 0;  // the main screen, either way round
    bool notchDevice = false;
    StatusBarOrientation orientation = StatusBarOrientation::Portrait;
    double safeAreaLeft = 0, safeAreaRight = 0;
    bool insideTabBar = false;
    // A layout pass (not a rotation's animation): only it takes the tab bar's 56 points off a
    // pad's content width in landscape.
    bool layoutPass = true;
};

// The constants code sets; a rule that does not apply leaves its constraint alone (none).
struct LayoutConstants {
    // next-up labels
    double whatsNextAlpha = 0;
    bool whatsNextHidden = true;
    double whatsNextTallAlpha = 0;
    bool whatsNextTallHidden = true;
    double playerControlsRowHeight = 66;
    // control size
    double controlButtonSize = 44;
    double controlButtonWidth = 42;  // set once, when the view loads
    bool playerTopSpacingHidden = true;
    // the small phone's cover sideways
    std::optional<double> coverImageLandscapeTop, coverImageLandscapeBottom;
    // a pad's content width
    std::optional<double> playerContentStackWidth;
    // notch devices
    std::optional<double> playerContentStackBottom, playerContentStackLeading, playerContentStackTrailing;

    friend bool operator==(const LayoutConstants&, const LayoutConstants&) = default;
};

bool isLandscape(const LayoutInputs& in);
// A phone whose longer screen side is at most 568 points.
bool isSmallPhone(const LayoutInputs& in);

// Every rule for the size.
LayoutConstants layoutFor(const LayoutInputs& in);

}  // namespace tonaric::nowplaying
