/*
 * Pairs each widget's timeline provider with the function that draws its entries. The three bodies
 * build the same kind of provider from a clock and an app group, then differ in the view, the name
 * and the description. The bundle's body calls them in turn and returns the finished
 * configurations.
 */
#include "WidgetsExtension/TonaricWidgets.h"

#include "WidgetsExtension/MoreLikeThisWidgetView.h"
#include "WidgetsExtension/NowPlayingWidgetView.h"
#include "WidgetsExtension/PlaySomethingForMeWidgetView.h"

namespace tonaric::widgets {

using platform::widgetkit::StaticConfiguration;
using platform::widgetkit::WidgetEnvironment;
using platform::widgetkit::WidgetFamily;

namespace {

// Returned as the provider interface, so the configurations don't depend on the concrete type.
// Each call makes a new provider; the widgets share none.
std::shared_ptr<const platform::widgetkit::TimelineProvider<NowPlayingTimelineEntry>> provider(NowPlayingTimelineProvider::Clock clock,
                                                                                                 const std::string& appGroup) {
    return std::make_shared<const NowPlayingTimelineProvider>(std::move(clock), appGroup);
}

}  // namespace

StaticConfiguration TNNowPlayingWidget::body(NowPlayingTimelineProvider::Clock clock, const std::string& appGroup) const {
    // The drawing function is kept in the configuration, which outlives this call, so it captures
    // `appGroup` by value; a reference could dangle by the time an entry is drawn. Provider and
    // view get the same group, so the cover is looked up where the configuration was read.
    StaticConfiguration configuration(kind, provider(std::move(clock), appGroup),
                                      StaticConfiguration::Content<NowPlayingTimelineEntry>(
                                          [appGroup](const NowPlayingTimelineEntry& entry, const WidgetEnvironment& environment) {
                                              return nowPlayingWidgetView(entry, environment, appGroup);
                                          }));
    configuration.configurationDisplayName("Now Playing")
        .description("See and control what's playing in Tonaric.")
        .supportedFamilies({WidgetFamily::SystemMedium});
    return configuration;
}

StaticConfiguration TNMoreLikeThisWidget::body(NowPlayingTimelineProvider::Clock clock, const std::string& appGroup) const {
    StaticConfiguration configuration(kind, provider(std::move(clock), appGroup),
                                      StaticConfiguration::Content<NowPlayingTimelineEntry>(
                                          [appGroup](const NowPlayingTimelineEntry& entry, const WidgetEnvironment& environment) {
                                              return moreLikeThisWidgetView(entry, environment, appGroup);
                                          }));
    // The chain's result is dropped and the named object returned, so these setters have to change
    // it in place.
    configuration.configurationDisplayName("More Like This")
        .description("Play artist radio, top tracks or all tracks from the current artist.")
        .supportedFamilies({WidgetFamily::SystemMedium});
    return configuration;
}

StaticConfiguration TNPlaySomethingForMeWidget::body(NowPlayingTimelineProvider::Clock clock, const std::string& appGroup) const {
    // This view reads neither the entry nor the app group, so the plain function serves without a
    // capturing lambda.
    StaticConfiguration configuration(kind, provider(std::move(clock), appGroup),
                                      StaticConfiguration::Content<NowPlayingTimelineEntry>(&playSomethingForMeWidgetView));
    configuration.configurationDisplayName("Play Something For Me")
        .description("Launchpad for playing something when you're in a hurry.")
        .supportedFamilies({WidgetFamily::SystemMedium});
    return configuration;
}

std::vector<StaticConfiguration> TNTonaricWidgets::body(NowPlayingTimelineProvider::Clock clock, const std::string& appGroup) {
    // `clock` is copied into each call, not moved, since all three widgets need it.
    return {TNNowPlayingWidget().body(clock, appGroup), TNMoreLikeThisWidget().body(clock, appGroup),
            TNPlaySomethingForMeWidget().body(clock, appGroup)};
}

}  // namespace tonaric::widgets
