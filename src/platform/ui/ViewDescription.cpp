// What every view adds to its dump entry: identity, geometry, accessibility, its look as the
// layer has it (with effective values: the tint it inherits, not only its own) and what the
// layer draws (gradient, shape).
#include <cmath>

#include "platform/ui/DrawList.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

// Passes the shape through a temporary DrawList so that a mask is written in the same item format
// as "draw", which lets TreePainter::item() in ViewDrawing.cpp paint either. If addTo() leaves no
// "draw" entry in holder, the result is an empty array rather than no value.
Value shapeValue(const LayerShape& shape) {
    DrawList d;
    d.shape(shape);
    Dictionary holder;
    d.addTo(holder);
    const Value* items = holder.find("draw");
    return items ? *items : Value(Array{});
}

// Dereferences shadowColor without a test, so the caller must know it is set; describe() checks it
// together with an opacity above 0.
Value shadowValue(const Layer& layer) {
    Dictionary sh;
    sh.set("color", TreeDump::color(*layer.shadowColor));
    sh.set("opacity", Value(TreeDump::round(layer.shadowOpacity)));
    sh.set("radius", Value(TreeDump::round(layer.shadowRadius)));
    sh.set("offset", Value(Array{Value(TreeDump::round(layer.shadowOffset.width)),
                                 Value(TreeDump::round(layer.shadowOffset.height))}));
    return Value(std::move(sh));
}

Value animationsValue(const Layer& layer) {
    Array anims;
    for (auto& [key, anim] : layer.animations) {
        Dictionary an;
        an.set("key", Value(key));
        an.set("keyPath", Value(anim.keyPath));
        an.set("duration", Value(anim.duration));
        // An endless repeat is infinity on the layer, which JSON cannot express, so it is written
        // as -1. A count of 3 stays 3, and 0 is left out.
        if (anim.repeatCount != 0) an.set("repeat", Value(std::isinf(anim.repeatCount) ? -1.0 : anim.repeatCount));
        if (anim.autoreverses) an.set("autoreverses", Value(true));
        if (!anim.fromValue.empty()) an.set("from", Value(anim.fromValue));
        if (!anim.toValue.empty()) an.set("to", Value(anim.toValue));
        if (anim.beginTimeOffset != 0) an.set("delay", Value(anim.beginTimeOffset));
        if (!anim.timing.empty()) an.set("curve", Value(anim.timing));
        if (anim.steps > 0) an.set("steps", Value(anim.steps));
        anims.push_back(Value(std::move(an)));
    }
    return Value(std::move(anims));
}

}  // namespace

// Several style entries are left out at their default, and TreePainter reads a missing one as that
// default (alpha 1, not hidden, not clipping), so the two must change together.
// VisualEffectView::describe() runs this first and then adds to the "style" it leaves in out.
void View::describe(Dictionary& out) const {
    out.set("id", Value(dumpId()));
    out.set("class", Value(className()));
    Rect f = frameInWindow();
    out.set("frame", TreeDump::rect(f.x(), f.y(), f.width(), f.height()));
    // The untransformed box in the superview's bounds: where the renderers place the view
    // (the transform turns it about its centre).
    out.set("local", TreeDump::rect(center_.x - bounds_.width() / 2, center_.y - bounds_.height() / 2, bounds_.width(),
                                    bounds_.height()));
    if (bounds_.origin != Point{0, 0})
        out.set("boundsOrigin", Value(Array{Value(TreeDump::round(bounds_.x())), Value(TreeDump::round(bounds_.y()))}));
    if (owningController_) out.set("controller", Value(owningControllerClassName()));
    if (tag_ != 0) out.set("tag", Value(tag_));

    Dictionary a;
    if (!accessibilityIdentifier().empty()) a.set("identifier", Value(accessibilityIdentifier()));
    if (auto label = accessibilityLabel(); !label.empty()) a.set("label", Value(label));
    if (!accessibility_.hint.empty()) a.set("hint", Value(accessibility_.hint));
    if (auto value = accessibilityValue(); !value.empty()) a.set("value", Value(value));
    if (auto traits = accessibilityTraits(); traits != 0) a.set("traits", TreeDump::traits(traits));
    if (isAccessibilityElement()) a.set("element", Value(true));
    if (!a.empty()) out.set("accessibility", Value(std::move(a)));

    Dictionary s;
    // A fully clear colour counts as no background. TreePainter::view() depends on this: with
    // "background" present the shadow is cast by the box, without it by the drawn content.
    if (backgroundColor_ && backgroundColor_->alpha() > 0) s.set("background", TreeDump::color(*backgroundColor_));
    if (alpha_ != 1) s.set("alpha", Value(TreeDump::round(alpha_)));
    if (hidden_) s.set("hidden", Value(true));
    if (clipsToBounds_) s.set("clips", Value(true));
    if (!userInteractionEnabled_) s.set("interaction", Value(false));
    // Set without a condition, so s is not empty when tested below and "style" reaches out even
    // for a plain view.
    s.set("tint", TreeDump::color(tintColor()));
    if (overrideStyle_ != UserInterfaceStyle::Unspecified)
        s.set("interfaceStyle", Value(overrideStyle_ == UserInterfaceStyle::Dark ? "dark" : "light"));
    if (!transform_.isIdentity()) {
        s.set("rotation", Value(TreeDump::round(transform_.angle())));
        const auto& t = transform_;
        // The four factors keep four more decimals than the offsets, because an error in them
        // grows with the distance from the centre: 0.005 too much in a moves a point 200 away by
        // 1.
        s.set("transform", Value(Array{Value(TreeDump::round(t.a * 1e4) / 1e4), Value(TreeDump::round(t.b * 1e4) / 1e4),
                                       Value(TreeDump::round(t.c * 1e4) / 1e4), Value(TreeDump::round(t.d * 1e4) / 1e4),
                                       Value(TreeDump::round(t.tx)), Value(TreeDump::round(t.ty))}));
    }
    if (layer_.cornerRadius != 0) {
        s.set("cornerRadius", Value(TreeDump::round(layer_.cornerRadius)));
        // Written only when some corner is square. The order, top left, top right, bottom right,
        // bottom left, is the one radiiOf() reads by index.
        if ((layer_.maskedCorners & kAllCorners) != kAllCorners) {
            const unsigned m = layer_.maskedCorners;
            s.set("corners", Value(Array{Value(bool(m & kCornerTopLeft)), Value(bool(m & kCornerTopRight)),
                                         Value(bool(m & kCornerBottomRight)), Value(bool(m & kCornerBottomLeft))}));
        }
    }
    if (layer_.borderWidth != 0) {
        s.set("borderWidth", Value(TreeDump::round(layer_.borderWidth)));
        s.set("borderColor", TreeDump::color(layer_.borderColor.value_or(Color::blackColor())));
    }
    if (layer_.shadowOpacity > 0 && layer_.shadowColor) s.set("shadow", shadowValue(layer_));
    if (layer_.maskShape) s.set("mask", shapeValue(*layer_.maskShape));
    if (layer_.maskView) s.set("maskView", TreeDump::view(*layer_.maskView));
    if (!layer_.animations.empty()) s.set("animations", animationsValue(layer_));
    if (!s.empty()) out.set("style", Value(std::move(s)));
    if (auto motion = pendingMotionValue(); !motion.isNone()) out.set("motion", std::move(motion));

    // Items are painted in the order they are added, so the shape lies over the gradient. The
    // gradient's box starts at (0, 0), the view's own corner, whatever the bounds origin is.
    DrawList draw;
    if (layer_.gradient) draw.gradient({0, 0, bounds_.width(), bounds_.height()}, *layer_.gradient, layer_.cornerRadius);
    if (layer_.shape) draw.shape(*layer_.shape);
    draw.addTo(out);
}

}  // namespace platform::ui
