// The home screen beside the phone, as the player serves it to the page: the host's drawings
// of the app's own widgets, and taps that open only the app's own links, read from the host's
// list rather than from the page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "HomeScreenPanel.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/widgetkit/RenderedWidgets.h"
#include "support/lib/TestFolder.h"

namespace {

using platform::ui::web::HttpRequest;
using platform::ui::web::HttpResponse;
using tonaric::program::HomeScreenPanel;

class HomeScreenPanelTest : public ::testing::Test {
protected:
    std::filesystem::path folder = testsupport::freshTestFolder();
    std::vector<std::string> opened;
    HomeScreenPanel panel{folder, [this](const std::string& url, std::function<void(std::string)> reply) {
                              opened.push_back(url);
                              reply(url.find("next") != std::string::npos ? "ok" : "error: the player is not ready for links yet");
                          }};

    void SetUp() override {
        ASSERT_TRUE(platform::files::writeFileAtomically(folder / "links.json", R"({"generation": 4, "widgets": [
            {"kind": "org.tonaric.widget.nowplaying", "name": "Now Playing", "width": 329, "height": 155, "links": [
                {"x": 148.5, "y": 107, "width": 32, "height": 32, "url": "tonaricapp://next?sender=widget", "label": "Next track"},
                {"x": 196.5, "y": 107, "width": 32, "height": 32, "url": "file:///etc/passwd", "label": "Elsewhere"},
                {"x": 244.5, "y": 107, "width": 32, "height": 32, "url": "tonaricapp://prev?sender=widget", "label": "Previous"}]},
            {"kind": "org.example.widget.other", "name": "Not ours", "width": 10, "height": 10, "links": []}]})"));
        ASSERT_TRUE(platform::files::writeFileAtomically(folder / "org.tonaric.widget.nowplaying.svg", "<svg/>"));
        ASSERT_TRUE(platform::files::writeFileAtomically(folder / "org.example.widget.other.svg", "<svg/>"));
    }

    // The answer to one request, or nothing when the path is not the panel's.
    std::optional<HttpResponse> ask(const std::string& method, const std::string& path, const std::string& body = "") {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.body = body;
        std::optional<HttpResponse> answer;
        if (!panel.route(request, [&](HttpResponse r) { answer = std::move(r); })) return std::nullopt;
        EXPECT_TRUE(answer) << path << " was taken but not answered";
        return answer;
    }
};

TEST_F(HomeScreenPanelTest, ThePageGetsTheAppsWidgetsWithTheirLinksButNotTheirAddresses) {
    auto answer = ask("GET", "/home-screen/widgets");
    ASSERT_TRUE(answer);
    const auto list = platform::parseJson(answer->body);
    EXPECT_EQ(list["generation"].getInteger(), 4);
    ASSERT_EQ(list["widgets"].size(), 1u);
    EXPECT_EQ(list["widgets"][0]["picture"].string(), "/home-screen/widget/org.tonaric.widget.nowplaying.svg?g=4");
    EXPECT_EQ(list["widgets"][0]["links"][0]["label"].string(), "Next track");
    EXPECT_FALSE(list["widgets"][0]["links"][0].contains("url"));

    answer = ask("GET", "/home-screen/widget/org.tonaric.widget.nowplaying.svg");
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->contentType, "image/svg+xml");
    EXPECT_EQ(answer->body, "<svg/>");
    const auto policy = std::find_if(answer->headers.begin(), answer->headers.end(),
                                     [](const auto& h) { return h.first == "Content-Security-Policy"; });
    ASSERT_NE(policy, answer->headers.end());
    EXPECT_EQ(policy->second, "default-src 'none'; img-src data:");
    for (const char* path : {"/home-screen/widget/org.example.widget.other.svg", "/home-screen/widget/..%2Flinks.json.svg",
                             "/home-screen/widget/../links.json.svg", "/home-screen/elsewhere"})
        EXPECT_EQ(ask("GET", path)->status, 404) << path;
    EXPECT_EQ(ask("POST", "/home-screen/widgets")->status, 405);
    EXPECT_FALSE(ask("GET", "/frame"));
}

TEST_F(HomeScreenPanelTest, ATapOpensOnlyTheAppsOwnLinkAtThatIndexAndSaysWhyNot) {
    const struct {
        std::string body;
        const char* error;  // nullptr: opened
    } taps[] = {
        {R"({"kind": "org.tonaric.widget.nowplaying", "link": 0})", nullptr},
        {R"({"kind": "org.tonaric.widget.nowplaying", "link": 1})", "the link is not one of the app's (tonaricapp://...)"},
        {R"({"kind": "org.tonaric.widget.nowplaying", "link": 2})", "the player is not ready for links yet"},
        {R"({"kind": "org.tonaric.widget.nowplaying", "link": 3})", "the widget has no such link (it may have been drawn again)"},
        {R"({"kind": "org.example.widget.other", "link": 0})", "the widget has no such link (it may have been drawn again)"},
        {R"({"kind": "org.tonaric.widget.nowplaying", "link": -1})", "a tap names a widget's kind and the index of its link"},
        {R"({"kind": "org.tonaric.widget.nowplaying", "url": "tonaricapp://next"})", "a tap names a widget's kind and the index of its link"},
        {"not json", "a tap names a widget's kind and the index of its link"},
    };
    for (const auto& tap : taps) {
        auto answer = ask("POST", "/home-screen/tap", tap.body);
        ASSERT_TRUE(answer);
        const auto result = platform::parseJson(answer->body);
        if (!tap.error) {
            EXPECT_EQ(result["ok"].getBool(), true) << tap.body << ": " << answer->body;
        } else {
            EXPECT_EQ(result["ok"].getBool(), false) << tap.body;
            EXPECT_EQ(result["error"].string(), tap.error) << tap.body;
        }
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"tonaricapp://next?sender=widget", "tonaricapp://prev?sender=widget"}));

    std::filesystem::remove(folder / "links.json");
    const auto list = platform::parseJson(ask("GET", "/home-screen/widgets")->body);
    EXPECT_NE(list["problem"].string().find("run `tonaric-widgets host`"), std::string::npos) << list["problem"].string();
    EXPECT_EQ(platform::parseJson(ask("POST", "/home-screen/tap", R"({"kind": "org.tonaric.widget.nowplaying", "link": 0})")->body)["ok"].getBool(),
              false);
}

}  // namespace

namespace {

// The page hears of the widgets without asking: what the list answers now, then whenever the
// host puts a new list in place, and nothing for files the list is not; the folder is made,
// for its owner only, when the host has not made it yet, and followed again if it goes.
TEST(HomeScreenPanelWatchTest, ThePageHearsOfEveryNewDrawingAndOfNothingElse) {
    const auto folder = testsupport::freshTestFolder() / "widgets";
    HomeScreenPanel panel{folder, [](const std::string&, std::function<void(std::string)> reply) { reply("ok"); }};
    std::vector<std::string> heard;
    auto waitFor = [&](std::size_t count) {
        return platform::RunLoop::main().runUntil([&] { return heard.size() >= count; }, std::chrono::seconds(20));
    };
    std::string problem;
    ASSERT_TRUE(panel.watch([&](const std::string& json) { heard.push_back(json); }, &problem)) << problem;
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(platform::parseJson(heard[0]).contains("problem")) << heard[0];
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    platform::widgetkit::RenderedWidgets drawn;
    drawn.generation = 7;
    drawn.widgets.push_back({"org.tonaric.widget.nowplaying", "Now Playing", {329, 155}, {}});
    ASSERT_TRUE(drawn.write(folder, &problem)) << problem;
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(platform::parseJson(heard[1])["generation"].getInteger(), 7);
    // A picture, and the same list written again, change nothing the page shows.
    ASSERT_TRUE(platform::files::writeFileAtomically(folder / "org.tonaric.widget.nowplaying.svg", "<svg/>"));
    ASSERT_TRUE(drawn.write(folder, &problem));
    drawn.generation = 8;
    ASSERT_TRUE(drawn.write(folder, &problem));
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(platform::parseJson(heard[2])["generation"].getInteger(), 8);
    EXPECT_EQ(heard.size(), 3u);

    // The folder removed: the page hears there is nothing, and a host that comes later is followed.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(waitFor(4));
    EXPECT_TRUE(platform::parseJson(heard[3]).contains("problem")) << heard[3];
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return std::filesystem::is_directory(folder); }, std::chrono::seconds(20)));
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    drawn.generation = 9;
    ASSERT_TRUE(drawn.write(folder, &problem)) << problem;
    ASSERT_TRUE(waitFor(5));
    EXPECT_EQ(platform::parseJson(heard[4])["generation"].getInteger(), 9);

    panel.stopWatching();
    drawn.generation = 10;
    ASSERT_TRUE(drawn.write(folder, &problem));
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(heard.size(), 5u) << "no longer followed";
}

}  // namespace
