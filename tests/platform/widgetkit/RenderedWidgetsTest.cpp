// The list of drawn widgets the host leaves for a page and for taps: written and read back,
// read with suspicion, and asked for the link under a point or at an index.
#include "platform/widgetkit/RenderedWidgets.h"

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "support/lib/TestFolder.h"

namespace {

using namespace platform::widgetkit;
using platform::graphics::Point;

// Both links sit on one row, y 107 to 139, spanning x 148.5 to 180.5 and 196.5 to 228.5, with a 16
// point gap between them. The taps and link indexes in the first test depend on these numbers and
// on this order. The second widget has no links, so an empty link list has to survive the round
// trip too.
RenderedWidgets twoWidgets() {
    RenderedWidgets rendered;
    rendered.generation = 7;
    rendered.widgets.push_back({"org.tonaric.widget.nowplaying", "Now Playing", {329, 155},
                                {{{148.5, 107, 32, 32}, "tonaricapp://prev?sender=widget", "Previous track"},
                                 {{196.5, 107, 32, 32}, "tonaricapp://toggleplaying?sender=widget", "Pause"}}});
    rendered.widgets.push_back({"org.tonaric.widget.playsomethingforme", "Play Something For Me", {329, 155}, {}});
    return rendered;
}

TEST(RenderedWidgets, WhatIsWrittenReadsBackAndPointsFindTheirLinks) {
    const auto folder = testsupport::freshTestFolder();
    ASSERT_TRUE(twoWidgets().write(folder));
    auto read = RenderedWidgets::read(folder);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->generation, 7u);
    ASSERT_EQ(read->widgets.size(), 2u);
    EXPECT_EQ(read->widgets[0].displayName, "Now Playing");
    const struct {
        Point point;
        const char* url;  // nullptr: no link there
    } taps[] = {
        {{150, 110}, "tonaricapp://prev?sender=widget"},
        {{228, 138.9}, "tonaricapp://toggleplaying?sender=widget"},
        {{180.5, 110}, nullptr},  // the far edge belongs to nothing (half-open)
        {{10, 10}, nullptr},
    };
    // The second tap is just inside the Pause link, since 228 is below 196.5 + 32 and 138.9 is
    // below 107 + 32. The third is exactly at 148.5 + 32, so treating the far edge as inside would
    // find the first link.
    for (const auto& tap : taps) {
        auto link = read->linkAt("org.tonaric.widget.nowplaying", tap.point);
        if (tap.url) {
            ASSERT_TRUE(link) << tap.point.x << "," << tap.point.y;
            EXPECT_EQ(link->url, tap.url);
        } else {
            EXPECT_FALSE(link) << tap.point.x << "," << tap.point.y;
        }
    }
    // The braced std::size_t picks the lookup by index rather than by point. Indexes count from
    // zero in the order the links were written.
    EXPECT_EQ(read->linkAt("org.tonaric.widget.nowplaying", std::size_t{1})->label, "Pause");
    EXPECT_FALSE(read->linkAt("org.tonaric.widget.nowplaying", std::size_t{2}));
    EXPECT_FALSE(read->linkAt("org.tonaric.widget.morelikethis", std::size_t{0}));
}

TEST(RenderedWidgets, EntriesOfTheWrongShapeAreLeftOutAndAMissingListIsSaid) {
    const auto folder = testsupport::freshTestFolder();
    std::string problem;
    // The fresh folder holds no list yet, so the read has to fail and give its reason through the
    // second argument.
    EXPECT_FALSE(RenderedWidgets::read(folder, &problem));
    EXPECT_NE(problem.find("no widgets have been drawn"), std::string::npos) << problem;

    // The first three widgets each break one rule: a kind that is a path, a width that is text, a
    // kind that is a number. The fourth is kept, but loses the link whose x is text and the one
    // without a url, so a bad link costs only itself.
    const auto hostile = platform::parseJson(R"({"generation": -3, "widgets": [
        {"kind": "../../etc/passwd", "width": 1, "height": 1},
        {"kind": "ok", "width": "wide", "height": 1},
        {"kind": 5, "width": 1, "height": 1},
        {"kind": "org.tonaric.widget.nowplaying", "width": 329, "height": 155, "links": [
            {"x": 1, "y": 1, "width": 10, "height": 10, "url": "tonaricapp://next?sender=widget"},
            {"x": "1", "y": 1, "width": 10, "height": 10, "url": "tonaricapp://prev"},
            {"x": 1, "y": 1, "width": 10, "height": 10}]}]})");
    const RenderedWidgets read = RenderedWidgets::fromValue(hostile);
    // A negative generation becomes 0 instead of wrapping round to a huge unsigned number.
    EXPECT_EQ(read.generation, 0u);
    ASSERT_EQ(read.widgets.size(), 1u);
    EXPECT_EQ(read.widgets[0].kind, "org.tonaric.widget.nowplaying");
    ASSERT_EQ(read.widgets[0].links.size(), 1u);
    EXPECT_EQ(read.widgets[0].links[0].url, "tonaricapp://next?sender=widget");

    // Text that isn't JSON fails the whole read, unlike a single bad entry, which is skipped.
    ASSERT_TRUE(platform::files::writeFileAtomically(folder / kRenderedLinksFileName, "not json"));
    EXPECT_FALSE(RenderedWidgets::read(folder, &problem));
    EXPECT_NE(problem.find("is not a list of drawn widgets"), std::string::npos) << problem;
}

TEST(RenderedWidgets, AKindNamesAFileOnlyWhenItStaysInTheFolder) {
    for (const char* kind : {"", ".", "..", "a/b", "a\\b", "line\nbreak"}) EXPECT_FALSE(isSafeWidgetKind(kind)) << kind;
    // Two leading dots are fine as long as they aren't the whole name.
    for (const char* kind : {"org.tonaric.widget.nowplaying", "..x", "nowplaying"}) EXPECT_TRUE(isSafeWidgetKind(kind)) << kind;
    EXPECT_FALSE(isSafeWidgetKind(std::string(201, 'a')));
}

TEST(RenderedWidgets, TheHostsFolderIsInTheRuntimeFolder) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(defaultWidgetHostFolder(), "/run/user/1234/tonaric/widgets");
    ::unsetenv("XDG_RUNTIME_DIR");
    // With the variable gone the same call gives a different folder, so the environment has to be
    // looked up on every call and not remembered from the first.
    EXPECT_EQ(defaultWidgetHostFolder().filename(), "widgets");
    EXPECT_EQ(defaultWidgetHostFolder().parent_path().filename(), "run");
}

}  // namespace
