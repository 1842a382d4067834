/*
 * Builds the dressing of a list header on demand and places it all in one routine, layoutStrip.
 * Parts are held by weak pointers, since the view tree owns them; an accessor makes a part again
 * once the old one is gone. Buttons come from a table indexed by command, which also names the
 * delegate member that receives the tap. Asking for a button only puts it into the strip: it takes
 * part in the layout after one of the add calls has recorded it in placed_ with its group.
 */
#include "Themes/Views/TNStretchyHeaderView.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "Themes/AppImages.h"
#include "Themes/ThemedLabel.h"
#include "Themes/Views/TNGradientView.h"
#include "platform/graphics/Font.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Color;

namespace {

// What a command's button needs: a null image leaves the button without one, and a null selected
// image leaves the selected state unset. The member pointer is called on the delegate for a tap.
struct CommandLook {
    const char* image;
    const char* selectedImage;
    const char* label;
    void (TNStretchyHeaderViewDelegate::*member)(TNStretchyHeaderView&);
};

using D = TNStretchyHeaderViewDelegate;
// Rows are found by the numeric value of HeaderCommand, so their order must match the enum:
// Starring is 3 and takes the fourth row. A command added in the middle of the enum needs its row
// at the same place, and kHeaderCommandCount raised.
constexpr CommandLook kLooks[kHeaderCommandCount] = {
    {"play-button", nullptr, "Play", &D::headerDidTapPlayButton},
    {"shuffle", nullptr, "Shuffle", &D::headerDidTapShuffleButton},
    {"add-to-playqueue-action", nullptr, "Add to play-queue", &D::headerDidTapEnqueueButton},
    {"unstarred-list-header-star", "starred-list-header-star", "Star", &D::headerDidTapStarringButton},
    {"Options", nullptr, "Context Menu", &D::headerDidTapContextMenuButton},
    {"circled-i-for-info", nullptr, "Info", &D::headerDidTapInfoButton},
    {"radio", nullptr, "Radio", &D::headerDidTapRadioButton},
    {"top-songs", nullptr, "Play Top Tracks", &D::headerDidTapTopTracksButton},
    {"Location", nullptr, "Locate Playing Item", &D::headerDidTapLocatePlayingItemButton},
    {"edit-playlist-symbol", nullptr, "Edit", &D::headerDidTapEditOrderButton},
    {nullptr, nullptr, "Choose List Type", &D::headerDidTapDataSourceSelectorButton},
    {"sort-asc", "sort-desc", "Toggle sort order", &D::headerDidTapSortOrderButton},
    {"Az", "sort-desc", "Toggle sort order", &D::headerDidTapFavouriteSortOrderButton},
};

Color disabledTint() { return Color::white(0.8, 0.5); }

constexpr double kGroupInset = 8, kButtonBottomInset = 2, kLabelInset = 8;

}  // namespace

// Compares what the delegate wants with the recognisers already present, so setting a delegate
// twice does not add a second one, and a null delegate removes both. The queries are asked here,
// so a delegate that begins to want touches later has to be set again.
void TNStretchyHeaderView::setDelegate(const std::shared_ptr<TNStretchyHeaderViewDelegate>& delegate) {
    delegate_ = delegate;
    auto image = headerImageView();
    // Needs a header already owned by a shared_ptr, so this cannot run from a constructor. The
    // recognisers are owned by the header, and a strong capture in their handlers would form a
    // cycle.
    std::weak_ptr<TNStretchyHeaderView> weak = std::static_pointer_cast<TNStretchyHeaderView>(shared_from_this());
    const bool tap = delegate && delegate->implementsHeaderDidTapImage();
    if (tap && !tap_) {
        tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
            if (auto self = weak.lock()) self->imageTapped();
        });
        image->addGestureRecognizer(tap_);
    } else if (!tap && tap_) {
        image->removeGestureRecognizer(tap_.get());
        tap_.reset();
    }
    const bool press = delegate && delegate->implementsHeaderDidLongPressImage();
    if (press && !longPress_) {
        longPress_ = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& r) {
            if (auto self = weak.lock()) self->imageLongPressed(r.state());
        });
        image->addGestureRecognizer(longPress_);
    } else if (!press && longPress_) {
        image->removeGestureRecognizer(longPress_.get());
        longPress_.reset();
    }
    // Counts every recogniser on the picture, so one attached by other code keeps touches on even
    // when the delegate wants none.
    image->setUserInteractionEnabled(!image->gestureRecognizers().empty());
}

// ---- parts made on first use

std::shared_ptr<ui::View> TNStretchyHeaderView::gradientView() {
    if (auto view = gradient_.lock()) return view;
    auto view = std::make_shared<TNGradientView>();
    auto container = stretchContainerView();
    // Inside the container, so the darkening grows with the picture when the list is pulled down.
    container->addSubview(view);
    view->setFrame(container->bounds());
    view->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
    gradient_ = view;
    return view;
}

std::shared_ptr<ui::Label> TNStretchyHeaderView::infoLabel() {
    if (auto label = label_.lock()) return label;
    // Made first so that the white text has its dark ground. The label itself goes into the
    // header, not the container, and so does not stretch with the picture.
    gradientView();
    auto label = std::make_shared<ui::Label>();
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(platform::graphics::Font::boldSystemFont(24));
    label->setTextColor(Color::whiteColor());
    // No line limit in the label; fitInfoText shortens the title instead.
    label->setNumberOfLines(0);
    auto& layer = label->layer();
    layer.shadowColor = Color::blackColor();
    layer.shadowOpacity = 0.5;
    layer.shadowRadius = 5;
    layer.shadowOffset = {0, 0};
    addSubview(label);
    label_ = label;
    commandStripView();
    // Needed when the strip already existed: commandStripView then returns without laying out, and
    // the new label would have no frame.
    layoutStrip();
    return label;
}

std::shared_ptr<ui::View> TNStretchyHeaderView::commandStripView() {
    if (auto strip = strip_.lock()) return strip;
    auto strip = std::make_shared<ui::View>();
    addSubview(strip);
    strip_ = strip;
    // A strip made anew starts closed, even if an earlier one was open; the next
    // setStripHeight(52) then counts as a change.
    stripHeight_ = 0;
    layoutStrip();
    return strip;
}

std::shared_ptr<ui::View> TNStretchyHeaderView::centerCommandSeparatorView() {
    if (auto separator = separator_.lock()) return separator;
    auto strip = commandStripView();
    auto separator = std::make_shared<ui::View>();
    separator->setBackgroundColor(disabledTint());
    strip->addSubview(separator);
    separator_ = separator;
    layoutStrip();
    return separator;
}

TNStretchyHeaderView::ButtonPtr TNStretchyHeaderView::existingButton(HeaderCommand command) const {
    return buttons_[static_cast<std::size_t>(command)].lock();
}

// Returns the living button or makes one at the strip's origin, where it stays until it is placed.
// The owner may change its width, because layoutStrip reads the width from the frame.
TNStretchyHeaderView::ButtonPtr TNStretchyHeaderView::button(HeaderCommand command) {
    if (auto existing = existingButton(command)) return existing;
    const auto& look = kLooks[static_cast<std::size_t>(command)];
    auto button = std::make_shared<ui::Button>();
    if (look.image) button->setImage(imageNamedTintedWithColor(look.image, Color::whiteColor()));
    if (look.selectedImage)
        button->setImage(imageNamedTintedWithColor(look.selectedImage, Color::whiteColor()), ui::kControlStateSelected);
    button->setAccessibilityLabel(look.label);
    button->setFrame({0, 0, kButtonSide, kButtonSide});
    std::weak_ptr<TNStretchyHeaderView> weak = std::static_pointer_cast<TNStretchyHeaderView>(shared_from_this());
    // Captured weakly, as the header owns the button through the strip.
    button->addAction(ui::kControlEventTouchUpInside, [weak, command](ui::Control&, unsigned) {
        if (auto self = weak.lock()) self->tapped(command);
    });
    commandStripView()->addSubview(button);
    buttons_[static_cast<std::size_t>(command)] = button;
    return button;
}

// ---- placing

void TNStretchyHeaderView::placeGroup(const Buttons& buttons, Group group) {
    for (const auto& b : buttons) {
        if (!b) continue;
        // Placing a button again moves it rather than listing it twice: A and B placed left, then
        // A again, gives B, A.
        std::erase_if(placed_, [&](const auto& p) { return p.first.lock() == b; });
        placed_.emplace_back(b, group);
    }
    setStripHeight(kStripHeight);
    // setStripHeight lays out only when the height changes, so a group added to an open strip
    // needs this call.
    layoutStrip();
}

void TNStretchyHeaderView::addLeftButtons(const Buttons& buttons) { placeGroup(buttons, Group::Left); }
void TNStretchyHeaderView::addRightButtons(const Buttons& buttons) { placeGroup(buttons, Group::Right); }
void TNStretchyHeaderView::addCenterButtons(const Buttons& buttons) {
    // Made before the group is placed, so an empty centre group shows the separator too.
    centerCommandSeparatorView();
    placeGroup(buttons, Group::Center);
}

void TNStretchyHeaderView::removeAllButtons() {
    for (auto& slot : buttons_) {
        if (auto b = slot.lock()) b->removeFromSuperview();
        // Without the reset, a button that its owner still holds would be returned by the next
        // request although it has left the strip.
        slot.reset();
    }
    placed_.clear();
}

void TNStretchyHeaderView::setStateForButton(const ButtonPtr& button, bool enabled) {
    // Compares with the button's present state, so repeated calls do not tint the image again.
    if (!button || button->isEnabled() == enabled) return;
    const Color colour = enabled ? Color::whiteColor() : disabledTint();
    // The button draws its image view from its state images, so the normal image is re-tinted.
    if (auto image = button->imageForState(ui::kControlStateNormal))
        button->setImage(tintedImageWithColor(image, colour));
    button->setEnabled(enabled);
}

void TNStretchyHeaderView::configureDataSourceSelectorButtonWithImageNamed(const std::string& name) {
    // Does nothing while the button does not exist; the name is not remembered for a later one.
    if (auto b = existingButton(HeaderCommand::DataSourceSelector))
        b->setImage(imageNamedTintedWithColor(name, Color::whiteColor()));
}

void TNStretchyHeaderView::setUserInteractionEnabled(bool enabled) {
    View::setUserInteractionEnabled(enabled);
    // Skipped without a strip: commandStripView would set the height back to 0 anyway.
    if (!strip_.expired()) setStripHeight(enabled ? kStripHeight : 0);
}

void TNStretchyHeaderView::setStripHeight(double height) {
    if (stripHeight_ == height) return;
    stripHeight_ = height;
    layoutStrip();
}

void TNStretchyHeaderView::layoutSubviews() {
    StretchyHeaderView::layoutSubviews();
    layoutStrip();
}

// The strip at the bottom, the text 8 points above it, the groups inside it: left from the
// left edge, right from the right edge (the first rightmost), the centre group centred.
void TNStretchyHeaderView::layoutStrip() {
    const auto b = bounds();
    auto strip = strip_.lock();
    // In a header 300 high with an open strip the strip starts at 248; a text 58 high then starts
    // at 248 - 8 - 58 = 182.
    const double stripTop = b.height() - (strip ? stripHeight_ : 0);
    if (strip) strip->setFrame({0, stripTop, b.width(), stripHeight_});
    if (auto label = label_.lock()) {
        const double width = std::max(b.width() - 2 * infoSideInset_, 0.0);
        // Comes before the measuring, which must see the shortened text.
        fitInfoText(*label, width);
        const double height = label->sizeThatFits({width, std::numeric_limits<double>::max()}).height;
        label->setFrame({infoSideInset_, stripTop - kLabelInset - height, width, height});
    }
    if (auto separator = separator_.lock()) separator->setFrame({b.width() / 4, 2, b.width() / 2, 2});
    // Drops buttons that no longer exist; the loops below use lock() without a check and rely on
    // this.
    std::erase_if(placed_, [](const auto& p) { return p.first.expired(); });
    double left = kGroupInset, right = b.width() - kGroupInset, centreWidth = 0;
    for (const auto& [weak, group] : placed_)
        if (group == Group::Center) centreWidth += weak.lock()->frame().width();
    // The widths are summed first because centring needs the total: three 44-point buttons in 400
    // points take 132 and start at 134. On the right, the first button starts at 400 - 8 - 44 =
    // 348 and the second at 304.
    double centre = (b.width() - centreWidth) / 2;
    // In an open strip this is 52 - 2 - 44 = 6.
    const double y = stripHeight_ - kButtonBottomInset - kButtonSide;
    for (const auto& [weak, group] : placed_) {
        auto button = weak.lock();
        const double w = button->frame().width();
        double x = 0;
        switch (group) {
            case Group::Left: x = left; left += w; break;
            case Group::Right: right -= w; x = right; break;
            case Group::Center: x = centre; centre += w; break;
        }
        button->setFrame({x, y, w, kButtonSide});
    }
}

void TNStretchyHeaderView::setInfoSideInset(double inset) {
    if (infoSideInset_ == inset) return;
    infoSideInset_ = inset;
    layoutStrip();
}

// Measures with a separate label, so asking about a width changes nothing on screen. A text 58
// high over an open strip gives 8 + 58 + 8 + 52 = 126; without a label only the two margins and
// the strip remain.
double TNStretchyHeaderView::heightForContentAtWidth(double width) const {
    double text = 0;
    if (auto label = label_.lock()) {
        const double textWidth = std::max(width - 2 * infoSideInset_, 0.0);
        // When the label still shows the fitted text, the full text is measured, since the shown
        // one was cut for another width perhaps. Otherwise the owner has set a new text that no
        // layout has fitted yet.
        const bool fitted = label->attributedText() == fittedText_;
        ui::Label probe;
        probe.setNumberOfLines(0);
        probe.setAttributedText(titleWithinTwoLines(fitted ? fullText_ : label->attributedText(), textWidth));
        text = probe.sizeThatFits({textWidth, std::numeric_limits<double>::max()}).height;
    }
    return kLabelInset + text + kLabelInset + (strip_.lock() ? stripHeight_ : 0);
}

void TNStretchyHeaderView::fitInfoText(ui::Label& label, double width) {
    // A text other than the one shown last is its owner's new one.
    if (!(label.attributedText() == fittedText_)) {
        fullText_ = label.attributedText();
        // Widths passed in are at least 0, so -1 matches none and forces a new fit.
        fittedWidth_ = -1;
    }
    if (fittedWidth_ == width) return;
    fittedWidth_ = width;
    // Starts from the full text each time, so a header that becomes wider gets back what was cut
    // at the narrower width.
    fittedText_ = titleWithinTwoLines(fullText_, width);
    if (!(label.attributedText() == fittedText_)) label.setAttributedText(fittedText_);
}

platform::graphics::AttributedString TNStretchyHeaderView::titleWithinTwoLines(const platform::graphics::AttributedString& text,
                                                                                double width) {
    return themed::titleWithinLines(text, width, 2);
}

// ---- touches

void TNStretchyHeaderView::tapped(HeaderCommand command) {
    // The local shared pointer keeps the delegate alive during the call; without a delegate the
    // tap is dropped.
    if (auto d = delegate()) std::invoke(kLooks[static_cast<std::size_t>(command)].member, *d, *this);
}

void TNStretchyHeaderView::imageTapped() {
    if (auto d = delegate(); d && d->implementsHeaderDidTapImage()) d->headerDidTapImage(*this);
}

void TNStretchyHeaderView::imageLongPressed(ui::GestureState state) {
    // A long press goes through several states; acting on Began alone gives the delegate one call
    // per press, while the finger is still down.
    if (state != ui::GestureState::Began) return;
    if (auto d = delegate(); d && d->implementsHeaderDidLongPressImage()) d->headerDidLongPressImage(*this);
}

}  // namespace tonaric
