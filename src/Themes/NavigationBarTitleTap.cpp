/*
 * Keeps the whole state of the title tap on the navigation bar itself, as two attached values: a
 * weak reference to the area and a strong one to the delegate. Enabling builds the area if the bar
 * has none and stores the delegate; a tap then goes from the recognizer to the bar and on to
 * whichever delegate is stored at that moment. Before a rotation the area is dropped, so the next
 * enabling lays out a new one from the bar's current bounds.
 */
#include "Themes/NavigationBarTitleTap.h"
#include "Themes/AppArtwork.h"

#include "platform/graphics/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"

namespace tonaric {

namespace {

constexpr const char* kTitleTapAreaKey = "tonaric.titleTapDetectorView";
constexpr const char* kTitleTapDelegateKey = "tonaric.tapDelegate";
constexpr double kTitleTapFadeIn = 0.2;

using TitleTapDelegatePtr = std::shared_ptr<NavigationBarTitleTapDetectorProtocol>;

}  // namespace

std::shared_ptr<ui::View> titleTapDetectorView(ui::NavigationBar& bar) {
    // The weak reference may outlive the area, so a missing value and an expired one both come
    // back as null.
    auto* area = bar.attached<std::weak_ptr<ui::View>>(kTitleTapAreaKey);
    return area ? area->lock() : nullptr;
}

TitleTapDelegatePtr tapDelegate(ui::NavigationBar& bar) {
    auto* delegate = bar.attached<TitleTapDelegatePtr>(kTitleTapDelegateKey);
    return delegate ? *delegate : nullptr;
}

bool haveTitleTapDetection(ui::NavigationBar& bar) { return titleTapDetectorView(bar) != nullptr; }

std::shared_ptr<ui::View> createTapDetectorView(ui::NavigationBar& bar) {
    const ui::Rect b = bar.bounds();
    auto area = std::make_shared<ui::View>();
    // Centred across and flush with the bottom edge: in a bar of 320 x 44 the origin is 160 - 44 =
    // 116 and 44 - 22 = 22.
    area->setFrame({b.width() / 2 - kTitleTapAreaWidth / 2, b.height() - kTitleTapAreaHeight, kTitleTapAreaWidth,
                    kTitleTapAreaHeight});
    area->setUserInteractionEnabled(true);
    // The bar owns the area and the area owns this handler, so a strong reference to the bar would
    // close a cycle and keep both alive.
    std::weak_ptr<ui::View> weakBar = bar.sharedView();
    area->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weakBar](ui::GestureRecognizer&) {
        if (auto owner = weakBar.lock()) tapDetectorViewTapped(static_cast<ui::NavigationBar&>(*owner));
    }));

    auto arrow = std::make_shared<ui::ImageView>();
    arrow->setFrame({0, 12, kTitleTapAreaWidth, 5});
    arrow->setContentMode(ui::ContentMode::Center);
    // As a template the arrow is drawn in the tint colour. Without the asset the area still takes
    // taps but shows nothing.
    if (auto image = appImageNamed(kTitleTapArrowAsset))
        arrow->setImage(image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate));
    arrow->setUserInteractionEnabled(false);
    area->addSubview(arrow);

    area->setIsAccessibilityElement(true);
    area->setAccessibilityTraits(ui::kTraitButton);
    area->setAccessibilityLabel("Choose List Type");

    bar.addSubview(area);
    // Held weakly because the bar already owns the area as its subview.
    bar.setAttachedValue(kTitleTapAreaKey, std::weak_ptr<ui::View>(area));
    return area;
}

void tapDetectorViewTapped(ui::NavigationBar& bar) {
    if (auto delegate = tapDelegate(bar)) delegate->navigationBarTitleTapped();
}

void enableTitleTapDetection(ui::NavigationBar& bar, bool enable, const TitleTapDelegatePtr& delegate) {
    if (enable) {
        auto area = titleTapDetectorView(bar);
        if (!area) area = createTapDetectorView(bar);
        bar.setAttachedValue(kTitleTapDelegateKey, delegate);
        // Starts from clear even when the area is already showing, so the fade runs on each
        // enabling.
        area->setAlpha(0);
        area->setUserInteractionEnabled(true);
        ui::Animation::animate(kTitleTapFadeIn, [area] { area->setAlpha(1); });
        return;
    }
    // A screen that switches off late must not drop the delegate another screen has stored since.
    if (tapDelegate(bar) == delegate) bar.removeAttachedValue(kTitleTapDelegateKey);
    if (auto area = titleTapDetectorView(bar)) {
        area->setUserInteractionEnabled(false);
        area->setAlpha(0);
    }
}

bool prepareTitleTapDetectorForRotation(ui::NavigationBar& bar) {
    auto area = titleTapDetectorView(bar);
    if (!area) return false;
    // A switched-off area stays in the bar; the answer is whether taps were on, so a screen
    // whose menu is open does not get its title back after the turn.
    const bool wasOn = area->isUserInteractionEnabled();
    area->removeFromSuperview();
    // With the key gone, the next enabling finds no area and creates one.
    bar.removeAttachedValue(kTitleTapAreaKey);
    return wasOn;
}

}  // namespace tonaric
