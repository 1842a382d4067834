// Which entry of a timeline shows when, and when the host asks for the next timeline.
#include "platform/widgetkit/Timeline.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::widgetkit;
using platform::Date;

struct DatedEntry {
    Date date;
};

TEST(Timeline, TheEntryShownIsTheLastWhoseDateHasComeAndTheNextDateIsTheFirstStillToCome) {
    const std::vector<DatedEntry> entries{{Date(100)}, {Date(100)}, {Date(110)}, {Date(150)}};
    const struct {
        double now;
        std::optional<std::size_t> shown;
        std::optional<double> next;
    } cases[] = {
        {90, 0, 100},    // before the first: the first shows
        {100, 1, 110},   // two of one date: the later one
        {109.9, 1, 110},
        {110, 2, 150},
        {400, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entryShownAt(entries, Date(c.now)), c.shown) << c.now;
        auto next = nextEntryDateAfter(entries, Date(c.now));
        EXPECT_EQ(next.has_value(), c.next.has_value()) << c.now;
        if (next && c.next) {
            EXPECT_EQ(next->secondsSince1970, *c.next) << c.now;
        }
    }
    EXPECT_FALSE(entryShownAt(std::vector<DatedEntry>{}, Date(0)));
}

TEST(Timeline, EachPolicyNamesItsReloadDate) {
    Timeline<DatedEntry> timeline{{{Date(100)}, {Date(200)}}, TimelineReloadPolicy::after(Date(115))};
    EXPECT_EQ(timeline.reloadDate(), Date(115));
    timeline.policy = TimelineReloadPolicy::atEnd();
    EXPECT_EQ(timeline.reloadDate(), Date(200));
    timeline.policy = TimelineReloadPolicy::never();
    EXPECT_FALSE(timeline.reloadDate());
}

}  // namespace
