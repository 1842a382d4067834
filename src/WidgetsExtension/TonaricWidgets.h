#pragma once
// The extension's widget bundle: the three widgets in the order the widget gallery lists them,
// each a static configuration of the medium size over the one now-playing timeline provider.
//
// Threads: the host's.

#include <string>
#include <vector>

#include "WidgetData/WidgetCoordinator.h"
#include "WidgetsExtension/NowPlayingTimelineProvider.h"
#include "platform/widgetkit/StaticConfiguration.h"

namespace tonaric::widgets {

struct TNNowPlayingWidget {
    std::string kind = kNowPlayingWidgetKind;
    platform::widgetkit::StaticConfiguration body(NowPlayingTimelineProvider::Clock clock, const std::string& appGroup) const;
};

struct TNMoreLikeThisWidget {
    std::string kind = kMoreLikeThisWidgetKind;
    platform::widgetkit::StaticConfiguration body(NowPlayingTimelineProvider::Clock clock, const std::string& appGroup) const;
};

struct TNPlaySomethingForMeWidget {
    std::string kind = kPlaySomethingForMeWidgetKind;
    platform::widgetkit::StaticConfiguration body(NowPlayingTimelineProvider::Clock clock, const std::string& appGroup) const;
};

struct TNTonaricWidgets {
    // Now playing, more like this, play something for me: reading the configuration of
    // `appGroup`'s container at the times `clock` gives.
    static std::vector<platform::widgetkit::StaticConfiguration> body(NowPlayingTimelineProvider::Clock clock = &platform::Date::now,
                                                                      const std::string& appGroup = kTonaricAppGroup);
};

}  // namespace tonaric::widgets
