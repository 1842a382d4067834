/*
 * Gives views one shared, constant empty record in place of a null pointer.
 */
#include "WidgetsExtension/NowPlayingTimelineEntry.h"

namespace tonaric::widgets {

const TNWidgetConfiguration& NowPlayingTimelineEntry::configuration() const {
    static const TNWidgetConfiguration empty;
    return widgetConfig ? *widgetConfig : empty;
}

}  // namespace tonaric::widgets
