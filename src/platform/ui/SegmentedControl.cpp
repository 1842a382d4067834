/*
 * Keeps a row of equally wide segments, each with a title, an image and an enabled flag, and at
 * most one selected index. A touch is mapped to a segment in endTracking, which goes through
 * setSelectedSegmentIndex and then sends the value-changed event; selection from code takes the
 * same setter without the event. Inserting and removing adjust the index so that it keeps pointing
 * at the same segment. Text attributes and the tint set on the control win over those from the
 * appearance, and describe writes out both the state and the drawing.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>

#include "platform/graphics/KitLog.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/Label.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) {
    for (auto& t : titles) segments_.push_back({std::move(t), nullptr, true});
    // Starts at 70 per segment and never under 60: three titles give 210, none gives 60.
    setFrame({0, 0, std::max(60.0, 70.0 * static_cast<double>(segments_.size())), 32});
}

void SegmentedControl::insertSegment(const std::string& title, int index, bool) {
    // An index out of range is pulled to the nearest end instead of refused, so a large one
    // appends.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {title, nullptr, true});
    // Segments from index on move up by one. With 1 selected, inserting at 0 makes it 2, still the
    // same segment, so the index is adjusted directly and not through the setter.
    if (selected_ >= index) ++selected_;
}

void SegmentedControl::insertSegment(ImagePtr image, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, {"", std::move(image), true});
    if (selected_ >= index) ++selected_;
}

void SegmentedControl::removeSegment(int index, bool) {
    if (index < 0 || index >= numberOfSegments()) return;
    segments_.erase(segments_.begin() + index);
    // Removing the selected segment leaves none selected, and the setter notifies observers.
    // Removing an earlier one shifts the index: with 3 selected, removing 1 gives 2.
    if (selected_ == index) setSelectedSegmentIndex(kNoSegment);
    else if (selected_ > index) --selected_;
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    setSelectedSegmentIndex(kNoSegment);
}

std::string SegmentedControl::titleForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() ? segments_[static_cast<std::size_t>(index)].title : "";
}

void SegmentedControl::setTitle(const std::string& title, int index) {
    setNeedsDisplay();
    // An index out of range is ignored without a log entry, as in setImage and setEnabled; only
    // setSelectedSegmentIndex reports one.
    if (index >= 0 && index < numberOfSegments()) segments_[static_cast<std::size_t>(index)].title = title;
}

ImagePtr SegmentedControl::imageForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() ? segments_[static_cast<std::size_t>(index)].image : nullptr;
}

void SegmentedControl::setImage(ImagePtr image, int index) {
    setNeedsDisplay();
    if (index >= 0 && index < numberOfSegments()) segments_[static_cast<std::size_t>(index)].image = std::move(image);
}

bool SegmentedControl::isEnabledForSegment(int index) const {
    return index >= 0 && index < numberOfSegments() && segments_[static_cast<std::size_t>(index)].enabled;
}

void SegmentedControl::setEnabled(bool enabled, int index) {
    setNeedsDisplay();
    if (index >= 0 && index < numberOfSegments()) segments_[static_cast<std::size_t>(index)].enabled = enabled;
}

// Accepts kNoSegment or an existing index; anything else is logged and the selection stays.
// Observers hear only real changes. A disabled segment can be selected from code, as the enabled
// check is made in endTracking.
void SegmentedControl::setSelectedSegmentIndex(int index) {
    setNeedsDisplay();
    if (index < kNoSegment || index >= numberOfSegments()) {
        kitLog(KitLogLevel::Error, "segment " + std::to_string(index) + " does not exist (" +
                                       std::to_string(numberOfSegments()) + " segments)");
        return;
    }
    if (index == selected_) return;
    selected_ = index;
    didChangeValueForKey("selectedSegmentIndex");
}

void SegmentedControl::setSelectedSegmentTintColor(std::optional<Color> color) {
    setNeedsDisplay();
    selectedTint_ = std::move(color);
    // Set even when the colour is empty, so clearing the tint leads to the view's own tint colour
    // and not back to the appearance's.
    selectedTintSet_ = true;
}

// The first match is returned whole, with no merging: attributes set here with only a font hide an
// appearance colour for that state. The selected state does not fall back to the normal one
// either; with no entry the caller picks its defaults.
std::optional<TextAttributes> SegmentedControl::titleTextAttributes(ControlState state) const {
    if (auto it = attributes_.find(state); it != attributes_.end()) return it->second;
    if (auto it = appearanceAttributes_.find(state); it != appearanceAttributes_.end()) return it->second;
    return std::nullopt;
}

void SegmentedControl::setTitleTextAttributes(TextAttributes attributes, ControlState state) {
    setNeedsDisplay();
    attributes_[state] = std::move(attributes);
}

void SegmentedControl::applyAppearance(const Appearance& a) {
    if (a.segmentedSelectedTintColor && !selectedTintSet_) selectedTint_ = a.segmentedSelectedTintColor;
    // Rebuilt from nothing, so titles that an earlier appearance set and this one lacks do not
    // linger. attributes_ is left untouched.
    appearanceAttributes_.clear();
    if (a.segmentedNormalTitle) appearanceAttributes_[kControlStateNormal] = *a.segmentedNormalTitle;
    if (a.segmentedSelectedTitle) appearanceAttributes_[kControlStateSelected] = *a.segmentedSelectedTitle;
}

// Width is shared evenly whatever the titles hold: in a control 210 wide with three segments,
// index 1 spans 70 to 140.
Rect SegmentedControl::segmentRect(int index) const {
    if (segments_.empty()) return {};
    double w = bounds().width() / static_cast<double>(segments_.size());
    return {w * index, 0, w, bounds().height()};
}

int SegmentedControl::segmentAt(Point p) const {
    if (segments_.empty() || !bounds().contains(p)) return kNoSegment;
    double w = bounds().width() / static_cast<double>(segments_.size());
    // With the same 210 and three segments, x = 150 gives 2.14 and so index 2. The clamp covers a
    // point on the far right edge, where the division could yield 3.
    return std::clamp(static_cast<int>(p.x / w), 0, numberOfSegments() - 1);
}

// The segment under the finger when it lifts is the one that counts, wherever the touch began. A
// null touch, a miss, a disabled segment or the one already selected sends nothing.
void SegmentedControl::endTracking(const Touch* touch) {
    if (!touch) return;
    int index = segmentAt(touch->locationIn(this));
    if (index == kNoSegment || index == selected_ || !isEnabledForSegment(index)) return;
    // Selected before the event goes out, so handlers read the new index.
    setSelectedSegmentIndex(index);
    sendActions(kControlEventValueChanged);
}

std::any SegmentedControl::valueForKey(std::string_view key) const {
    if (key == "selectedSegmentIndex") return std::any(selected_);
    return Control::valueForKey(key);
}

void SegmentedControl::describe(Dictionary& out) const {
    Control::describe(out);
    Array segments;
    for (int i = 0; i < numberOfSegments(); ++i) {
        const auto& s = segments_[static_cast<std::size_t>(i)];
        Dictionary d;
        d.set("title", Value(s.title));
        if (s.image) d.set("image", TreeDump::image(s.image));
        if (!s.enabled) d.set("enabled", Value(false));
        d.set("selected", Value(i == selected_));
        // The reported frame is converted out of the control's own coordinates, while the drawing
        // below uses segmentRect as it is.
        Rect r = convertRect(segmentRect(i), nullptr);
        d.set("frame", TreeDump::rect(r.x(), r.y(), r.width(), r.height()));
        auto attributes = titleTextAttributes(i == selected_ ? kControlStateSelected : kControlStateNormal);
        if (attributes && attributes->foregroundColor) d.set("titleColor", TreeDump::color(*attributes->foregroundColor));
        if (attributes && attributes->font) d.set("font", TreeDump::font(*attributes->font));
        segments.push_back(Value(std::move(d)));
    }
    Dictionary s;
    s.set("segments", Value(std::move(segments)));
    s.set("selected", Value(selected_));
    if (selectedTint_) s.set("selectedTint", TreeDump::color(*selectedTint_));
    out.set("segmented", Value(std::move(s)));
    // A rounded plate, the selected segment filled in the selected tint, each title centred.
    DrawList d;
    const Color tint = tintColor();
    // A background colour set on the view takes the place of the default plate.
    if (!backgroundColor()) d.rect(bounds(), Color::rgb255(118, 118, 128, 0.12), 8);
    const auto measurer = graphics::TextMeasurer::shared();
    for (int i = 0; i < numberOfSegments(); ++i) {
        const auto& seg = segments_[static_cast<std::size_t>(i)];
        const Rect r = segmentRect(i);
        const bool chosen = i == selected_;
        // Added before the image or title so that the fill lies beneath them.
        if (chosen) d.rect(r, selectedTint_.value_or(tint), 7);
        auto attributes = titleTextAttributes(chosen ? kControlStateSelected : kControlStateNormal);
        // An attribute colour wins; failing that, white on the selected segment and the tint on
        // the others.
        Color ink = attributes && attributes->foregroundColor ? *attributes->foregroundColor
                    : chosen                                   ? Color::whiteColor()
                                                               : tint;
        // Dimming scales the alpha the ink already has, so 0.5 becomes 0.2. Disabling the whole
        // control dims each segment once, not twice for one that is disabled itself.
        if (!seg.enabled || !isEnabled()) ink = ink.withAlpha(ink.alpha() * 0.4);
        const Font font = attributes && attributes->font ? *attributes->font : Font::systemFont(13);
        // An image takes precedence over a title. It is centred at its own size, without scaling
        // to the segment.
        if (seg.image) {
            const Size sz = seg.image->size();
            d.image({r.midX() - sz.width / 2, r.midY() - sz.height / 2, sz.width, sz.height}, seg.image, ink);
        } else if (!seg.title.empty()) {
            d.text(r, measurer->layout(AttributedString(seg.title), font, r.width(), 1), ink, TextAlignment::Center);
        }
    }
    d.addTo(out);
}

}  // namespace platform::ui
