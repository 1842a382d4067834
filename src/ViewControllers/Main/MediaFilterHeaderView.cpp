/*
 * Draws a pill that spells out the current media filter and reports taps through a callback.
 * awakeFromPrototype builds the pill, icon and label, and must run before the layout, theme and
 * text methods, which use them unchecked. Filter values are read from the service when needed
 * rather than stored here, and a change of focus folder runs updateForTheme again.
 */
#include "ViewControllers/Main/MediaFilterHeaderView.h"

#include "Application/ApplicationState.h"
#include "Application/MediaFilter.h"
#include "Themes/ThemedLabel.h"
#include "platform/graphics/Image.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kPillHeight = 32, kPillMargin = 10, kIconSide = 20;
}  // namespace

MediaFilterHeaderView::MediaFilterHeaderView(std::string reuseIdentifier, std::weak_ptr<ApplicationState> state)
    : ThemeAwareCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)), state_(std::move(state)) {
    setAccessibilityIdentifier(kReuseIdentifier);
    // Taps belong to the pill's own recogniser, so the row itself shows no selection.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

std::shared_ptr<MediaFilterService> MediaFilterHeaderView::mediaFilter() const {
    auto state = state_.lock();
    return state ? state->mediaFilter() : nullptr;
}

// Without an application state or filter service a default state stands in, so callers need no
// check for that case.
MediaFilterStatePtr MediaFilterHeaderView::mediaFilterState() const {
    auto filter = mediaFilter();
    return filter ? filter->mediaFilterState() : std::make_shared<const MediaFilterState>();
}

void MediaFilterHeaderView::awakeFromPrototype() {
    container_ = std::make_shared<ui::View>();
    container_->setAccessibilityIdentifier("mediaFilterPill");
    image_ = std::make_shared<ui::ImageView>();
    image_->setContentMode(ui::ContentMode::ScaleAspectFit);
    label_ = std::make_shared<ui::Label>();
    label_->setAccessibilityIdentifier("mediaFilterText");
    label_->setNumberOfLines(1);
    container_->addSubview(image_);
    container_->addSubview(label_);
    contentView()->addSubview(container_);

    commonInit();
    container_->setUserInteractionEnabled(true);
    // The cell holds the pill and the pill holds the recogniser, so a strong capture would form a
    // cycle and keep the cell alive. shared_from_this needs a shared_ptr to own the cell already,
    // which rules out doing this in the constructor.
    std::weak_ptr<MediaFilterHeaderView> weak = std::static_pointer_cast<MediaFilterHeaderView>(shared_from_this());
    container_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->filterTapped();
    }));
    if (auto filter = mediaFilter()) {
        // Only the focus folder is observed here; the cached, genre and year values are picked up
        // the next time the theme or text is updated.
        focusObservation_ = filter->observe(MediaFilter::kFocusMediaFolderKey, platform::ObserveOptions::New,
                                            [weak](const platform::ObservedChange&) {
                                                if (auto self = weak.lock()) self->updateForTheme(TNTheme::activeTheme());
                                            });
    }
}

void MediaFilterHeaderView::filterTapped() {
    if (callback_) callback_();
}

void MediaFilterHeaderView::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    const auto b = contentView()->bounds();
    // As wide as its text, centred, never wider than the row; as high as its text needs at
    // larger text sizes, never higher than the row.
    const auto text = label_->sizeThatFits({std::numeric_limits<double>::max(), std::numeric_limits<double>::max()});
    // The 36 is 12 before the icon, 6 after it, 12 after the label and 6 spare. In a row 375 wide,
    // text 100.4 wide gives 101 + 56 = 157, so the pill starts at 109 and the label gets 157 - 50
    // = 107.
    const double width = std::min(b.width() - 2 * kPillMargin, std::ceil(text.width) + kIconSide + 36);
    // In a row 52 high, text 17 high gives 25 and is raised to 32, while text 50 high gives 58 and
    // is cut to 48.
    const double height = std::min(std::max(kPillHeight, std::ceil(text.height) + 8), std::max(kPillHeight, b.height() - 4));
    container_->setFrame({(b.width() - width) / 2, (b.height() - height) / 2, width, height});
    container_->layer().cornerRadius = height / 2;
    image_->setFrame({12, (height - kIconSide) / 2, kIconSide, kIconSide});
    label_->setFrame({12 + kIconSide + 6, 0, std::max(0.0, width - kIconSide - 30), height});
}

void MediaFilterHeaderView::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    if (!theme) return;
    const auto color = mediaFilterState()->numActiveFilters() ? theme->tintColor() : theme->titleColor();
    container_->layer().borderWidth = 1.0;
    container_->layer().borderColor = color;
    container_->setNeedsDisplay();
    image_->setTintColor(color);
    auto icon = platform::graphics::Image::named("media-filter-small");
    // Template rendering ignores the image's own colours, so the tint set above shows.
    image_->setImage(icon ? icon->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate) : nullptr);
    setNeedsLayout();
}

std::string MediaFilterHeaderView::textForFilter(const AudioEntity::Ptr& focus, const MediaFilterState& state) {
    std::string text = focus ? focus->name().value_or("") : "All Media";
    auto add = [&text](const std::string& part) { text += ", " + part; };
    if (state.cachedMediaOnly()) add("Cached");
    if (state.genre()) add(*state.genre());
    // Zero marks an open end: 1990 and 0 give "1990-", 0 and 2000 give "-2000", and two zeros add
    // nothing.
    if (state.fromYear() || state.toYear()) {
        auto year = [](std::uint64_t y) { return y ? std::to_string(y) : std::string(); };
        add(year(state.fromYear()) + "-" + year(state.toYear()));
    }
    return text;
}

void MediaFilterHeaderView::updateCellText() {
    auto filter = mediaFilter();
    themed::setSmallTitleDetailString(*label_, textForFilter(filter ? filter->focusMediaFolder() : nullptr, *mediaFilterState()),
                              std::nullopt, "");
    // The pill is sized by its text: a new text or text size lays it out again.
    setNeedsLayout();
}

}  // namespace tonaric
