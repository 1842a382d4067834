// The frames are written as the views are walked: each must be the very text of the frame
// made of the views' dump entries (TreeDump.h), as FrameBuilder.h describes it.
#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/FrameBuilder.h"

namespace platform::ui::web {
namespace {

// The views of a dump entry in the order of a walk, each without "subviews" and with the
// ids of its subviews as "children".
void flatten(const Value& entry, Array& out) {
    Dictionary d = entry.dictionaryItems();
    Array children;
    const Array* subs = d["subviews"].getArray();
    if (subs)
        for (const auto& s : *subs) children.push_back(s["id"]);
    d.remove("subviews");
    d.set("children", Value(std::move(children)));
    out.push_back(Value(std::move(d)));
    if (subs)
        for (const auto& s : *subs) flatten(s, out);
}

// The whole frame as the builder describes it, from the dump of the screen.
std::string expectedFullFrame(std::uint64_t number, const Value& device) {
    const Value screen = TreeDump::screen();
    Array windows, views;
    for (const auto& w : screen["windows"].arrayItems()) {
        windows.push_back(w["id"]);
        if (w["id"].string() == "statusbar" || w["id"].string() == "keyboard")
            views.push_back(w);
        else
            flatten(w, views);
    }
    Dictionary frame;
    frame.set("frame", Value(static_cast<std::int64_t>(number)));
    frame.set("full", Value(true));
    frame.set("device", device);
    frame.set("screen", screen["screen"]);
    frame.set("windows", Value(std::move(windows)));
    frame.set("views", Value(std::move(views)));
    frame.set("gone", Value(Array{}));
    return toJson(Value(std::move(frame)));
}

TEST(FrameBuilderTest, AFullFrameIsTheTextOfTheScreensEntriesAndAChangeFrameOfTheChangedOnes) {
    auto controller = std::make_shared<ViewController>();
    KitHarness kit(controller);
    auto content = controller->view();
    auto label = std::make_shared<Label>(Rect(10, 80, 300, 60));
    label->setNumberOfLines(0);
    label->setText("\"Quotes\", a back\\slash and été — wrapped onto a second line at this width");
    content->addSubview(label);
    auto hidden = std::make_shared<View>(Rect(0, 150, 100, 40));
    hidden->addSubview(std::make_shared<Label>(Rect(0, 0, 100, 20)));
    hidden->setHidden(true);
    content->addSubview(hidden);
    auto nested = std::make_shared<View>(Rect(0, 200, 200, 100));
    nested->addSubview(std::make_shared<ImageView>(Image::filled(Color::rgb255(1, 2, 3), {8, 8}, 2)));
    nested->addSubview(Button::make(ButtonType::System));
    content->addSubview(nested);
    auto field = std::make_shared<TextField>();
    field->setFrame({20, 320, 300, 36});
    content->addSubview(field);
    kit.driver().settle();
    const Value device = Value::dictionary({{"brightness", 0.5}, {"textSize", "large"}});

    FrameBuilder frames;
    EXPECT_EQ(frames.full(7, device), expectedFullFrame(7, device));
    ASSERT_TRUE(field->becomeFirstResponder());
    kit.driver().settle();
    EXPECT_EQ(frames.full(8, device), expectedFullFrame(8, device)) << "with the keyboard";
    field->resignFirstResponder();
    kit.driver().settle();
    EXPECT_EQ(frames.full(9, Value()).find("\"device\""), std::string::npos) << "no device, no entry";

    // After the marks are taken, one change: its view alone.
    frames.changes(10, device);
    label->setText("Changed");
    kit.driver().settle();
    Dictionary entry = TreeDump::view(*label).dictionaryItems();
    entry.set("children", Value(Array{}));
    Dictionary frame;
    frame.set("frame", Value(11));
    frame.set("full", Value(false));
    frame.set("device", device);
    frame.set("screen", TreeDump::screenInfo());
    Array windows;
    const Value screen = TreeDump::screen();
    for (const auto& w : screen["windows"].arrayItems()) windows.push_back(w["id"]);
    frame.set("windows", Value(std::move(windows)));
    frame.set("views", Value(Array{Value(std::move(entry))}));
    frame.set("gone", Value(Array{}));
    EXPECT_EQ(frames.changes(11, device), toJson(Value(std::move(frame))));
    EXPECT_EQ(frames.changes(12, device), "") << "nothing changed since";
}

}  // namespace
}  // namespace platform::ui::web
