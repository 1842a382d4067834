// `tonaric ui present SCENE` shows a registered scene full screen through the control socket;
// the now-playing screen it shows takes the layout of the screen the program was given
// (`--screen`, `--idiom`) and of a turn (`rotate`), as its tree reports.
#include "ProgramHarness.h"
#include "platform/foundation/Json.h"

namespace programtest {
namespace {

// Each case starts the program with its own screen arguments, drives it through separate control
// commands and compares the layout numbers found in the JSON view tree. The order matters: wait
// for the control socket line, present the scene, read the upright layout, rotate, read again,
// then quit. The helpers turn the tree into one layout value and its entries into optionals, so a
// missing number can be an expected result too.
class ProgramPlayerScreenTest : public ProgramFixture {
protected:
    // The layout the now-playing screen reports in the tree.
    platform::Value playerLayout() {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        const auto [rc, out] = run({"ui", "tree"});
        EXPECT_EQ(rc, 0) << out;
        platform::Value found;
        // A std::function, so that the lambda can call itself by name. With several matches the
        // last one visited wins; with none, found stays default-constructed, and the caller's
        // isDictionary() check catches that.
        std::function<void(const platform::Value&)> walk = [&](const platform::Value& v) {
            if (v["class"].string() == "NowPlayingView") found = v["layout"];
            const platform::Value subviews = v["subviews"];
            for (const auto& s : subviews.arrayItems()) walk(s);
        };
        const platform::Value tree = platform::parseJson(out);
        const platform::Value windows = tree["windows"];
        for (const auto& w : windows.arrayItems()) walk(w);
        return found;
    }
    static std::optional<double> number(const platform::Value& layout, const char* key) {
        return layout[key].getDouble();
    }
};

TEST_F(ProgramPlayerScreenTest, APresentedSceneShowsAndTheNowPlayingScreenFitsEachScreenAndTurn) {
    // An empty optional means different things by field: width skips the check, sidewaysBottom
    // falls back to bottom, and the others expect the key to give no number.
    struct Case {
        std::vector<std::string> args;
        double buttonSize, buttonWidth, rowHeight;
        std::optional<double> width, bottom;
        // sideways
        double sidewaysButtonSize;
        std::optional<double> sidewaysCover, sidewaysLeading, sidewaysBottom;
    } cases[] = {
        {{"--screen", "320x568@2"}, 32, 36, 66, {}, {}, 32, 18, {}, {}},
        {{"--screen", "390x844@3"}, 44, 42, 74, {}, -16, 32, {}, -44, 0},
        {{"--idiom", "pad"}, 44, 42, 66, -0.23 * 1366, {}, 32, {}, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output", "none"});
        Child app = start(args);
        ASSERT_TRUE(app.waitForLine("running; control socket"));
        const std::string what = c.args[1];

        const auto unknown = run({"ui", "present", "noSuchScene"});
        EXPECT_EQ(unknown.first, 1);
        EXPECT_EQ(unknown.second, "error: the storyboard \"Main\" has no scene \"noSuchScene\"\n") << what;
        EXPECT_EQ(run({"ui", "present", "playerVC"}).second, "ok\n") << what;
        EXPECT_EQ(run({"ui", "present", "playerVC"}).second, "ok\n") << what << ": already in front";

        auto layout = playerLayout();
        ASSERT_TRUE(layout.isDictionary()) << what << ": the screen is in the tree";
        EXPECT_EQ(number(layout, "controlButtonSize"), c.buttonSize) << what;
        EXPECT_EQ(number(layout, "controlButtonWidth"), c.buttonWidth) << what;
        EXPECT_EQ(number(layout, "playerControlsRowHeight"), c.rowHeight) << what;
        EXPECT_EQ(number(layout, "playerContentStackBottom"), c.bottom) << what;
        // The pad width is a product, -0.23 * 1366 = -314.18, so it is compared with a tolerance.
        // A missing number becomes 0 and fails.
        if (c.width) {
            EXPECT_NEAR(number(layout, "playerContentStackWidth").value_or(0), *c.width, 1e-6) << what;
        }

        EXPECT_EQ(run({"rotate"}).second, "ok\n");
        // Reads the tree repeatedly until the sideways button size shows, such as 32 after 44 for
        // 390x844@3.
        layout = readUntil<platform::Value>([this] { return playerLayout(); },
                                            [&](const platform::Value& l) {
                                                return number(l, "controlButtonSize") == c.sidewaysButtonSize;
                                            });
        EXPECT_EQ(number(layout, "controlButtonSize"), c.sidewaysButtonSize) << what << " sideways";
        EXPECT_EQ(number(layout, "coverImageLandscapeTop"), c.sidewaysCover) << what << " sideways";
        EXPECT_EQ(number(layout, "playerContentStackLeading"), c.sidewaysLeading) << what << " sideways";
        // has_value() lets an expected 0 count: 390x844@3 goes from -16 to 0.
        EXPECT_EQ(number(layout, "playerContentStackBottom"), c.sidewaysBottom.has_value() ? c.sidewaysBottom : c.bottom)
            << what << " sideways";

        EXPECT_EQ(run({"quit"}).second, "ok\n");
        // Waiting for the exit keeps one case's program from overlapping the next.
        EXPECT_EQ(app.wait(), 0);
    }
}

}  // namespace
}  // namespace programtest
