/*
 * Derives the constraint constants from the view's height-to-width ratio and from facts about the
 * device. layoutFor starts from the defaults, sets the label and control values for every size,
 * then adds the small phone, pad and notch values where they apply. The optional fields stay empty
 * otherwise.
 */
#include "ViewControllers/Player/NowPlayingLayout.h"

#include <algorithm>

namespace tonaric::nowplaying {

namespace {
// A view without width gives 0 instead of dividing by zero, and so counts as landscape.
double ratioOf(const LayoutInputs& in) { return in.width > 0 ? in.height / in.width : 0; }
double longerScreenSide(const LayoutInputs& in) { return std::max(in.screenWidth, in.screenHeight); }
double shorterScreenSide(const LayoutInputs& in) { return std::min(in.screenWidth, in.screenHeight); }
}  // namespace

bool isLandscape(const LayoutInputs& in) { return ratioOf(in) < 1; }

bool isSmallPhone(const LayoutInputs& in) { return !in.pad && longerScreenSide(in) <= 568; }

LayoutConstants layoutFor(const LayoutInputs& in) {
    LayoutConstants c;
    const double ratio = ratioOf(in);
    const bool landscape = isLandscape(in);

    // The one-line next-up label shows sideways only; the tall one on tall screens.
    c.whatsNextAlpha = (ratio < 1 || ratio > 2) ? 1 : 0;
    c.whatsNextHidden = !(ratio < 1);
    // Between ratios 1 and 2 neither label shows: 375 by 667 (1.78) has none, 390 by 844 (2.16)
    // has the tall one.
    c.whatsNextTallAlpha = ratio > 2 ? 1 : 0;
    c.whatsNextTallHidden = !(ratio > 2);
    c.playerControlsRowHeight = ratio > 2 ? 74 : 66;

    c.controlButtonSize = (landscape || isSmallPhone(in)) ? 32 : 44;
    c.controlButtonWidth = isSmallPhone(in) ? 36 : 42;
    c.playerTopSpacingHidden = !in.pad;

    if (landscape && isSmallPhone(in)) {
        c.coverImageLandscapeTop = 18;
        c.coverImageLandscapeBottom = 18;
    }

    if (in.pad) {
        const double s = shorterScreenSide(in);
        // A narrow pad view gets 0: 320 * 1.1 = 352 is not above 768. A full-width 768 view on a
        // 768 by 1024 screen gives 768 - 768 - 235.52 = -235.52.
        if (in.width * 1.1 > s) {
            double width = s - in.width - 0.23 * longerScreenSide(in);
            if (landscape && in.insideTabBar && in.layoutPass) width -= 56;
            c.playerContentStackWidth = width;
        } else {
            c.playerContentStackWidth = 0;
        }
    }

    if (in.notchDevice) {
        c.playerContentStackBottom = landscape ? 0 : -16;
        switch (in.orientation) {
            case StatusBarOrientation::LandscapeRight:
                c.playerContentStackLeading = -in.safeAreaLeft;
                c.playerContentStackTrailing = 0;
                break;
            case StatusBarOrientation::LandscapeLeft:
                c.playerContentStackLeading = 0;
                c.playerContentStackTrailing = in.safeAreaRight;
                break;
            default:
                // Upright sets explicit zeros, not empty values, because an empty value would
                // leave the sideways offsets in place after rotating back.
                c.playerContentStackLeading = 0;
                c.playerContentStackTrailing = 0;
                break;
        }
    }
    return c;
}

}  // namespace tonaric::nowplaying
