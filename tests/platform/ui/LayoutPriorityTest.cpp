// Content hugging and compression resistance against constraints, and the layouts the solver
// cannot place failing the test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/ui/AutoLayout.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

using namespace platform::ui;

namespace {

// A 300 x 100 box on the root view with the labels in it.
struct Row {
    KitHarness kit;
    std::shared_ptr<View> box = std::make_shared<View>(Rect(0, 0, 300, 100));
    Row() { kit.root()->view()->addSubview(box); }
    std::shared_ptr<Label> label(const std::string& text) {
        auto l = std::make_shared<Label>();
        l->setText(text);
        l->setTranslatesAutoresizingMaskIntoConstraints(false);
        box->addSubview(l);
        LayoutConstraint::activate({l->topAnchor().constraintEqualTo(box->topAnchor())});
        return l;
    }
    void settle() {
        box->setNeedsLayout();
        kit.driver().settle();
    }
};

std::shared_ptr<LayoutConstraint> withPriority(std::shared_ptr<LayoutConstraint> c, float priority) {
    c->setPriority(priority);
    return c;
}

}  // namespace

TEST(LayoutPriorityTest, HuggingKeepsAViewFromGrowingUnderAWeakerConstraint) {
    struct Case {
        float trailingPriority;
        bool stretched;
    } cases[] = {{200, false}, {249, false}, {251, true}, {1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trailingPriority);
        Row row;
        auto title = row.label("Artist");
        LayoutConstraint::activate(
            {title->leadingAnchor().constraintEqualTo(row.box->leadingAnchor(), 10),
             withPriority(title->trailingAnchor().constraintEqualTo(row.box->trailingAnchor(), -10),
                          c.trailingPriority)});
        row.settle();
        EXPECT_EQ(title->frame().x(), 10);
        EXPECT_EQ(title->frame().width(), c.stretched ? 280 : title->intrinsicContentSize().width);
    }
}

TEST(LayoutPriorityTest, CompressionResistanceKeepsAViewFromShrinkingUnderAWeakerConstraint) {
    struct Case {
        float resistance, widthPriority;
        bool squeezed;
    } cases[] = {{750, 700, false}, {750, 800, true}, {500, 700, true}, {1000, 999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.resistance) + " against " + std::to_string(c.widthPriority));
        Row row;
        auto title = row.label("A title far too long for fifty points");
        title->setContentCompressionResistancePriority(c.resistance, LayoutAxis::Horizontal);
        LayoutConstraint::activate({title->leadingAnchor().constraintEqualTo(row.box->leadingAnchor()),
                                    withPriority(title->widthAnchor().constraintEqualToConstant(50), c.widthPriority)});
        row.settle();
        EXPECT_EQ(title->frame().width(), c.squeezed ? 50 : title->intrinsicContentSize().width);
    }
}

// A title and a detail side by side: which of the two takes the room left over, or gives up the
// room missing, whichever of them holds the join.
TEST(LayoutPriorityTest, OfTwoSiblingsTheOneThatHugsOrResistsLessTakesTheChange) {
    struct Case {
        const char* what;
        const char *title, *detail;
        bool joinHeldByDetail;
        float titleHugging, titleResistance;
        bool titleChanges;  // else the detail takes the change
    } cases[] = {
        {"room left, equal hugging: the view holding the join grows", "Songs", "12", true, 250, 750, false},
        {"room left, the title hugs less", "Songs", "12", true, 200, 750, true},
        {"room left, the title hugs less, the title holds the join", "Songs", "12", false, 200, 750, true},
        {"room left, the title hugs more, the title holds the join", "Songs", "12", false, 300, 750, false},
        {"room missing, the title resists less", "A rather long title", "A long detail text", true, 250, 700, true},
        {"room missing, the title resists more", "A rather long title", "A long detail text", true, 250, 800, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Row row;
        auto title = row.label(c.title);
        auto detail = row.label(c.detail);
        title->setContentHuggingPriority(c.titleHugging, LayoutAxis::Horizontal);
        title->setContentCompressionResistancePriority(c.titleResistance, LayoutAxis::Horizontal);
        LayoutConstraint::activate({title->leadingAnchor().constraintEqualTo(row.box->leadingAnchor(), 16),
                                    detail->trailingAnchor().constraintEqualTo(row.box->trailingAnchor(), -16)});
        LayoutConstraint::activate({c.joinHeldByDetail
                                        ? detail->leadingAnchor().constraintEqualTo(title->trailingAnchor(), 8)
                                        : title->trailingAnchor().constraintEqualTo(detail->leadingAnchor(), -8)});
        row.settle();
        EXPECT_TRUE(row.kit.faults().empty());
        // The row is filled edge to edge with the gap between.
        EXPECT_EQ(title->frame().minX(), 16);
        EXPECT_EQ(detail->frame().maxX(), 284);
        EXPECT_DOUBLE_EQ(detail->frame().minX() - title->frame().maxX(), 8);
        const auto& keeps = c.titleChanges ? detail : title;
        const auto& changes = c.titleChanges ? title : detail;
        EXPECT_EQ(keeps->frame().width(), keeps->intrinsicContentSize().width);
        EXPECT_NE(changes->frame().width(), changes->intrinsicContentSize().width);
    }
}

TEST(LayoutPriorityTest, RequiredConstraintsThatCannotAllHoldFailTheTest) {
    Row row;
    auto title = row.label("Artist");
    LayoutConstraint::activate({title->leadingAnchor().constraintEqualTo(row.box->leadingAnchor()),
                                title->trailingAnchor().constraintEqualTo(row.box->trailingAnchor()),
                                title->widthAnchor().constraintEqualToConstant(100)});
    EXPECT_NONFATAL_FAILURE(row.settle(), "cannot keep all of its required constraints; broken: ");
    ASSERT_EQ(row.kit.faults().size(), 1u);
    EXPECT_NE(row.kit.faults()[0].find(".width == 100 @1000"), std::string::npos) << row.kit.faults()[0];
    // The same constraints below required are a choice, not a fault.
    Row weaker;
    auto other = weaker.label("Artist");
    LayoutConstraint::activate({other->leadingAnchor().constraintEqualTo(weaker.box->leadingAnchor()),
                                other->trailingAnchor().constraintEqualTo(weaker.box->trailingAnchor()),
                                withPriority(other->widthAnchor().constraintEqualToConstant(100), 999)});
    weaker.settle();
    EXPECT_TRUE(weaker.kit.faults().empty());
    EXPECT_EQ(other->frame().width(), 300);
}

namespace {

// A row that sets its separator inset as it lays itself out, as the app's list cells do.
class InsetSettingCell : public TableViewCell {
public:
    InsetSettingCell() : TableViewCell(TableViewCellStyle::Default, "row") {}
    int layouts = 0;
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        ++layouts;
        setSeparatorInset({0, 0, 0, 0});
    }
};

// A view that asks for layout again from every layout of its own.
class RestlessView : public View {
public:
    TONARIC_UI_CLASS("RestlessView", View)
    void layoutSubviews() override {
        View::layoutSubviews();
        setNeedsLayout();
    }
};

}  // namespace

TEST(LayoutPriorityTest, AViewThatMarksItselfFromItsOwnLayoutEveryTimeFailsTheTest) {
    // Setting an unchanged value from layoutSubviews settles: one layout, then none.
    Row row;
    auto cell = std::make_shared<InsetSettingCell>();
    cell->setFrame({0, 0, 300, 44});
    row.box->addSubview(cell);
    for (int i = 0; i < 40; ++i) row.kit.window().layoutIfNeeded();
    EXPECT_FALSE(cell->needsLayout());
    EXPECT_LE(cell->layouts, 2);
    EXPECT_TRUE(row.kit.faults().empty());

    // A view that marks itself every time would keep the main loop busy for ever: a fault.
    Row restless;
    auto view = std::make_shared<RestlessView>();
    restless.box->addSubview(view);
    EXPECT_NONFATAL_FAILURE(
        for (int i = 0; i < 40; ++i) restless.kit.window().layoutIfNeeded(),
        "RestlessView asks for layout again from its own layoutSubviews");
    EXPECT_EQ(restless.kit.faults().size(), 1u) << "said once";
}
