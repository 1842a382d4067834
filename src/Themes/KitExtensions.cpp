/*
 * Helpers that work directly on the kit objects passed in and keep no state of their own. Several
 * read current frames or section rectangles, so their results hold only for the layout at that
 * moment and have to be renewed after it changes. The button layouts move image and title with
 * edge insets alone, and the table helpers build on one another: headers are found through the
 * visible sections.
 */
#include "Themes/KitExtensions.h"

#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewDrawing.h"

namespace tonaric {

namespace {

constexpr double kNavBarFadeDuration = 0.5;
constexpr double kCenterVerticallyDefaultPadding = 6;

}  // namespace

ui::Responder* kwx_findNextResponderWithClass(ui::Responder& responder, std::string_view className) {
    return responder.findNextResponderOfClass(className);
}

ui::TableView* kwx_findTableView(ui::Responder& responder) {
    // The cast relies on the search returning only an object of the class asked for or a subclass;
    // a null result stays null.
    return static_cast<ui::TableView*>(responder.findNextResponderOfClass(ui::TableView::kClassName));
}

ui::ViewController* kwx_findViewController(ui::Responder& responder) {
    return static_cast<ui::ViewController*>(responder.findNextResponderOfClass(ui::ViewController::kClassName));
}

std::shared_ptr<ui::Button> tonaric_playerDismissButton(ui::ViewController& controller) {
    std::shared_ptr<ui::ViewController> start;
    // Only two arrangements are recognised: the controller directly in the page, or directly in a
    // navigation controller that is directly in the page. A controller nested deeper gets null.
    if (auto parent = controller.parent(); parent && parent->isKindOfClass(ui::NavigationController::kClassName))
        start = parent;
    auto page = start ? start->parent() : controller.parent();
    auto* playerPage = ui::adopts<PlayerPage>(page);
    return playerPage ? playerPage->dismissButton() : nullptr;
}

void _hideNavBar(ui::ViewController& controller, bool hide, bool animated) {
    auto* navigation = controller.navigationController();
    if (!navigation) return;
    // Unhiding comes before the alpha check, because a hidden bar may already have alpha 1 and the
    // function would return without showing it.
    if (!hide && navigation->isNavigationBarHidden()) navigation->setNavigationBarHidden(false);
    auto bar = navigation->navigationBar();
    const double target = hide ? 0 : 1;
    // Already at the target, so a repeated call does not restart the fade.
    if (bar->alpha() == target) return;
    if (!animated) {
        bar->setAlpha(target);
        return;
    }
    // The fade starts from the opposite end: a bar at alpha 0.4 that is to be shown first jumps to
    // 0 and then fades to 1.
    bar->setAlpha(1 - target);
    ui::Animation::animate(kNavBarFadeDuration, [bar, target] { bar->setAlpha(target); });
}

void hideNavBarAnimated(ui::ViewController& controller, bool animated) { _hideNavBar(controller, true, animated); }
void showNavBarAnimated(ui::ViewController& controller, bool animated) { _hideNavBar(controller, false, animated); }

platform::graphics::ImagePtr createSnapshotImageOfView(ui::ViewController& controller, const ui::View& view) {
    auto root = controller.view();
    const ui::Size size = view.bounds().size;
    if (!root || !(size.width > 0 && size.height > 0)) return nullptr;
    // Without this, changes still waiting for layout would be pictured at their old places.
    root->layoutIfNeeded();
    // Drawn when looked at: the translucent bars' blur made this the longest part of opening
    // the player, for pictures that are seldom shown.
    return ui::imageOfViewHierarchy(*root, size, ui::Screen::main().scale(), {0, -view.frame().y()}, root->bounds().size);
}

void centerVerticallyWithPadding(ui::Button& button, double padding) {
    const ui::Size image = button.imageView()->frame().size;
    const ui::Size title = button.titleLabel()->frame().size;
    // Image 24 x 24, title 60 x 16 and padding 6 give a total of 46. The image gets top -22 and
    // right -60, the title left -24 and bottom -30, which pulls them apart vertically and centres
    // both. In a button 60 high the content insets are (60 - 46) / 2 = 7 above and below.
    const double total = image.height + title.height + padding;
    button.setImageEdgeInsets({-(total - image.height), 0, 0, -title.width});
    button.setTitleEdgeInsets({0, -image.width, -(total - title.height), 0});
    const double vertical = (button.frame().height() - total) / 2;
    button.setContentEdgeInsets({vertical, 0, vertical, 0});
}

void centerVertically(ui::Button& button) { centerVerticallyWithPadding(button, kCenterVerticallyDefaultPadding); }

void horisontalLayoutWithImageOnRight(ui::Button& button) {
    const double imageWidth = button.imageView()->frame().width();
    const double titleWidth = button.titleLabel()->frame().width();
    // Each part moves by the other's width. With an image 20 wide and a title 50 wide, the image
    // goes 50 to the right and the title 20 to the left. The left and right insets cancel out, so
    // the width taken up stays the same.
    button.setImageEdgeInsets({0, titleWidth, 0, -titleWidth});
    button.setTitleEdgeInsets({0, -imageWidth, 0, imageWidth});
}

// Clears what the layout above set. Content insets from the vertical layout are left as they are.
void horisontalLayoutWithImageOnLeft(ui::Button& button) {
    button.setImageEdgeInsets({});
    button.setTitleEdgeInsets({});
}

std::vector<int> kwx_indexesOfVisibleSections(ui::TableView& table) {
    // Brings the section rectangles up to date before they are compared.
    table.layoutIfNeeded();
    // The visible area in content coordinates, the same system as the section rectangles.
    const ui::Rect visible(table.contentOffset(), table.bounds().size);
    std::vector<int> sections;
    for (int section = 0; section < table.numberOfSections(); ++section) {
        // In a plain table a section counts while part of it is in view; in other styles it drops
        // out once its header has scrolled away, even if its rows still show.
        const ui::Rect r = table.style() == ui::TableViewStyle::Plain ? table.rectForSection(section)
                                                                     : table.rectForHeaderInSection(section);
        if (r.intersects(visible)) sections.push_back(section);
    }
    return sections;
}

std::vector<std::shared_ptr<ui::View>> kwx_visibleSectionHeaders(ui::TableView& table) {
    std::vector<std::shared_ptr<ui::View>> headers;
    // Sections without a header view are skipped, so positions in this list need not match those
    // in the list of sections.
    for (int section : kwx_indexesOfVisibleSections(table))
        if (auto header = table.headerViewForSection(section)) headers.push_back(std::move(header));
    return headers;
}

}  // namespace tonaric
