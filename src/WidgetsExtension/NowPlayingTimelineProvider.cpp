/*
 * Turns the stored now-playing record into dated entries for the widgets. The provider takes the
 * time and the file's record and hands both to nowPlayingTimeline(), which works from its
 * arguments alone. The answer is the current entry alone, the final entry alone, or the current
 * entry, any progress entries and the final one. A different progress is set on a copy, so the
 * record that was read can be shared between entries unchanged.
 */
#include "WidgetsExtension/NowPlayingTimelineProvider.h"

#include <algorithm>
#include <cmath>

#include "WidgetsExtension/TNWidgetWidgetCoordinator.h"

namespace tonaric::widgets {

using platform::Date;
using platform::widgetkit::TimelineReloadPolicy;

namespace {

bool isRealEnd(const std::optional<Date>& end) {
    // A missing, non-finite or distant-future date gives no end to count towards, and the timeline
    // keeps its single entry.
    return end && std::isfinite(end->secondsSince1970) && *end != Date::distantFuture();
}

std::shared_ptr<const TNWidgetConfiguration> withProgress(const TNWidgetConfiguration& read, double progress) {
    auto copy = copiedConfiguration(read);
    copy->setProgress(progress);
    return copy;
}

}  // namespace

std::shared_ptr<TNWidgetConfiguration> copiedConfiguration(const TNWidgetConfiguration& configuration) {
    auto copy = TNWidgetConfiguration::newWithDictionary(configuration.asDictionary());
    return copy ? copy : std::make_shared<TNWidgetConfiguration>();
}

NowPlayingTimeline nowPlayingTimeline(const std::shared_ptr<const TNWidgetConfiguration>& read, Date now) {
    NowPlayingTimeline timeline;
    timeline.policy = TimelineReloadPolicy::after(now.addingSeconds(kTimelineReloadDelay));
    // Added before any test, so even a missing record yields an entry to draw.
    timeline.entries.push_back({now, read});
    const std::optional<Date> end = read ? read->expectedEndOfPlayback() : std::nullopt;
    if (!isRealEnd(end)) return timeline;

    auto final = copiedConfiguration(*read);
    final->setIsPlaying(false);
    final->setProgress(1.0);
    const NowPlayingTimelineEntry finalEntry{end->addingSeconds(kFinalEntryDelay), final};

    if (read->isPlaying()) {
        if (now >= finalEntry.date) {
            // The app has not written since the track should have ended: it no longer plays it.
            timeline.entries = {finalEntry};
            return timeline;
        }
        const double duration = read->duration();
        if (std::isfinite(duration) && duration > 0) {
            // With a duration of 200 and the end 50 s away the position is 150, shown as 0.75. An
            // end 10 s past gives 210, clamped to 200 and a full bar.
            const double position = std::clamp(duration - end->timeIntervalSince(now), 0.0, duration);
            timeline.entries.front().widgetConfig = withProgress(*read, position / duration);
            // From 150 of 200, the entries at now, +10, +20 and +30 s show 160, 170, 180 and 190;
            // the next would reach 200 and ends the loop. The final entry follows at +80 s, 30 s
            // after the end.
            for (std::size_t k = 0; k < kMaximumProgressEntries; ++k) {
                const double shown = position + kProgressEntryInterval * static_cast<double>(k + 1);
                if (!(shown < duration)) break;
                timeline.entries.push_back({now.addingSeconds(kProgressEntryInterval * static_cast<double>(k)), withProgress(*read, shown / duration)});
            }
        }
    }
    // For a record that is not playing, this date may already be before now, so the order of
    // adding is not yet the order of dates.
    timeline.entries.push_back(finalEntry);
    // Entries of one date keep the order they were added in: the first entry stays before the
    // first progress entry.
    std::stable_sort(timeline.entries.begin(), timeline.entries.end(),
                     [](const NowPlayingTimelineEntry& a, const NowPlayingTimelineEntry& b) { return a.date < b.date; });
    return timeline;
}

NowPlayingTimelineProvider::NowPlayingTimelineProvider(Clock clock, std::string appGroup)
    : clock_(std::move(clock)), appGroup_(std::move(appGroup)) {}

std::shared_ptr<const TNWidgetConfiguration> NowPlayingTimelineProvider::readConfiguration() const {
    // The coordinator is made for this one call, so no earlier answer is reused.
    return TNWidgetWidgetCoordinator(appGroup_).getConfiguration(kNowPlayingWidgetKind);
}

NowPlayingTimelineEntry NowPlayingTimelineProvider::placeholder(const platform::widgetkit::TimelineProviderContext&) const {
    // Uses an empty record and leaves the file unread.
    return {clock_(), std::make_shared<const TNWidgetConfiguration>()};
}

void NowPlayingTimelineProvider::getSnapshot(const platform::widgetkit::TimelineProviderContext&,
                                             const std::function<void(NowPlayingTimelineEntry)>& completion) const {
    completion({clock_(), readConfiguration()});
}

void NowPlayingTimelineProvider::getTimeline(const platform::widgetkit::TimelineProviderContext&,
                                             const std::function<void(NowPlayingTimeline)>& completion) const {
    // One reading of the clock serves the entries, the position and the reload time, so they agree
    // with each other.
    const Date now = clock_();
    completion(nowPlayingTimeline(readConfiguration(), now));
}

}  // namespace tonaric::widgets
