/*
 * Puts a dark box with a running spinner on a view and finds it again through a weak pointer
 * attached to that view. The view tree owns the box, so show, hide and overlay share no other
 * state.
 */
#include "platform/ui/ActivityOverlay.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"

namespace platform::ui {

namespace {

constexpr const char* kActivityOverlayKey = "ActivityOverlay";

class ActivityOverlayView : public View {
public:
    TONARIC_UI_CLASS("ToastActivityView", View)
    using View::View;
};

}  // namespace

std::shared_ptr<View> ActivityOverlay::overlay(View& view) {
    auto* weak = view.attached<std::weak_ptr<View>>(kActivityOverlayKey);
    auto shown = weak ? weak->lock() : nullptr;
    // A box that is still alive but has been taken off this view counts as not shown, so show can
    // add a new one.
    return shown && shown->superviewPointer() == &view ? shown : nullptr;
}

void ActivityOverlay::show(View& view) {
    if (overlay(view)) return;
    auto box = std::make_shared<ActivityOverlayView>();
    Rect b = view.bounds();
    box->setFrame({b.midX() - kSize / 2, b.midY() - kSize / 2, kSize, kSize});
    // With all four margins flexible the box keeps its size and stays centred when the view is
    // resized.
    box->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin | kFlexibleBottomMargin);
    box->setBackgroundColor(Color::white(0, 0.8));
    box->layer().cornerRadius = 10;
    box->setAccessibilityLabel("In progress");
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    Size s = spinner->intrinsicContentSize();
    spinner->setFrame({(kSize - s.width) / 2, (kSize - s.height) / 2, s.width, s.height});
    spinner->startAnimating();
    box->addSubview(spinner);
    view.addSubview(box);
    view.setAttachedValue(kActivityOverlayKey, std::weak_ptr<View>(box));
    Animation::record({AnimationKind::Basic, 0.2, 0, "activity overlay in", box->dumpId()});
}

void ActivityOverlay::hide(View& view) {
    auto box = overlay(view);
    // Removed even when no box is found, so that a stale pointer does not stay attached.
    view.removeAttachedValue(kActivityOverlayKey);
    if (!box) return;
    Animation::record({AnimationKind::Basic, 0.2, 0, "activity overlay out", box->dumpId()});
    box->removeFromSuperview();
}

}  // namespace platform::ui
