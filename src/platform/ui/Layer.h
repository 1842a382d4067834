#pragma once
// The drawing properties a view's layer carries beyond the view's own: rounded corners,
// border, shadow, a mask, a gradient fill, a shape path, and the keyed animations added to
// it (recorded, since the kit draws nothing itself; the tree dump and the renderer show them).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class View;

struct LayerGradient {
    std::vector<Color> colors;
    std::vector<double> locations;  // 0..1, one per colour (empty: evenly spread)
    Point startPoint{0.5, 0};       // unit coordinates of the layer
    Point endPoint{0.5, 1};
    friend bool operator==(const LayerGradient&, const LayerGradient&) = default;
};

// A closed path of straight segments, or a rounded rectangle, in the layer's coordinates.
struct LayerShape {
    Rect rect;
    double cornerRadius = 0;
    std::vector<Point> polygon;  // used instead of the rectangle when not empty
    std::optional<Color> fillColor;
    std::optional<Color> strokeColor;
    double lineWidth = 0;
};

struct LayerAnimation {
    std::string keyPath;  // e.g. "transform.rotation", "opacity", "position.x"
    double duration = 0;
    double repeatCount = 0;  // infinity for endless
    bool autoreverses = false;
    std::string fromValue, toValue;  // readable values, for the dump
    double beginTimeOffset = 0;
    // The timing curve: "linear", "easeIn", "easeOut", "easeInOut" (empty: the default, linear).
    std::string timing;
    // Discrete steps instead of a smooth change (a spinner's spokes); 0: smooth.
    int steps = 0;
};

struct Layer {
    double cornerRadius = 0;
    // The corners the radius rounds (RectCorner bits; all four by default).
    unsigned maskedCorners = 15;
    double borderWidth = 0;
    std::optional<Color> borderColor;
    std::optional<Color> shadowColor;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    double shadowOpacity = 0;
    std::optional<LayerGradient> gradient;
    std::optional<LayerShape> shape;
    // A mask: only where the mask shape is drawn does the view show.
    std::optional<LayerShape> maskShape;
    std::shared_ptr<View> maskView;
    std::map<std::string, LayerAnimation> animations;

    void addAnimation(const std::string& key, LayerAnimation animation) { animations[key] = std::move(animation); }
    void removeAnimation(const std::string& key) { animations.erase(key); }
    void removeAllAnimations() { animations.clear(); }
    std::vector<std::string> animationKeys() const {
        std::vector<std::string> keys;
        for (const auto& [k, v] : animations) keys.push_back(k);
        return keys;
    }
};

}  // namespace platform::ui
