#pragma once
// The widget side's coordinator of the shared widget files. It adds nothing to the app's:
// the extension makes a new one for every read of a configuration or a picture, so nothing it
// read outlives the answer or the drawing that needed it.
//
// Threads: the caller's.

#include "WidgetData/WidgetCoordinator.h"

namespace tonaric::widgets {

class TNWidgetWidgetCoordinator final : public TNWidgetCoordinator {
public:
    using TNWidgetCoordinator::TNWidgetCoordinator;
};

}  // namespace tonaric::widgets
