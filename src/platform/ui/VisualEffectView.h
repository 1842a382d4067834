#pragma once
// A view that blurs what lies behind it (the renderer draws the blur; the kit records the
// effect). Subviews go into its content view, which fills it.
//
// Threads: main thread only.

#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace platform::ui {

// What a blur over the content behind looks like.
enum class BlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2, Regular = 4, Prominent = 5 };

// A view that blurs what lies behind it; subviews go into its content view.
class VisualEffectView : public View {
public:
    TONARIC_UI_CLASS("VisualEffectView", View)
    explicit VisualEffectView(std::optional<BlurEffectStyle> effect = std::nullopt);

    const std::optional<BlurEffectStyle>& effect() const { return effect_; }
    void setEffect(std::optional<BlurEffectStyle> effect) { effect_ = std::move(effect); setNeedsDisplay(); }
    // The view that holds the subviews (made on first use).
    std::shared_ptr<View> contentView();

    void layoutSubviews() override;
    void describe(Dictionary& out) const override;

private:
    std::optional<BlurEffectStyle> effect_;
    std::shared_ptr<View> content_;
};

}  // namespace platform::ui
