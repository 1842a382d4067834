/*
 * Keeps titles, colours and images per control state, resolves them for the current state and
 * pushes the result into a label and an image view made on first use. Content setters change a map
 * and then call refreshContent, which state changes call too. Layout and the natural size both
 * measure through titleSize and imageSize, so they agree on what counts as empty. The background
 * image has no subview and only appears in describe.
 */
#include "platform/ui/Button.h"

#include "platform/ui/DrawList.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {
// Tries the exact state, then disabled, selected and highlighted alone, then normal. With entries
// for normal and highlighted, a selected and highlighted button finds no selected entry and gets
// the highlighted one. The pointer leads into the map and is good only while that entry stays;
// null means that nothing matched.
template <class Map>
auto lookupForState(const Map& map, unsigned state) -> const typename Map::mapped_type* {
    if (auto it = map.find(state); it != map.end()) return &it->second;
    if (state & kControlStateDisabled)
        if (auto it = map.find(kControlStateDisabled); it != map.end()) return &it->second;
    if (state & kControlStateSelected)
        if (auto it = map.find(kControlStateSelected); it != map.end()) return &it->second;
    if (state & kControlStateHighlighted)
        if (auto it = map.find(kControlStateHighlighted); it != map.end()) return &it->second;
    if (auto it = map.find(kControlStateNormal); it != map.end()) return &it->second;
    return nullptr;
}
}  // namespace

Button::Button(ButtonType type) : type_(type) {
    setOpaque(false);
    if (type == ButtonType::Close) {
        setFrame({0, 0, 30, 30});
        setAccessibilityLabel("Close");
    }
}

// The label is stored before refreshContent runs, because that method fills only the subviews that
// exist. Calling this on a button without a title still adds an empty label.
std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::systemFont(type_ == ButtonType::System ? 15 : 18));
        addSubview(titleLabel_);
        refreshContent();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        // Index 0 puts the image beneath the title even when the label was made first.
        insertSubview(imageView_, 0);
        refreshContent();
    }
    return imageView_;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    setNeedsDisplay();
    // No title removes the entry, so the state falls back again; an empty string is kept and hides
    // the fallback. With "Go" for normal and "" for selected, the selected button shows no text.
    if (title) titles_[state] = *title;
    else titles_.erase(state);
    // Called for its side effect: it makes sure there is a label to fill.
    titleLabel();
    refreshContent();
}

std::optional<std::string> Button::titleForState(ControlState state) const {
    if (auto* t = lookupForState(titles_, state)) return *t;
    // Reached only when no plain title fits the state or its fallbacks, so a button with just
    // attributed titles still has text for currentTitle and the accessibility label.
    if (auto* a = lookupForState(attributedTitles_, state)) return a->string();
    return std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    setNeedsDisplay();
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    refreshContent();
}

std::optional<Color> Button::titleColorForState(ControlState state) const {
    if (auto* c = lookupForState(titleColors_, state)) return *c;
    return std::nullopt;
}

// A colour set for the state or one of its fallbacks wins, so a normal colour also covers the
// disabled state. Without one, a system button uses the tint, or grey when disabled, and other
// types use white.
Color Button::currentTitleColor() const {
    if (auto c = titleColorForState(static_cast<ControlState>(state()))) return *c;
    if (type_ == ButtonType::System) return isEnabled() ? tintColor() : Color::white(0.6);
    return Color::whiteColor();
}

void Button::setAttributedTitle(std::optional<AttributedString> title, ControlState state) {
    setNeedsDisplay();
    if (title) attributedTitles_[state] = *title;
    else attributedTitles_.erase(state);
    titleLabel();
    refreshContent();
}

void Button::setImage(ImagePtr image, ControlState state) {
    setNeedsDisplay();
    if (image) images_[state] = std::move(image);
    else images_.erase(state);
    imageView();
    refreshContent();
}

ImagePtr Button::imageForState(ControlState state) const {
    if (auto* i = lookupForState(images_, state)) return *i;
    return nullptr;
}

// No refresh is needed, as the background has no subview and takes no part in the natural size.
void Button::setBackgroundImage(ImagePtr image, ControlState state) {
    setNeedsDisplay();
    if (image) backgrounds_[state] = std::move(image);
    else backgrounds_.erase(state);
}

ImagePtr Button::backgroundImageForState(ControlState state) const {
    if (auto* i = lookupForState(backgrounds_, state)) return *i;
    return nullptr;
}

void Button::setContentEdgeInsets(EdgeInsets e) {
    setNeedsDisplay();
    contentInsets_ = e;
    // Content insets are part of the natural size, while the image and title insets only shift
    // their views and so need just a new layout.
    invalidateIntrinsicContentSize();
}
void Button::setImageEdgeInsets(EdgeInsets e) {
    setNeedsDisplay();
    imageInsets_ = e;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(EdgeInsets e) {
    setNeedsDisplay();
    titleInsets_ = e;
    setNeedsLayout();
}

void Button::setEnabled(bool enabled) {
    setNeedsDisplay();
    // The base class goes first because refreshContent reads state() and must see the new flag.
    Control::setEnabled(enabled);
    refreshContent();
}
void Button::setSelected(bool selected) {
    setNeedsDisplay();
    Control::setSelected(selected);
    refreshContent();
}
void Button::setHighlighted(bool highlighted) {
    setNeedsDisplay();
    Control::setHighlighted(highlighted);
    refreshContent();
}
// The tint can be the title colour of a system button, so the label has to be coloured again.
void Button::tintColorDidChange() { refreshContent(); }

// Brings the existing subviews in line with the current state. It uses the fields rather than
// titleLabel() and imageView(), which would create the views and call back into this method.
void Button::refreshContent() {
    auto s = static_cast<ControlState>(state());
    if (titleLabel_) {
        // An attributed title found for the state or its fallbacks is shown ahead of a plain one.
        if (auto* a = lookupForState(attributedTitles_, s)) titleLabel_->setAttributedText(*a);
        else titleLabel_->setText(titleForState(s).value_or(""));
        titleLabel_->setTextColor(currentTitleColor());
    }
    if (imageView_) imageView_->setImage(imageForState(s));
    invalidateIntrinsicContentSize();
}

Size Button::titleSize() const {
    if (!titleLabel_ || titleLabel_->attributedText().empty()) return {};
    return titleLabel_->intrinsicContentSize();
}

Size Button::imageSize() const {
    if (!imageView_ || !imageView_->image()) return {};
    return imageView_->image()->size();
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect content = bounds().inset(contentInsets_);
    Size img = imageSize(), title = titleSize();
    // Only the title gives way when space is short. With 100 of content width, an image of 20 and
    // a title of 120, the title is cut to 80 and the pair fills the width. The inner max keeps the
    // width from going negative when the image alone is too wide.
    title.width = std::min(title.width, std::max(0.0, content.width() - img.width));
    double total = img.width + title.width;
    // In a content area from 0 to 100, an image of 20 and a title of 60 start at 10, which puts
    // the title at 30.
    double x = content.midX() - total / 2;
    auto place = [&](double left, Size size, const EdgeInsets& insets) {
        // A left inset of 8 with a right inset of 0 moves the view 4 to the right; its size does
        // not change.
        double dx = (insets.left - insets.right) / 2, dy = (insets.top - insets.bottom) / 2;
        return Rect(left + dx, content.midY() - size.height / 2 + dy, size.width, size.height);
    };
    if (imageView_) imageView_->setFrame(place(x, img, imageInsets_));
    if (titleLabel_) titleLabel_->setFrame(place(x + img.width, title, titleInsets_));
}

// Image and title sit side by side, so widths add up while the taller one sets the height. Their
// own insets are not counted.
Size Button::intrinsicContentSize() const {
    Size img = imageSize(), title = titleSize();
    double w = img.width + title.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(img.height, title.height) + contentInsets_.top + contentInsets_.bottom;
    if (type_ == ButtonType::System && h < 30) h = 30;  // the platform's minimum for system buttons
    return {w, h};
}

// The offered size is ignored, so the answer can be larger than the space given.
Size Button::sizeThatFits(Size) const { return intrinsicContentSize(); }

std::string Button::accessibilityLabel() const {
    auto own = View::accessibilityLabel();
    // A label set on the view wins over the title; the constructor relies on this to name a close
    // button, which starts without a title.
    if (!own.empty()) return own;
    return currentTitle().value_or("");
}

std::uint64_t Button::accessibilityTraits() const { return Control::accessibilityTraits() | kTraitButton; }

void Button::describe(Dictionary& out) const {
    Control::describe(out);
    const char* types[] = {"custom", "system", "detailDisclosure", "infoLight", "infoDark", "contactAdd", "plain", "close"};
    // "plain" fills slot 6, which ButtonType leaves unused, so that Close (7) lands on "close".
    // The remainder keeps the index within the eight names.
    out.set("buttonType", Value(types[static_cast<int>(type_) % 8]));
    if (auto t = currentTitle()) out.set("title", Value(*t));
    if (auto bg = backgroundImageForState(static_cast<ControlState>(state()))) {
        out.set("backgroundImage", TreeDump::image(bg));
        DrawList draw;
        draw.image({0, 0, bounds().width(), bounds().height()}, bg, tintColor());
        draw.addTo(out);
    }
}

}  // namespace platform::ui
