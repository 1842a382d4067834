#pragma once
// A tap area under a navigation bar's title: a small down arrow at the bottom centre of the
// bar that opens the list-type menu of the browse screens. The bar keeps the delegate that
// hears the taps (strongly) and the area as its subview; turning detection off only hides and
// disables the area, and a rotation removes it so the screen can make it again for the new
// bar width.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/NavigationBar.h"

namespace tonaric {

class NavigationBarTitleTapDetectorProtocol {
public:
    virtual ~NavigationBarTitleTapDetectorProtocol() = default;
    virtual void navigationBarTitleTapped() = 0;
};

namespace ui = platform::ui;

inline constexpr double kTitleTapAreaWidth = 88;
inline constexpr double kTitleTapAreaHeight = 22;
inline constexpr const char* kTitleTapArrowAsset = "NavBarDownArrow";

// On: makes the area when the bar has none, keeps the delegate and fades the area in over
// 0.2 s with touches on. Off: forgets the delegate when it is the one given, and hides the
// area (alpha 0) with touches off; the area stays in the bar.
void enableTitleTapDetection(ui::NavigationBar& bar, bool enable,
                             const std::shared_ptr<NavigationBarTitleTapDetectorProtocol>& delegate);
// The 88 x 22 area at the bottom centre of the bar, with its arrow, added to the bar.
std::shared_ptr<ui::View> createTapDetectorView(ui::NavigationBar& bar);
// Tells the bar's delegate that the title was tapped.
void tapDetectorViewTapped(ui::NavigationBar& bar);
bool haveTitleTapDetection(ui::NavigationBar& bar);
// Whether the bar had an area; the area is removed and forgotten.
bool prepareTitleTapDetectorForRotation(ui::NavigationBar& bar);

std::shared_ptr<ui::View> titleTapDetectorView(ui::NavigationBar& bar);
std::shared_ptr<NavigationBarTitleTapDetectorProtocol> tapDelegate(ui::NavigationBar& bar);

}  // namespace tonaric
