#pragma once
// The one timeline provider of the three widgets: it reads the now-playing configuration the
// app wrote, afresh for every answer, and lays out what the widgets show until the next
// reload, 15 s later.
//
// While a track plays, the entries move the progress bar on every 10 s, each showing the
// progress 10 s past its date. The position is worked out from the expected end, not from
// the progress the app wrote: the app writes only at player events, so the written progress
// is as old as the file. After the end a last entry shows the track stopped with a full bar;
// a file that still says playing 30 s past its end (the app stopped writing) gives that last
// entry alone.
//
// Threads: any thread the host chooses; every call reads its own configuration and shares
// nothing.

#include <functional>
#include <string>

#include "WidgetData/WidgetCoordinator.h"
#include "WidgetsExtension/NowPlayingTimelineEntry.h"
#include "platform/widgetkit/Timeline.h"

namespace tonaric::widgets {

using NowPlayingTimeline = platform::widgetkit::Timeline<NowPlayingTimelineEntry>;

inline constexpr double kProgressEntryInterval = 10;  // seconds between progress entries
inline constexpr double kFinalEntryDelay = 30;        // the stopped entry, this long after the end
inline constexpr double kTimelineReloadDelay = 15;    // the next timeline is asked for after this
// A file from the other program cannot make the timeline endless: progress entries stop a
// day ahead (the host asks again long before).
inline constexpr std::size_t kMaximumProgressEntries = 8640;

// The timeline for a configuration read at `now` (none: the file was missing or unreadable).
NowPlayingTimeline nowPlayingTimeline(const std::shared_ptr<const TNWidgetConfiguration>& configuration, platform::Date now);

// A new configuration made from the dictionary of `configuration`, so that it passes the same
// key mapping, colour conversion and defaults as one read from the file.
std::shared_ptr<TNWidgetConfiguration> copiedConfiguration(const TNWidgetConfiguration& configuration);

class NowPlayingTimelineProvider final : public platform::widgetkit::TimelineProvider<NowPlayingTimelineEntry> {
public:
    using Clock = std::function<platform::Date()>;

    // The configuration of `appGroup`'s container, read at the time `clock` gives.
    explicit NowPlayingTimelineProvider(Clock clock = &platform::Date::now, std::string appGroup = kTonaricAppGroup);

    NowPlayingTimelineEntry placeholder(const platform::widgetkit::TimelineProviderContext& context) const override;
    void getSnapshot(const platform::widgetkit::TimelineProviderContext& context,
                     const std::function<void(NowPlayingTimelineEntry)>& completion) const override;
    void getTimeline(const platform::widgetkit::TimelineProviderContext& context,
                     const std::function<void(NowPlayingTimeline)>& completion) const override;

    // The now-playing configuration as the file holds it now; none when it cannot be read.
    std::shared_ptr<const TNWidgetConfiguration> readConfiguration() const;

private:
    Clock clock_;
    std::string appGroup_;
};

}  // namespace tonaric::widgets
