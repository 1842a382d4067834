// Sub-forms that their parent form makes (handing them what it holds), numbers that may hold
// nothing, and text rows that show their value through the row's transformer.
#include <gtest/gtest.h>

#include "FormFixtures.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace formtest;

namespace {

// There is no default constructor, so whoever makes this form must supply an origin. That is what
// forces the parent to do the making.
class ParentMadeChildForm : public Form {
public:
    explicit ParentMadeChildForm(std::string origin) : origin(std::move(origin)) {}
    std::string origin;
    std::optional<std::int64_t> port;
    std::string code;
    std::vector<std::string> events;
    const FormClass& formClass() const override {
        // Built once and shared by all instances, so it holds member pointers and nothing that
        // belongs to one object. Only port and code are registered; origin and events stay plain
        // members.
        static const FormClass cls = FormClass("ParentMadeChildForm")
                                         .property("port", &ParentMadeChildForm::port)
                                         .property("code", &ParentMadeChildForm::code);
        return cls;
    }
    std::optional<std::vector<FieldDescription>> fields() override {
        return std::vector<FieldDescription>{
            Field("port").placeholder("9").action([this](FormBaseCell&) {
                // Reads the member and not the cell, so the recorded event also shows that the
                // value was stored before the action ran.
                events.push_back(port ? "port " + std::to_string(*port) : "port none");
            }),
            Field("code").valueTransformer([](const Value& v) {
                std::string upper = v.string();
                // The cast to unsigned char is needed because toupper is undefined for negative
                // values, which a plain char can hold.
                for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return Value(upper);
            }),
        };
    }
};

class ParentMakingForm : public Form {
public:
    std::string handedDown = "from the parent";
    int made = 0;
    std::shared_ptr<ParentMadeChildForm> child;
    const FormClass& formClass() const override {
        static const FormClass cls = FormClass("ParentMakingForm")
                                         .subForm("child", &ParentMakingForm::child, [](const ParentMakingForm& parent) {
                                             // The maker receives a const parent, yet the test has
                                             // to count its calls. Casting const away is allowed
                                             // here because the form itself was not created const.
                                             ++const_cast<ParentMakingForm&>(parent).made;
                                             return std::make_shared<ParentMadeChildForm>(parent.handedDown);
                                         });
        return cls;
    }
};

}  // namespace

TEST(FormParentMadeTest, TheParentMakesTheSubFormOnceAndAnOptionalNumberEmptiesFromAnEmptyRow) {
    auto form = std::make_shared<ParentMakingForm>();
    FormScreenFixture f(form);
    ASSERT_TRUE(f.tap("child"));
    ASSERT_TRUE(form->child);
    EXPECT_EQ(form->child->origin, "from the parent");
    // Kept so that the reopened screen can be compared with this very object.
    auto child = form->child;

    // Empty: no value, and the row shows its placeholder.
    auto portCell = std::static_pointer_cast<FormTextFieldCell>(f.cell("port"));
    EXPECT_EQ(portCell->textField()->text(), "");
    EXPECT_EQ(portCell->textField()->placeholder(), "9");
    EXPECT_TRUE(child->valueForKey("port").isNone());

    ASSERT_TRUE(f.tap("port"));
    ASSERT_TRUE(f.kit->driver().type("4000"));
    ASSERT_TRUE(f.kit->driver().pressReturn());
    EXPECT_EQ(child->port, 4000);

    // Emptying the row writes nothing into the number and still runs the action.
    ASSERT_TRUE(f.tap("port"));
    // Four deletions remove the four digits of 4000, leaving the row empty when return commits it.
    ASSERT_TRUE(f.kit->driver().deleteBackward(4));
    ASSERT_TRUE(f.kit->driver().pressReturn());
    EXPECT_FALSE(child->port.has_value());
    EXPECT_EQ(child->events, (std::vector<std::string>{"port 4000", "port none"}));

    ASSERT_TRUE(f.tap("port"));
    ASSERT_TRUE(f.kit->driver().type("12"));
    ASSERT_TRUE(f.kit->driver().pressReturn());
    // Had the old digits survived, typing would have added to them; 12 shows that the row started
    // empty.
    EXPECT_EQ(child->port, 12);
    // The returned optional holds an error, so having a value means the assignment was refused,
    // and the number keeps its 12.
    EXPECT_TRUE(child->setValueForKey("port", Value("twelve")).has_value()) << "a string does not fit a number";
    EXPECT_EQ(child->port, 12);

    // A text row shows its value through the transformer; what is stored is what was typed.
    ASSERT_TRUE(f.tap("code"));
    ASSERT_TRUE(f.kit->driver().type("ab:cd"));
    ASSERT_TRUE(f.kit->driver().pressReturn());
    EXPECT_EQ(child->code, "ab:cd");
    // Leaving and reopening makes the row read its value afresh. The child pointer is already set
    // by then, so the maker does not run again and the stored code is still there to be shown in
    // capitals.
    ASSERT_TRUE(f.back());
    ASSERT_TRUE(f.tap("child"));
    EXPECT_EQ(form->made, 1) << "the second opening shows the same sub-form";
    EXPECT_EQ(form->child, child);
    auto codeCell = std::static_pointer_cast<FormTextFieldCell>(f.cell("code"));
    EXPECT_EQ(codeCell->textField()->text(), "AB:CD");
}
