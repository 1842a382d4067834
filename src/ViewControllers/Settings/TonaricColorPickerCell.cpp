/*
 * Shows a colour held by the form as a swatch and edits it through a picker sheet. The cell keeps
 * no colour of its own and reaches the form through source(). A tap leads from didSelect to
 * presentPicker; when the sheet is about to go, the picker's completion calls takePickedColor,
 * which writes to the form and then has valueChanged redraw the swatch and run the row's action.
 */
#include "ViewControllers/Settings/TonaricColorPickerCell.h"

#include "Themes/ColorPickerViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/forms/FormController.h"
#include "platform/ui/forms/FormViewController.h"

namespace tonaric {

namespace ui = platform::ui;
namespace forms = platform::ui::forms;

// Null when the cell has no controller or its form is not a ColorFormSource, so callers must test
// the result.
ColorFormSource* TonaricColorPickerCell::source() const {
    auto c = controller();
    return c ? dynamic_cast<ColorFormSource*>(c->form().get()) : nullptr;
}

std::optional<Color> TonaricColorPickerCell::fieldColor() const {
    auto* s = source();
    return s ? s->colorForKey(field().key()) : std::nullopt;
}

void TonaricColorPickerCell::setUp() {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Made for its size alone: the swatch takes as much room as a standard switch.
    const ui::Switch standard;
    auto swatch = std::make_shared<ui::View>();
    swatch->setFrame({0, 0, standard.bounds().size.width, standard.bounds().size.height});
    swatch->layer().cornerRadius = 8;
    swatch->layer().borderWidth = 1.5;
    setAccessoryView(swatch);
    swatch->layer().borderColor = swatch->tintColor();
}

void TonaricColorPickerCell::update() {
    textLabel()->setText(field().title());
    textLabel()->setAccessibilityValue(field().title());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (auto swatch = accessoryView()) {
        swatch->setBackgroundColor(fieldColor());
        // The tint can have changed since setUp, so the border is coloured again.
        swatch->layer().borderColor = swatch->tintColor();
        swatch->setNeedsDisplay();
    }
}

void TonaricColorPickerCell::valueChanged() {
    update();
    auto c = controller();
    if (c && field().hasAction()) (void)c->runAction(field(), *this);
}

void TonaricColorPickerCell::takePickedColor(const Color& color) {
    auto* s = source();
    // A row without a colour compares unequal to whatever was picked, so its first colour is
    // stored. An equal colour stops here and the action does not run.
    if (!s || s->colorForKey(field().key()) == color) return;
    s->setColorForKey(field().key(), color);
    valueChanged();
}

void TonaricColorPickerCell::didSelect(ui::TableView&, forms::FormController&) {
    std::weak_ptr<TonaricColorPickerCell> weak = std::static_pointer_cast<TonaricColorPickerCell>(sharedView());
    // Posted so that the table can finish handling the tap before the sheet goes up; a cell gone
    // by then opens nothing.
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->presentPicker();
    });
}

void TonaricColorPickerCell::presentPicker() {
    auto c = controller();
    auto* screen = c ? c->viewController() : nullptr;
    if (!screen) return;
    auto storyboard = screen->storyboard();
    if (!storyboard)
        if (auto parent = screen->parent()) storyboard = parent->storyboard();
    // Last resort, after the form screen's own storyboard and its parent's.
    if (!storyboard) storyboard = ui::Storyboard::named("Main");
    auto picker = std::dynamic_pointer_cast<ColorPickerViewController>(
        storyboard->instantiate(ColorPickerViewController::kSceneIdentifier));
    if (!picker) return;
    picker->setColor(fieldColor().value_or(Color::whiteColor()));
    std::weak_ptr<TonaricColorPickerCell> weak = std::static_pointer_cast<TonaricColorPickerCell>(sharedView());
    picker->setCompletion([weak](const Color& color) {
        if (auto self = weak.lock()) self->takePickedColor(color);
    });
    auto sheet = std::make_shared<ui::FormSheetController>(picker);
    sheet->shouldDismissOnBackgroundViewTap = true;
    sheet->contentViewControllerTransitionStyle = 1;  // fade
    sheet->shouldCenterVertically = true;
    sheet->contentViewSize = {kSheetWidth, kSheetHeight};
    sheet->contentViewCornerRadius = 4;
    // The colour is delivered as the sheet goes, so closing it by a tap on the background still
    // takes the colour.
    sheet->willDismissContentViewControllerHandler = [](ui::ViewController& content) {
        if (auto* p = dynamic_cast<ColorPickerViewController*>(&content)) p->invokeCompletionHandler();
    };
    picker->loadViewIfNeeded();
    if (auto view = picker->view()) view->layer().cornerRadius = 4;
    (void)screen->present(sheet, true);
}

}  // namespace tonaric
