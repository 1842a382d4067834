// The in-app browser sheet shows no page of its own: it says what the page is (its host and
// whole address), where web pages open, and offers the button that opens it there, which the
// renderer's link covers; upright and sideways, by day and at night.
#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebPageController.h"

namespace platform::ui {
namespace {

template <class V>
std::shared_ptr<V> byId(View& root, const std::string& id) {
    if (root.accessibilityIdentifier() == id) return std::dynamic_pointer_cast<V>(root.sharedView());
    for (const auto& sub : root.subviews())
        if (auto found = byId<V>(*sub, id)) return found;
    return nullptr;
}

// The sheet's entry in the tree the renderers draw from.
Value sheetEntry(KitHarness& kit) {
    const Value tree = parseJson(kit.driver().dumpJson(false));
    std::function<Value(const Value&)> find = [&](const Value& entry) -> Value {
        if (entry["webPage"].exists()) return entry;
        for (const auto& key : {"views", "subviews", "windows"})
            if (const auto* list = entry[key].getArray())
                for (const auto& child : *list)
                    if (auto hit = find(child); hit.exists()) return hit;
        return Value();
    };
    return find(tree);
}

TEST(WebPageSheet, SaysWhatThePageIsAndOpensItInTheBrowser) {
    auto root = std::make_shared<ViewController>();
    KitHarness kit(root);
    auto sheet = WebPageController::make("https://music.example:4443/wiki/Some%20Band?lang=en");
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(root->present(sheet, false));
    kit.driver().settle();
    auto& view = *sheet->view();
    auto host = byId<Label>(view, "WebHost"), whole = byId<Label>(view, "WebFullAddress"), note = byId<Label>(view, "WebPageNote");
    auto open = byId<Button>(view, "WebOpenInBrowser");
    ASSERT_TRUE(host && whole && note && open);
    EXPECT_EQ(host->text(), "music.example:4443");
    EXPECT_EQ(whole->text(), "https://music.example:4443/wiki/Some%20Band?lang=en");
    EXPECT_EQ(note->text(), WebPageController::kWebPageNote);
    EXPECT_EQ(open->titleForState(kControlStateNormal), std::optional<std::string>(WebPageController::kOpenInBrowser));

    for (bool sideways : {false, true}) {
        SCOPED_TRACE(sideways ? "sideways" : "upright");
        if (sideways) {
            Screen::main().configure(ScreenConfiguration::phoneLandscape());
            kit.driver().settle();
        }
        // One below the other, inside the sheet, the button last.
        const Rect b = view.bounds();
        double y = 44;
        for (const auto& v : std::vector<std::shared_ptr<View>>{host, whole, note, open}) {
            const Rect f = v->frame();
            EXPECT_GE(f.y(), y) << v->accessibilityIdentifier();
            EXPECT_GT(f.height(), 0) << v->accessibilityIdentifier();
            EXPECT_LE(f.maxY(), b.maxY()) << v->accessibilityIdentifier();
            EXPECT_GE(f.x(), b.x());
            EXPECT_LE(f.maxX(), b.maxX());
            y = f.maxY();
        }
        EXPECT_GE(open->frame().height(), 44) << "a finger's size";
        // The renderer's link lies exactly over the button.
        const Value link = sheetEntry(kit)["webPage"]["link"];
        ASSERT_TRUE(link.isArray()) << kit.driver().dumpJson(false).substr(0, 400);
        const Rect f = open->frame();
        EXPECT_EQ(link[0].getDouble(), f.x());
        EXPECT_EQ(link[1].getDouble(), f.y());
        EXPECT_EQ(link[2].getDouble(), f.width());
        EXPECT_EQ(link[3].getDouble(), f.height());
        EXPECT_EQ(sheetEntry(kit)["webPage"]["url"].string(), sheet->url());
    }
    Screen::main().configure(ScreenConfiguration::phonePortrait());
    kit.driver().settle();

    // By day and at night: the host in the page's text colour, the address and the note in a
    // quieter grey, the button in the sheet's tint.
    for (auto style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        const bool dark = style == UserInterfaceStyle::Dark;
        SCOPED_TRACE(dark ? "night" : "day");
        view.setOverrideUserInterfaceStyle(style);
        sheet->applyInterfaceStyle();
        EXPECT_EQ(view.backgroundColor(), std::optional<Color>(dark ? Color::blackColor() : Color::whiteColor()));
        EXPECT_EQ(host->textColor(), dark ? Color::whiteColor() : Color::blackColor());
        EXPECT_NE(whole->textColor(), host->textColor());
        EXPECT_EQ(whole->textColor(), note->textColor());
        EXPECT_EQ(open->backgroundColor(), std::optional<Color>(view.tintColor()));
    }

    const auto opened = Application::shared().openedURLs().size();
    ASSERT_TRUE(kit.driver().tap(ViewQuery::id("WebOpenInBrowser")));
    kit.driver().settle();
    ASSERT_EQ(Application::shared().openedURLs().size(), opened + 1);
    EXPECT_EQ(Application::shared().openedURLs().back(), sheet->url());
    ASSERT_TRUE(kit.driver().tap(ViewQuery::label("Done")));
    EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
}  // namespace platform::ui
