#pragma once
// The entry every widget view draws: a date and the now-playing configuration of that moment.
//
// Threads: a value; the configuration it points at is never changed once in an entry.

#include <memory>

#include "WidgetData/WidgetConfiguration.h"
#include "platform/foundation/Date.h"

namespace tonaric::widgets {

struct NowPlayingTimelineEntry {
    platform::Date date;
    // Absent when no configuration file could be read.
    std::shared_ptr<const TNWidgetConfiguration> widgetConfig;

    // What the views draw: the configuration, or for an absent one an empty configuration
    // (no texts, no image name, flags NO, numbers 0, no colour and no end).
    const TNWidgetConfiguration& configuration() const;
};

}  // namespace tonaric::widgets
