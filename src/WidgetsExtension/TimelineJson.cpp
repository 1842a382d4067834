/*
 * Builds the values for a timeline from the inside out: each entry becomes a dictionary, in the
 * timeline's order, and the reload policy becomes a dictionary with a single key naming its kind.
 */
#include "WidgetsExtension/TimelineJson.h"

namespace tonaric::widgets {

using platform::Value;
using platform::widgetkit::TimelineReloadPolicy;

Value entryValue(const NowPlayingTimelineEntry& entry) {
    // The "configuration" key stays present with null when the entry has no configuration, so a
    // reader can tell that from a malformed entry.
    return Value::dictionary({{"date", entry.date}, {"configuration", entry.widgetConfig ? entry.widgetConfig->asDictionary() : Value::null()}});
}

Value timelineValue(const NowPlayingTimeline& timeline) {
    platform::Array entries;
    for (const auto& entry : timeline.entries) entries.push_back(entryValue(entry));
    Value policy;
    switch (timeline.policy.kind) {
        case TimelineReloadPolicy::Kind::After: policy = Value::dictionary({{"after", timeline.policy.date}}); break;
        case TimelineReloadPolicy::Kind::AtEnd: policy = Value::dictionary({{"atEnd", true}}); break;
        case TimelineReloadPolicy::Kind::Never: policy = Value::dictionary({{"never", true}}); break;
    }
    return Value::dictionary({{"entries", Value(std::move(entries))}, {"reloadPolicy", policy}});
}

}  // namespace tonaric::widgets
