// The widget host: it places its widgets, draws each one's current entry with its links, and
// draws again at entry dates, at reload dates (virtual clock) and when the app stamps a reload.
#include "platform/widgetkit/WidgetHost.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/widgetkit/RenderedWidgets.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "support/lib/TestFolder.h"

namespace {

using namespace platform::widgetkit;
using platform::Date;
namespace fs = std::filesystem;

struct LabelEntry {
    Date date;
    std::string label;
};

// Entries at the offsets it is given from the moment it is asked, reloading after 15 s.
class ScriptedProvider final : public TimelineProvider<LabelEntry> {
public:
    // Pairs of offset in seconds and label. The script is read at each request, so a test that
    // changes it sees the effect at the next reload and not before.
    std::vector<std::pair<double, std::string>> script{{0, "first"}};
    // Counts the requests, including those left unanswered; mutable because getTimeline is const.
    mutable int timelines = 0;
    // When false, getTimeline returns without calling its completion.
    bool answers = true;

    LabelEntry placeholder(const TimelineProviderContext&) const override { return {Date::now(), "placeholder"}; }
    void getSnapshot(const TimelineProviderContext&, const std::function<void(LabelEntry)>& completion) const override {
        completion({Date::now(), "snapshot"});
    }
    void getTimeline(const TimelineProviderContext&, const std::function<void(Timeline<LabelEntry>)>& completion) const override {
        ++timelines;
        if (!answers) return;
        // One reading of the clock serves the entries and the reload date, which keeps their
        // distances exact. Asked at T with offsets 0, 10 and 40, it gives entries at T, T+10 and
        // T+40 and a reload at T+15.
        const Date now = Date::now();
        Timeline<LabelEntry> timeline;
        for (const auto& [offset, label] : script) timeline.entries.push_back({now.addingSeconds(offset), label});
        timeline.policy = TimelineReloadPolicy::after(now.addingSeconds(15));
        completion(std::move(timeline));
    }
};

DisplayList labelView(const LabelEntry& entry, const WidgetEnvironment& environment) {
    DisplayList list(environment.size, environment.cornerRadius);
    TextItem text;
    text.font = fontForRole(FontRole::Body);
    text.lines.push_back({entry.label, 10, 30, 50});
    list.add(text);
    // The link's area contains the point (20, 20), which the first case looks up, and its label
    // carries the entry's label so that the test can tell whose link it found.
    list.add(LinkItem{{10, 10, 40, 40}, "tonaricapp://next?sender=widget", "Next " + entry.label});
    return list;
}

class WidgetHostTest : public ::testing::Test {
protected:
    // Declared first, so the virtual clock is in force before the other members are made and is
    // the last of them to go.
    platform::ScopedVirtualClock clock;
    fs::path folder = testsupport::freshTestFolder();
    fs::path out = folder / "widgets";
    fs::path center = folder / "widgetcenter";
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    std::vector<std::string> said;

    // Starts a host with one widget. The provider stays shared with the fixture, so a case can
    // change its script while the host runs. The log callback captures the fixture, so the host
    // must not outlive it; the cases keep it in a local variable.
    std::unique_ptr<WidgetHost> startHost() {
        std::vector<StaticConfiguration> widgets;
        widgets.emplace_back("org.example.widget.label", std::shared_ptr<const TimelineProvider<LabelEntry>>(provider),
                             StaticConfiguration::Content<LabelEntry>(&labelView));
        widgets.back().configurationDisplayName("Label");
        WidgetHostOptions options;
        options.outputFolder = out;
        options.widgetCenterFolder = center;
        options.log = [this](const std::string& line) { said.push_back(line); };
        auto host = std::make_unique<WidgetHost>(std::move(widgets), options);
        std::string problem;
        EXPECT_TRUE(host->start(&problem)) << problem;
        return host;
    }
    // A drawing that does not exist reads as empty text, so shows() answers false instead of
    // failing.
    std::string drawing() { return platform::files::readFile(out / "org.example.widget.label.svg").value_or(""); }
    // The leading bracket demands that the text element begins with the label: an element holding
    // "Next first" does not match "first".
    bool shows(const std::string& label) { return drawing().find(">" + label + "</text>") != std::string::npos; }
};

TEST_F(WidgetHostTest, StartingPlacesTheWidgetsAndDrawsThemWithTheirLinks) {
    auto host = startHost();
    const platform::Value placed = platform::readPropertyListFile(center / kPlacedWidgetsFileName);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]["kind"].string(), "org.example.widget.label");
    // The configuration names no family, so this one is the host's own choice.
    EXPECT_EQ(placed[0]["family"].string(), "systemMedium");
    EXPECT_TRUE(shows("first")) << drawing();
    // The folder must be open to its owner and to nobody else.
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_all);
    auto rendered = RenderedWidgets::read(out);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->generation, 1u);
    ASSERT_EQ(rendered->widgets.size(), 1u);
    EXPECT_EQ(rendered->widgets[0].displayName, "Label");
    EXPECT_EQ(rendered->widgets[0].size.width, 329);
    auto link = rendered->linkAt("org.example.widget.label", platform::graphics::Point{20, 20});
    ASSERT_TRUE(link);
    EXPECT_EQ(link->label, "Next first");
}

TEST_F(WidgetHostTest, EachEntryIsDrawnAtItsDateAndANewTimelineIsAskedForAtTheReloadDate) {
    provider->script = {{0, "first"}, {10, "second"}, {40, "too late"}};
    auto host = startHost();
    const Date started = Date::now();
    // The earlier of the next entry (10 s) and the reload (15 s) decides the wake.
    EXPECT_EQ(host->nextWake(), started.addingSeconds(10));
    // Stops just short of the entry's date; the next 0.1 s lands exactly on it.
    clock.advance(platform::seconds(9.9));
    EXPECT_TRUE(shows("first"));
    clock.advance(platform::seconds(0.1));
    EXPECT_TRUE(shows("second")) << drawing();
    EXPECT_EQ(host->generation(), 2u);
    EXPECT_EQ(provider->timelines, 1);
    // The reload at 15 s replaces the timeline before its entry at 40 s is due.
    provider->script = {{0, "reloaded"}};
    // 10 s plus 5 s reaches the reload date of the first timeline.
    clock.advance(platform::seconds(5));
    EXPECT_EQ(provider->timelines, 2);
    EXPECT_TRUE(shows("reloaded"));
    // The second timeline was asked for at 15 s, and its own reload lies 15 s later.
    EXPECT_EQ(host->nextWake(), started.addingSeconds(30));
    // Goes on to 45 s, past the 40 s at which the dropped entry was due. Reloads on the way give
    // the same drawing, so the generation stays at 3: first, second, reloaded.
    clock.advance(platform::seconds(30));
    EXPECT_FALSE(shows("too late"));
    // A drawing that did not change is not written again.
    EXPECT_EQ(host->generation(), 3u);
}

TEST_F(WidgetHostTest, AReloadStampedByTheAppDrawsAfreshAtOnce) {
    auto host = startHost();
    provider->script = {{0, "after the stamp"}};
    // Plays the app's side: it shares nothing with the host but the folder.
    WidgetCenter app(center);
    ASSERT_TRUE(app.reloadAllTimelines());
    // The stamp arrives through the file system, not the clock.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return shows("after the stamp"); }, std::chrono::seconds(30))) << drawing();
    // One request at the start and one for the stamp; the virtual clock has not moved, so no
    // reload date can account for the second.
    EXPECT_EQ(provider->timelines, 2);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("the app asked for a reload (stamp 1)"), std::string::npos) << said.back();
}

TEST_F(WidgetHostTest, AProviderThatNeverAnswersLeavesItsPlaceholderDrawnAndSaysSo) {
    provider->answers = false;
    auto host = startHost();
    EXPECT_TRUE(shows("placeholder")) << drawing();
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.front().find("gave no timeline entry"), std::string::npos);
    // Without a timeline there is neither an entry date nor a reload date to wake for.
    EXPECT_FALSE(host->nextWake());
}

}  // namespace
