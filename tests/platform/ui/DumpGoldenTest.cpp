// The tree dump of a small scene against a checked-in copy: the dump is what the browser
// renderer draws from, so a change to its shape shows here first. After a deliberate change,
// run this test with TONARIC_UPDATE_GOLDEN=1 to rewrite the copy, and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/foundation/Json.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TreeDump.h"

using namespace platform::ui;

namespace {

// Ids and image references are unique in the process, so they depend on what ran before:
// renumber them in order of appearance.
bool isProcessUniqueId(const std::string& s) {
    std::size_t digits = s.rfind("img-", 0) == 0 ? 4 : s.rfind('v', 0) == 0 ? 1 : 0;
    return digits > 0 && s.size() > digits &&
           s.find_first_not_of("0123456789", digits) == std::string::npos;
}

platform::Value renumberDumpIds(const platform::Value& v, std::map<std::string, std::string>& seen) {
    if (const auto* s = v.getString(); s && isProcessUniqueId(*s)) {
        auto it = seen.find(*s);
        if (it == seen.end()) {
            std::string prefix = s->front() == 'v' ? "v" : "img-";
            std::size_t n = 1;
            for (auto& [k, renamed] : seen)
                if (renamed.rfind(prefix, 0) == 0) ++n;
            it = seen.emplace(*s, prefix + std::to_string(n)).first;
        }
        return platform::Value(it->second);
    }
    if (const auto* a = v.getArray()) {
        platform::Array out;
        for (auto& item : *a) out.push_back(renumberDumpIds(item, seen));
        return platform::Value(std::move(out));
    }
    if (const auto* d = v.getDictionary()) {
        platform::Dictionary out;
        for (auto& [k, item] : *d) out.set(k, renumberDumpIds(item, seen));
        return platform::Value(std::move(out));
    }
    return v;
}

}  // namespace

TEST(TreeDumpTest, TheDumpOfAFixtureSceneMatchesTheCheckedInCopy) {
    // The status bar shows the virtual clock's time in the local zone: read it in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    auto previous = platform::graphics::TextMeasurer::setShared(std::make_shared<platform::graphics::FixedMetricTextMeasurer>());

    auto albums = std::make_shared<ViewController>();
    albums->setTitle("Albums");
    albums->navigationItem()->setRightBarButtonItem(BarButtonItem::system(SystemBarItem::Search));
    auto home = std::make_shared<ViewController>();
    home->setTitle("Home");
    auto nav = std::make_shared<NavigationController>(albums);
    nav->setTitle("Music");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, home});
    KitHarness kit(tabs);

    auto content = albums->view();
    auto title = std::make_shared<Label>(Rect(16, 104, 200, 0));
    title->setText("First Light");
    title->setFont(Font::boldSystemFont(20));
    title->sizeToFit();
    content->addSubview(title);
    auto cover = std::make_shared<ImageView>(Image::filled(Color::rgb255(40, 60, 90), {64, 64}, 3));
    cover->setFrame({16, 140, 64, 64});
    cover->layer().cornerRadius = 4;
    content->addSubview(cover);
    auto play = Button::make(ButtonType::System);
    play->setTitle("Play");
    play->setAccessibilityIdentifier("play");
    play->setFrame({96, 150, 80, 44});
    play->setEnabled(false);
    content->addSubview(play);

    auto dump = kit.driver().dump();
    std::map<std::string, std::string> seen;
    std::string json = platform::toJson(renumberDumpIds(dump, seen), platform::JsonWriteOptions{true}) + "\n";
    platform::graphics::TextMeasurer::setShared(previous);

    std::string path = std::string(std::getenv("TONARIC_SOURCE_DIR")) + "/tests/fixtures/ui/fixture-scene.json";
    if (std::getenv("TONARIC_UPDATE_GOLDEN")) {
        std::ofstream(path) << json;
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << "missing " << path << " (run with TONARIC_UPDATE_GOLDEN=1 to make it)";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(json, expected.str());
}

// The compact dump is written as the views are walked: it must be the very text of the dump's
// value, whatever the views hold (text to escape, hidden views with subviews, an image, the
// keyboard and the status bar).
TEST(TreeDumpTest, TheCompactDumpIsTheTextOfTheDumpsValue) {
    auto controller = std::make_shared<ViewController>();
    KitHarness kit(controller);
    auto content = controller->view();
    auto quoted = std::make_shared<Label>(Rect(10, 80, 300, 60));
    quoted->setNumberOfLines(0);
    quoted->setText("\"Quotes\", a back\\slash, a tab\tand été — wrapped onto a second line at this width");
    content->addSubview(quoted);
    auto hidden = std::make_shared<View>(Rect(0, 150, 100, 40));
    hidden->addSubview(std::make_shared<Label>(Rect(0, 0, 100, 20)));
    hidden->setHidden(true);
    content->addSubview(hidden);
    auto nested = std::make_shared<View>(Rect(0, 200, 200, 100));
    auto inner = std::make_shared<View>(Rect(10, 10, 50, 50));
    inner->addSubview(std::make_shared<ImageView>(Image::filled(Color::rgb255(1, 2, 3), {8, 8}, 2)));
    nested->addSubview(inner);
    nested->addSubview(Button::make(ButtonType::System));
    content->addSubview(nested);
    auto field = std::make_shared<TextField>();
    field->setFrame({20, 320, 300, 36});
    content->addSubview(field);

    for (bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard ? "with the keyboard" : "without the keyboard");
        if (keyboard) { ASSERT_TRUE(field->becomeFirstResponder()); }
        const std::string streamed = TreeDump::screenJson(false);
        EXPECT_EQ(streamed, platform::toJson(TreeDump::screen()));
        EXPECT_EQ(streamed.find("\"id\":\"keyboard\"") != std::string::npos, keyboard);
    }
    field->resignFirstResponder();
}
