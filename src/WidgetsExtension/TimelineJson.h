#pragma once
// Entries and timelines as the widget program prints them:
//   entry     {"date": ISO 8601, "configuration": the configuration's dictionary, or null}
//   timeline  {"entries": [entry...], "reloadPolicy": {"after": ISO 8601} | {"atEnd": true} | {"never": true}}
//
// Threads: any.

#include "WidgetsExtension/NowPlayingTimelineProvider.h"
#include "platform/foundation/Value.h"

namespace tonaric::widgets {

platform::Value entryValue(const NowPlayingTimelineEntry& entry);
platform::Value timelineValue(const NowPlayingTimeline& timeline);

}  // namespace tonaric::widgets
