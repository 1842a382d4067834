#include <gtest/gtest.h>

#include "platform/ui/KitHarness.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace platform::ui;

namespace {

// Records the editing of every field it serves, with the text each field held at its end:
// what a form's did-end-editing handler reads.
class EditingRecorder : public TextFieldDelegate {
public:
    std::vector<std::string> events;
    std::vector<std::shared_ptr<TextField>> fields;
    std::string nameOf(TextField& f) const { return f.accessibilityIdentifier(); }
    void textFieldDidBeginEditing(TextField& f) override { events.push_back("begin " + nameOf(f)); }
    void textFieldDidEndEditing(TextField& f) override {
        events.push_back("end " + nameOf(f) + " \"" + f.text() + "\"" + (f.isFirstResponder() ? " still first" : ""));
    }
    // Return moves on to the next field, as the onboarding form does; on the last it closes the keyboard.
    bool textFieldShouldReturn(TextField& f) override {
        for (std::size_t i = 0; i + 1 < fields.size(); ++i)
            if (fields[i].get() == &f) {
                fields[i + 1]->becomeFirstResponder();
                return true;
            }
        f.resignFirstResponder();
        return true;
    }
};

class FirstResponderTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = std::make_shared<EditingRecorder>();
        double y = 100;
        for (const char* name : {"name", "address", "user"}) {
            auto field = std::make_shared<TextField>();
            field->setFrame({20, y, 300, 34});
            field->setAccessibilityIdentifier(name);
            field->setDelegate(recorder);
            field->addAction(kControlEventEditingDidEnd, [this, name](Control&, unsigned) {
                recorder->events.push_back(std::string("action ") + name);
            });
            kit.root()->view()->addSubview(field);
            recorder->fields.push_back(field);
            y += 50;
        }
        kit.driver().settle();
    }
    TextField& field(std::size_t i) { return *recorder->fields[i]; }

    // Outlives the window: the field with the keyboard ends its editing as the window lets it go.
    std::shared_ptr<EditingRecorder> recorder;
    KitHarness kit;
};

}  // namespace

// The field that loses the keyboard ends its editing, with its text and its action, before the
// next one begins, whichever way the user moves on; it is no longer first responder by then.
TEST_F(FirstResponderTest, TheOldFieldEndsItsEditingBeforeTheNextBeginsForTabReturnAndATap) {
    struct Move {
        const char* how;
        std::function<DriverStatus()> go;
    };
    const std::vector<Move> moves = {
        {"tab", [this] { return kit.driver().pressTab(); }},
        {"return", [this] { return kit.driver().pressReturn(); }},
        {"a tap on the next field", [this] { return kit.driver().tap(recorder->fields[1]); }},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.how);
        (void)kit.driver().pressEscape();
        field(0).setText("");
        ASSERT_TRUE(kit.driver().tap(recorder->fields[0]));
        ASSERT_TRUE(kit.driver().type("Home"));
        recorder->events.clear();
        ASSERT_TRUE(move.go());
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"end name \"Home\"", "action name", "begin address"}));
        EXPECT_TRUE(field(1).isFirstResponder());
        EXPECT_FALSE(field(0).isFirstResponder());
    }
}

TEST_F(FirstResponderTest, TabGoesInReadingOrderAndFromTheLastFieldBackToTheFirst) {
    // Added last, but drawn first: reading order, not the order of the tree.
    auto top = std::make_shared<TextField>();
    top->setFrame({20, 40, 300, 34});
    top->setAccessibilityIdentifier("top");
    top->setDelegate(recorder);
    kit.root()->view()->addSubview(top);
    // A disabled field is passed over.
    field(1).setEnabled(false);

    EXPECT_FALSE(kit.driver().pressTab()) << "without a first responder there is nothing to move on from";
    ASSERT_TRUE(kit.driver().tap(top));
    recorder->events.clear();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(kit.driver().pressTab());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"end top \"\"", "begin name", "end name \"\"", "action name",
                                                         "begin user", "end user \"\"", "action user", "begin top"}));
    EXPECT_TRUE(top->isFirstResponder());
}

// A did-end handler that hands the keyboard to another field does not undo the move the user made.
TEST_F(FirstResponderTest, AFieldTakenByADidEndHandlerResignsInItsTurn) {
    class Grabber : public TextFieldDelegate {
    public:
        std::shared_ptr<TextField> other;
        void textFieldDidEndEditing(TextField&) override { other->becomeFirstResponder(); }
    };
    auto grabber = std::make_shared<Grabber>();
    grabber->other = recorder->fields[2];
    field(0).setDelegate(grabber);
    ASSERT_TRUE(kit.driver().tap(recorder->fields[0]));
    recorder->events.clear();
    ASSERT_TRUE(kit.driver().tap(recorder->fields[1]));
    EXPECT_TRUE(field(1).isFirstResponder());
    EXPECT_FALSE(field(2).isFirstResponder());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"begin user", "action name", "end user \"\"", "action user",
                                                         "begin address"}));
}
