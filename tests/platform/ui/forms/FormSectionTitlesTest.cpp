// Long section headers and footers wrap inside their views, and a text row's long title does
// not run under its field.
#include <gtest/gtest.h>

#include "FormFixtures.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace formtest;

namespace {

// Used as both header and footer, and compared with the labels' text later, so wrapping must not
// alter or cut the text.
const std::string kLongSectionTitle =
    "A header long enough to need several lines on a phone held upright, so that it has to wrap "
    "inside its view rather than run off its edge.";

// Makes two sections. The first has the long text above and below a row with a short title; the
// second has a one-line header, no footer and a row with a long title. Each long item thus has a
// short one to be measured against.
class LongTitlesForm : public Form {
public:
    std::string broadcastAddressOfTheServer = "127.0.0.1";
    std::string code;
    const FormClass& formClass() const override {
        static const FormClass cls = FormClass("LongTitlesForm")
                                         .property("broadcastAddressOfTheServer", &LongTitlesForm::broadcastAddressOfTheServer)
                                         .property("code", &LongTitlesForm::code);
        return cls;
    }
    std::optional<std::vector<FieldDescription>> fields() override {
        return std::vector<FieldDescription>{
            Field("code").header(kLongSectionTitle).footer(kLongSectionTitle).title("Code"),
            Field("broadcastAddressOfTheServer").header("Short").title("Broadcast Address Of The Server"),
        };
    }
};

// The header or footer views of the table, with the wrapped text's label.
std::vector<std::shared_ptr<Label>> titleLabels(const std::vector<std::shared_ptr<View>>& views) {
    // Views of other classes are skipped, which is also what makes the static cast below valid.
    std::vector<std::shared_ptr<Label>> out;
    for (const auto& v : views)
        if (v->isKindOfClass(TableViewHeaderFooterView::kClassName))
            out.push_back(std::static_pointer_cast<TableViewHeaderFooterView>(v)->textLabel());
    return out;
}

}  // namespace

TEST(FormSectionTitlesTest, LongHeadersAndFootersWrapInsideTheirViewsAndLongTitlesStopBeforeTheField) {
    FormScreenFixture f(std::make_shared<LongTitlesForm>());
    f.kit->driver().settle();
    // Frames are read directly from here on, so pending layout has to be finished first.
    f.table().layoutIfNeeded();
    auto headers = titleLabels(f.table().visibleSectionHeaders());
    auto footers = titleLabels(f.table().visibleSectionFooters());
    ASSERT_EQ(headers.size(), 2u);
    ASSERT_EQ(footers.size(), 1u);
    // The "Short" header serves as the height of one line, which keeps the test free of font
    // sizes.
    const double oneLine = headers[1]->frame().size.height;
    ASSERT_GT(oneLine, 0);
    for (const auto& label : {headers[0], footers[0]}) {
        EXPECT_EQ(label->text(), kLongSectionTitle);
        // If one line is 16 high, the limit is 40: three lines at 48 pass and two at 32 do not.
        EXPECT_GE(label->frame().size.height, 2.5 * oneLine) << "wrapped over three lines or more";
        const auto view = label->superview()->superview();
        ASSERT_TRUE(view);
        EXPECT_GE(label->frame().origin.y, 0) << "the text starts inside its view";
        EXPECT_LE(label->frame().origin.y + label->frame().size.height, view->bounds().size.height);
        EXPECT_LE(label->frame().origin.x + label->frame().size.width, view->bounds().size.width);
    }

    auto row = std::static_pointer_cast<FormTextFieldCell>(f.cell("broadcastAddressOfTheServer"));
    ASSERT_TRUE(row);
    const auto title = row->textLabel()->frame();
    const auto field = row->textField()->frame();
    EXPECT_LE(title.origin.x + title.size.width, field.origin.x) << "the title stops before the field";
    // On a content view 300 wide the field must keep at least 90, however long the title is.
    EXPECT_GE(field.size.width, row->contentView()->bounds().size.width * 0.3) << "the field keeps room for its text";
    auto shortRow = std::static_pointer_cast<FormTextFieldCell>(f.cell("code"));
    // The usual start is 40% of the content width, for example 120 of 300, so making room for long
    // titles must not shift the fields of other rows.
    EXPECT_DOUBLE_EQ(shortRow->textField()->frame().origin.x, shortRow->contentView()->bounds().size.width * 0.4)
        << "a short title leaves the field where it always starts";
}
