/*
 * Converts a touch's stored window points, current and previous, into a view's coordinates; a null
 * view gets them unchanged.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace platform::ui {

Point Touch::locationIn(const View* view) const {
    return view ? view->convertPointFrom(windowLocation, nullptr) : windowLocation;
}

Point Touch::previousLocationIn(const View* view) const {
    return view ? view->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

}  // namespace platform::ui
