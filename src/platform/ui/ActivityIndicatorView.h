#pragma once
// A spinning activity indicator: started and stopped, hidden while stopped when asked to.
// Styles as the platform numbers them (large white 0, white 1, gray 2, medium 100,
// large 101); the colour follows the style unless set.
//
// Threads: main thread only.

#include <optional>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2, Medium = 100, Large = 101 };

class ActivityIndicatorView : public View {
public:
    TONARIC_UI_CLASS("ActivityIndicatorView", View)
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    Color color() const;
    void setColor(std::optional<Color> color) { color_ = std::move(color); setNeedsDisplay(); }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size) const override { return intrinsicContentSize(); }
    void describe(Dictionary& out) const override;

private:
    ActivityIndicatorStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace platform::ui
