#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/web/FrameBuilder.h"

using namespace platform;
using namespace platform::ui;

namespace {

// The entry of a view in a frame, none when the frame leaves it as it was.
std::optional<Value> entryOf(const Value& frame, const View& view) {
    const Value views = frame["views"];
    for (const auto& entry : views.arrayItems())
        if (entry["id"].string() == view.dumpId()) return entry;
    return std::nullopt;
}

}  // namespace

// What the page draws changes with what is typed: the caret of a plain and of a password field
// moves on to where the next character goes, after the text the field shows.
TEST(FrameChangesTest, TheCaretFollowsTheTypedTextIntoTheNextFrame) {
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "password field" : "plain field");
        KitHarness kit;
        auto field = std::make_shared<TextField>();
        field->setFrame({20, 200, 300, 36});
        field->setSecureTextEntry(secure);
        kit.root()->view()->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        kit.driver().settle();
        web::FrameBuilder frames;
        frames.full(1, Value());
        (void)frames.changes(1, Value());  // the marks of the first frame

        ASSERT_TRUE(kit.driver().type("Abbey Road"));
        const Value frame = parseJson(frames.changes(2, Value()));
        const auto entry = entryOf(frame, *field);
        ASSERT_TRUE(entry) << "the field is in the next frame: " << toJson(frame);
        const double textEnd = field->textInsets().left +
            graphics::TextMeasurer::shared()->size(AttributedString(field->displayedText()), field->font()).width;
        const Value draw = (*entry)["draw"];
        ASSERT_EQ(draw.arrayItems().size(), 1u) << "the caret";
        const double caretX = draw[0]["rect"][0].getDouble().value_or(-1);
        EXPECT_NEAR(caretX, textEnd, 0.5) << "the caret stands after " << field->displayedText();
    }
}

