/*
 * Paints the darkening with the view's own layer, set once in the constructor; start and end
 * points are fractions of the layer, so resizing needs no code.
 */
#include "Themes/Views/TNGradientView.h"

namespace tonaric {

TNGradientView::TNGradientView() {
    using platform::graphics::Color;
    setBackgroundColor(Color::clearColor());
    setUserInteractionEnabled(false);
    platform::ui::LayerGradient gradient;
    gradient.colors = {Color::blackColor().withAlpha(0.02), Color::blackColor().withAlpha(0),
                       Color::blackColor().withAlpha(0.2), Color::blackColor().withAlpha(0.6)};
    gradient.locations = {0, 0.5, 0.7, 1.0};
    gradient.startPoint = {0.5, 0};
    gradient.endPoint = {0.5, 1};
    layer().gradient = gradient;
}

}  // namespace tonaric
