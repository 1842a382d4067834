#pragma once
// Small helpers over the kit's views and controllers that several screens share: searches
// along the responder chain, the player page's dismiss button, fading a navigation bar,
// button image-and-title layouts and the visible sections of a table.
//
// Threads: main thread only.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

namespace ui = platform::ui;

// The receiver itself or the first of its next responders that is of the class (or a
// subclass), else null.
ui::Responder* kwx_findNextResponderWithClass(ui::Responder& responder, std::string_view className);
ui::TableView* kwx_findTableView(ui::Responder& responder);
ui::ViewController* kwx_findViewController(ui::Responder& responder);

// What the player page (the pager of the player screens) offers the screens inside it.
class PlayerPage {
public:
    static constexpr const char* kInterfaceName = "PlayerPage";
    virtual ~PlayerPage() = default;
    virtual std::shared_ptr<ui::Button> dismissButton() = 0;
};
// The dismiss button of the player page holding the controller (through its navigation
// controller when it is in one); null outside a player page.
std::shared_ptr<ui::Button> tonaric_playerDismissButton(ui::ViewController& controller);

// Fades the controller's navigation bar out or in (0.5 s when animated). Hiding only makes the
// bar transparent; it keeps its place. Showing a hidden bar unhides it first.
void hideNavBarAnimated(ui::ViewController& controller, bool animated);
void showNavBarAnimated(ui::ViewController& controller, bool animated);
void _hideNavBar(ui::ViewController& controller, bool hide, bool animated);

// The part of the screen that `view` covers: an image of the view's size at the screen's scale,
// not opaque, into which the controller's whole view hierarchy is drawn (after pending
// layout) at (0, minus the view's frame y) at the size of the controller's view. The views are
// taken as they are now; the pixels are drawn when first asked for. Null when the view has no
// area or the controller has no view.
platform::graphics::ImagePtr createSnapshotImageOfView(ui::ViewController& controller, const ui::View& view);

// The image above the title, both centred, `padding` points apart, from their current frames.
void centerVerticallyWithPadding(ui::Button& button, double padding);
void centerVertically(ui::Button& button);
void horisontalLayoutWithImageOnRight(ui::Button& button);
void horisontalLayoutWithImageOnLeft(ui::Button& button);

// The sections whose rectangle (a plain table's whole section, else its header) overlaps the
// visible area, in order, and the header views the table has for them now.
std::vector<int> kwx_indexesOfVisibleSections(ui::TableView& table);
std::vector<std::shared_ptr<ui::View>> kwx_visibleSectionHeaders(ui::TableView& table);

}  // namespace tonaric
