#pragma once
// A clear, untouchable view that darkens the lower part of a header picture so that white
// text on it stays readable: a vertical gradient of black from alpha 0.02 at the top, through
// 0 at the middle and 0.2 at 70 %, to 0.6 at the bottom.
//
// Threads: main thread only.

#include "platform/ui/View.h"

namespace tonaric {

class TNGradientView : public platform::ui::View {
public:
    TONARIC_UI_CLASS("TNGradientView", View)
    TNGradientView();
};

}  // namespace tonaric
