// Screens as the snapshot renderer draws them from the views' descriptions: what a person
// would see, checked on pixels (the browser tests compare the same pictures with the page's).
#include <gtest/gtest.h>

#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "support/lib/Pixels.h"

using namespace platform::ui;

namespace {

class Rows : public TableViewDataSource {
public:
    std::vector<TableViewCellAccessoryType> accessories;
    int numberOfSections(TableView&) override { return 1; }
    int numberOfRows(TableView&, int) override { return static_cast<int>(accessories.size()); }
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        cell->setAccessoryType(accessories[static_cast<std::size_t>(ip.row)]);
        return cell;
    }
};

struct TableScreen {
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::shared_ptr<TableView> table = std::make_shared<TableView>(TableViewStyle::Plain);
    explicit TableScreen(std::vector<TableViewCellAccessoryType> accessories) {
        rows->accessories = std::move(accessories);
        table->setFrame(Screen::main().bounds());
        table->setDataSource(rows);
        table->setBackgroundColor(Color::whiteColor());
        controller->view()->addSubview(table);
        table->reloadData();
    }
};

using testsupport::pixels::distance;

// Pixels in a box that are within `tolerance` of a colour.
int pixelsNear(const platform::graphics::Bitmap& b, Rect box, double scale, const Color& c, int tolerance = 40) {
    return testsupport::pixels::count(b, box, scale, c, tolerance);
}

}  // namespace

TEST(PixelTest, AChosenRowShowsItsCheckmarkInTheTintAndEveryRowAHairlineInTheSeparatorColour) {
    TableScreen screen({TableViewCellAccessoryType::None, TableViewCellAccessoryType::Checkmark,
                        TableViewCellAccessoryType::DisclosureIndicator});
    const Color orange = Color::rgb255(255, 149, 0);
    KitHarness kit(screen.controller);
    kit.window().setTintColor(orange);
    const auto shot = kit.render(2);
    auto cell = [&](int row) { return screen.table->cellForRow({0, row})->frameInWindow(); };

    // The checkmark: orange ink at the trailing edge of the second row, none on the first.
    const Rect second = cell(1), first = cell(0), third = cell(2);
    const Rect trailing1{second.maxX() - 40, second.y() + 4, 40, second.height() - 8};
    const Rect trailing0{first.maxX() - 40, first.y() + 4, 40, first.height() - 8};
    EXPECT_GT(pixelsNear(shot, trailing1, 2, orange), 20) << "the checkmark is drawn in the inherited tint";
    EXPECT_EQ(pixelsNear(shot, trailing0, 2, orange), 0);
    // The disclosure chevron is grey, not tinted.
    const Rect trailing2{third.maxX() - 40, third.y() + 4, 40, third.height() - 8};
    EXPECT_GT(pixelsNear(shot, trailing2, 2, Color::rgb255(196, 196, 199), 20), 8) << "the chevron is drawn";
    EXPECT_EQ(pixelsNear(shot, trailing2, 2, orange), 0);

    // The hairline: one pixel row (half a point at 2x) at the bottom of each row, from the
    // inset on, in the separator colour over white; none before the inset.
    const Color hairline = Color::rgb255(60, 60, 67, 0.29);
    const Color overWhite = testsupport::pixels::over(hairline, Color::whiteColor());
    const int lineY = static_cast<int>((first.maxY() - 0.25) * 2);
    EXPECT_LE(distance(shot.colorAt(static_cast<int>(100 * 2), lineY), overWhite), 3);
    EXPECT_LE(distance(shot.colorAt(static_cast<int>(100 * 2), lineY - 2), Color::whiteColor()), 3) << "half a point thick";
    EXPECT_LE(distance(shot.colorAt(static_cast<int>(5 * 2), lineY), Color::whiteColor()), 3) << "it starts at the inset";
}

TEST(PixelTest, APushedScreenShowsABackChevronInTheTint) {
    auto first = std::make_shared<ViewController>();
    first->setTitle("Servers");
    auto nav = std::make_shared<NavigationController>(first);
    KitHarness kit(nav);
    auto second = std::make_shared<ViewController>();
    second->setTitle("Add Server");
    nav->pushViewController(second, false);
    kit.driver().settle();
    const auto shot = kit.render(2);
    const Rect bar = nav->navigationBar()->frameInWindow();
    EXPECT_GT(pixelsNear(shot, {bar.x(), bar.y(), 30, bar.height()}, 2, Color::systemBlue()), 15)
        << "a chevron before the back button's title";
}

TEST(PixelTest, AFocusedFieldBringsUpTheKeyboardAndShowsItsCaret) {
    auto controller = std::make_shared<ViewController>();
    auto field = std::make_shared<TextField>();
    field->setFrame({20, 200, 300, 36});
    controller->view()->addSubview(field);
    KitHarness kit(controller);
    EXPECT_EQ(Screen::main().keyboardFrame().size, (Size{0, 0}));
    const Color tint = Color::rgb255(255, 45, 85);
    kit.window().setTintColor(tint);
    ASSERT_TRUE(field->becomeFirstResponder());
    const Rect k = Screen::main().keyboardFrame();
    EXPECT_EQ(k.maxY(), Screen::main().bounds().height());
    EXPECT_GT(k.height(), 250) << "a phone's keyboard held upright";
    const auto shot = kit.render(2);
    EXPECT_GT(pixelsNear(shot, {20, 200, 12, 36}, 2, tint, 10), 20) << "the caret";
    EXPECT_GT(pixelsNear(shot, {0, k.y() + 2, k.width(), k.height() - 2}, 2, Color::rgb255(209, 212, 217), 6), 1000)
        << "the keyboard's plate";
    field->resignFirstResponder();
    EXPECT_EQ(Screen::main().keyboardFrame().size, (Size{0, 0}));
}

// A shadow falls where the view draws: a box with a background casts it around the box, a label
// without one around its glyphs, leaving the rest of its box clear.
TEST(PixelTest, AShadowFollowsTheBoxOfAFilledViewAndTheGlyphsOfALabel) {
    auto controller = std::make_shared<ViewController>();
    KitHarness kit(controller);
    auto root = controller->view();
    root->setBackgroundColor(Color::whiteColor());
    auto label = std::make_shared<Label>();
    label->setFrame({20, 100, 300, 40});
    label->setText("I");
    label->setFont(platform::graphics::Font::systemFont(30));
    label->setTextColor(Color::whiteColor());
    auto card = std::make_shared<View>();
    card->setFrame({20, 300, 100, 100});
    card->setBackgroundColor(Color::whiteColor());
    for (const auto& v : {std::static_pointer_cast<View>(label), card}) {
        v->layer().shadowColor = Color::blackColor();
        v->layer().shadowOpacity = 1;
        v->layer().shadowRadius = 2;
        v->layer().shadowOffset = {0, 0};
        root->addSubview(v);
    }
    kit.driver().settle();
    const auto shot = kit.render(2);
    const Color white = Color::whiteColor();
    // Around the label's glyph (left-aligned, a few points wide) the shadow darkens the white.
    EXPECT_LT(pixelsNear(shot, {20, 100, 30, 40}, 2, white, 10), 30 * 40 * 4) << "the glyph casts a shadow";
    // Far right of the glyph, inside the label's box and along its edges, nothing darkens.
    EXPECT_EQ(pixelsNear(shot, {200, 96, 130, 48}, 2, white, 10), 130 * 48 * 4) << "no shadow of the label's box";
    // The filled box casts it just outside its edges.
    EXPECT_LT(pixelsNear(shot, {121, 320, 3, 60}, 2, white, 10), 3 * 60 * 4) << "the card's box casts a shadow";
}
