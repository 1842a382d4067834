// The now-playing timeline: read afresh from the app's file for every answer, progress
// entries every 10 s worked out from the expected end, the stopped entry 30 s after the end,
// and a reload asked for 15 s on.
#include "WidgetsExtension/NowPlayingTimelineProvider.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "WidgetFiles.h"
#include "WidgetsExtension/TimelineJson.h"
#include "platform/foundation/Json.h"

namespace {

using namespace tonaric::widgets;
using namespace widgettest;
using platform::Date;

const Date kNow(1767268800);  // 2026-01-01 12:00:00 UTC

NowPlayingTimeline timelineAt(Date now) {
    std::optional<NowPlayingTimeline> answer;
    NowPlayingTimelineProvider([now] { return now; }).getTimeline({}, [&](NowPlayingTimeline t) { answer = std::move(t); });
    EXPECT_TRUE(answer) << "the provider did not answer before it returned";
    return answer.value_or(NowPlayingTimeline{});
}

// One line per entry: "+10 playing 0.6", seconds from `now`, "-" for an absent configuration.
std::string summary(const NowPlayingTimeline& timeline, Date now) {
    std::string out;
    char line[96];
    for (const auto& entry : timeline.entries) {
        const double at = entry.date.timeIntervalSince(now);
        if (!entry.widgetConfig)
            std::snprintf(line, sizeof line, "%+g -\n", at);
        else
            std::snprintf(line, sizeof line, "%+g %s %g\n", at, entry.widgetConfig->isPlaying() ? "playing" : "stopped",
                          entry.widgetConfig->progress());
        out += line;
    }
    return out;
}

TEST(NowPlayingTimeline, APlayingTrackMovesEveryTenSecondsAndStopsThirtySecondsAfterItsEnd) {
    saveConfiguration(playingConfiguration(200, 0.5, kNow.addingSeconds(100)));
    const auto timeline = timelineAt(kNow);
    EXPECT_EQ(summary(timeline, kNow),
              "+0 playing 0.5\n"  // the entry as read comes first
              "+0 playing 0.55\n+10 playing 0.6\n+20 playing 0.65\n+30 playing 0.7\n+40 playing 0.75\n"
              "+50 playing 0.8\n+60 playing 0.85\n+70 playing 0.9\n+80 playing 0.95\n"
              "+130 stopped 1\n");
    EXPECT_EQ(timeline.reloadDate(), kNow.addingSeconds(15));
    // The copies keep everything else of the configuration.
    EXPECT_EQ(timeline.entries.back().widgetConfig->title(), "Dawn");
    EXPECT_EQ(timeline.entries[3].widgetConfig->backgroundColor(), platform::graphics::Color::rgb255(255, 128, 0));
}

TEST(NowPlayingTimeline, ThePositionComesFromTheExpectedEndNotFromTheProgressWritten) {
    const struct {
        const char* what;
        double duration, progress, endIn;  // end: seconds from now
        bool playing;
        const char* expected;
    } cases[] = {
        // Read again 40 s after the app wrote 0.5: the bar goes on from where the track is.
        {"40 s later", 200, 0.5, 60, true,
         "+0 playing 0.7\n+0 playing 0.75\n+10 playing 0.8\n+20 playing 0.85\n+30 playing 0.9\n+40 playing 0.95\n+90 stopped 1\n"},
        {"5 s left", 200, 0.975, 5, true, "+0 playing 0.975\n+35 stopped 1\n"},
        // The end came 10 s ago: the bar is full until the stopped entry takes over.
        {"just past the end", 200, 0.9, -10, true, "+0 playing 1\n+20 stopped 1\n"},
        // The app stopped writing ten minutes ago while the file still says playing.
        {"an end ten minutes past", 3600, 0.1, -600, true, "-570 stopped 1\n"},
        {"an end beyond the duration", 100, 0.3, 500, true,
         "+0 playing 0\n+0 playing 0.1\n+10 playing 0.2\n+20 playing 0.3\n+30 playing 0.4\n+40 playing 0.5\n+50 playing 0.6\n"
         "+60 playing 0.7\n+70 playing 0.8\n+80 playing 0.9\n+530 stopped 1\n"},
        {"no duration", 0, 0, 50, true, "+0 playing 0\n+80 stopped 1\n"},
        // Not playing but with a real end: as read, then the stopped entry.
        {"stopped with an end", 200, 0.4, 120, false, "+0 stopped 0.4\n+150 stopped 1\n"},
        {"stopped with a past end", 200, 0.4, -600, false, "-570 stopped 1\n+0 stopped 0.4\n"},
    };
    for (const auto& c : cases) {
        auto config = playingConfiguration(c.duration, c.progress, kNow.addingSeconds(c.endIn));
        config.setIsPlaying(c.playing);
        saveConfiguration(config);
        EXPECT_EQ(summary(timelineAt(kNow), kNow), c.expected) << c.what;
    }
}

TEST(NowPlayingTimeline, PausedRadioAndMissingFilesGiveOneEntryDatedNow) {
    auto paused = playingConfiguration(200, 0.3, Date::distantFuture());
    paused.setIsPlaying(false);
    saveConfiguration(paused);
    EXPECT_EQ(summary(timelineAt(kNow), kNow), "+0 stopped 0.3\n");

    auto noEnd = playingConfiguration(200, 0.3, Date());
    noEnd.setExpectedEndOfPlayback(std::nullopt);
    saveConfiguration(noEnd);
    EXPECT_EQ(summary(timelineAt(kNow), kNow), "+0 playing 0.3\n");

    std::filesystem::remove(*tonaric::TNWidgetCoordinator().urlForConfigurationNamed(tonaric::kNowPlayingWidgetKind));
    const auto timeline = timelineAt(kNow);
    EXPECT_EQ(summary(timeline, kNow), "+0 -\n");
    EXPECT_EQ(timeline.reloadDate(), kNow.addingSeconds(15));
    const NowPlayingTimelineProvider provider([] { return kNow; });
    std::optional<NowPlayingTimelineEntry> snapshot;
    provider.getSnapshot({}, [&](NowPlayingTimelineEntry e) { snapshot = std::move(e); });
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->date, kNow);
    EXPECT_FALSE(snapshot->widgetConfig);
    // The placeholder is an empty configuration, which the views draw as their empty look.
    const auto placeholder = provider.placeholder({});
    ASSERT_TRUE(placeholder.widgetConfig);
    EXPECT_FALSE(placeholder.widgetConfig->title());
    EXPECT_FALSE(placeholder.widgetConfig->isPlaying());
    EXPECT_FALSE(placeholder.widgetConfig->expectedEndOfPlayback());
}

TEST(NowPlayingTimeline, EveryAnswerReadsTheFileAfresh) {
    const NowPlayingTimelineProvider provider([] { return kNow; });
    auto config = playingConfiguration(200, 0.5, Date::distantFuture());
    saveConfiguration(config);
    std::optional<NowPlayingTimelineEntry> first, second;
    provider.getSnapshot({}, [&](NowPlayingTimelineEntry e) { first = std::move(e); });
    config.setTitle("Morning");
    saveConfiguration(config);
    provider.getSnapshot({}, [&](NowPlayingTimelineEntry e) { second = std::move(e); });
    EXPECT_EQ(first->widgetConfig->title(), "Dawn");
    EXPECT_EQ(second->widgetConfig->title(), "Morning");
}

TEST(NowPlayingTimeline, CopiesPassTheSameConversionsAsAFileRead) {
    // A colour the file cannot hold in a form the widget reads becomes dark grey when read,
    // and a record without a colour gets the same dark grey when copied.
    auto dictionary = playingConfiguration(200, 0.5, kNow.addingSeconds(100)).asDictionary();
    dictionary.set("backgroundColor", "#ff8000");
    saveConfigurationDictionary(dictionary);
    const auto timeline = timelineAt(kNow);
    const std::string darkGrey = platform::graphics::Color::darkGrayColor().toCss();
    for (const auto& entry : timeline.entries) EXPECT_EQ(entry.widgetConfig->backgroundColor()->toCss(), darkGrey);
    TNWidgetConfiguration bare;
    EXPECT_EQ(copiedConfiguration(bare)->backgroundColor()->toCss(), darkGrey);
}

TEST(NowPlayingTimeline, AFileClaimingAnEndlessTrackCannotMakeAnEndlessTimeline) {
    saveConfiguration(playingConfiguration(1e12, 0, kNow.addingSeconds(1e8)));
    const auto timeline = timelineAt(kNow);
    EXPECT_EQ(timeline.entries.size(), kMaximumProgressEntries + 2);
}

TEST(NowPlayingTimeline, TheJsonOfATimelineNamesDatesAndConfigurations) {
    saveConfiguration(playingConfiguration(200, 0.975, kNow.addingSeconds(5)));
    const platform::Value json = timelineValue(timelineAt(kNow));
    ASSERT_EQ(json["entries"].size(), 2u);
    EXPECT_EQ(platform::toJson(json["entries"][0]["date"]), "\"2026-01-01T12:00:00.000Z\"");
    EXPECT_EQ(json["entries"][1]["configuration"]["isPlaying"], platform::Value(false));
    EXPECT_EQ(json["entries"][1]["configuration"]["title"], platform::Value("Dawn"));
    EXPECT_EQ(platform::toJson(json["reloadPolicy"]), "{\"after\":\"2026-01-01T12:00:15.000Z\"}");
    EXPECT_TRUE(entryValue({kNow, nullptr})["configuration"].isNull());
}

}  // namespace
