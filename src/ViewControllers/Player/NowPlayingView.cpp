/*
 * Builds the player screen's view tree and places it by hand on each layout pass. The constructor
 * makes the outlets, assemble() nests them, and make() runs both, so a view built without make()
 * lacks the tree. layoutSubviews() finds the content area, then splits it into the cover and a
 * column of rows, upright or sideways; both forms go through layoutCover() and
 * layoutControlsColumn(). `layout` and the tall label's hidden flag are read afresh in each pass,
 * so they must be set before it.
 */
#include "ViewControllers/Player/NowPlayingView.h"

#include <algorithm>
#include <initializer_list>

namespace tonaric {

namespace ui = platform::ui;
using ui::Rect;

namespace {

constexpr double kProgressRowHeight = 44;
// "NEXT UP:" over the track and the artist (tall), or over "track artist" on one line.
constexpr double kTallNextUpHeight = 56;
constexpr double kNextUpLineHeight = 38;
constexpr double kVolumeRowHeight = 34;
constexpr double kRouteRowHeight = 28;
constexpr double kTopSpacingHeight = 20;
constexpr double kMinimumGap = 8;
constexpr double kSidewaysCoverMargin = 24;

template <class T>
std::shared_ptr<T> made(const std::string& identifier) {
    auto v = std::make_shared<T>();
    v->setAccessibilityIdentifier(identifier);
    return v;
}

std::shared_ptr<PlayerButton> button(const std::string& identifier) {
    auto b = std::make_shared<PlayerButton>(ui::ButtonType::Custom);
    b->setAccessibilityIdentifier(identifier);
    return b;
}

void addAll(ui::View& parent, std::initializer_list<std::shared_ptr<ui::View>> views) {
    for (const auto& v : views) parent.addSubview(v);
}

// An unset constant becomes an empty Value and not 0, so the listing can tell the two apart.
platform::Value optionalNumber(const std::optional<double>& v) { return v ? platform::Value(*v) : platform::Value(); }

}  // namespace

NowPlayingView::NowPlayingView() {
    setFrame({0, 0, 375, 667});
    setAccessibilityIdentifier("playerVC");
    prevButton = button("prevButton");
    nextButton = button("nextButton");
    togglePlayingButton = button("togglePlayingButton");
    skipBackButton = button("skipBackButton");
    skipForwardButton = button("skipForwardButton");
    starringButton = button("starringButton");
    contexMenuButton = button("contexMenuButton");
    audioRouteButton = button("audioRouteButton");
    repeatToggleButton = button("repeatToggleButton");
    shuffleToggleButton = button("shuffleToggleButton");
    gaplessCrossfadeToggleButton = button("gaplessCrossfadeToggleButton");
    equalizerButton = button("equalizerButton");
    queueButton = button("queueButton");
    replayGainButton = button("replayGainButton");
    aboutButton = button("aboutButton");
    playbackRateButton = button("playbackRateButton");
    sleepTimerButton = button("sleepTimerButton");

    currentTimeLabel = made<ui::Label>("currentTimeLabel");
    whatsPlayingLabel = made<ui::Label>("whatsPlayingLabel");
    whatsNextLabel = made<ui::Label>("whatsNextLabel");
    whatsNextLabelTallLayout = made<ui::Label>("whatsNextLabelTallLayout");
    infoLabel = made<ui::Label>("infoLabel");
    whatsPlayingLabel->setNumberOfLines(4);
    whatsNextLabel->setNumberOfLines(2);
    whatsNextLabelTallLayout->setNumberOfLines(3);
    infoLabel->setTextAlignment(ui::TextAlignment::Right);
    for (const auto& label : {currentTimeLabel, infoLabel}) label->setFont(platform::graphics::Font::systemFont(12));
    // The skip interval reads as a caption under its arrow.
    for (const auto& skip : {skipBackButton, skipForwardButton})
        skip->titleLabel()->setFont(platform::graphics::Font::systemFont(12));

    coverImageView = made<ui::ImageView>("coverImageView");
    // Aspect fill lets a cover that isn't square overflow its frame, so the excess has to be
    // clipped.
    coverImageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    coverImageView->setClipsToBounds(true);
    skipAnimationImageView = made<PlayerImageView>("skipAnimationImageView");
    skipAnimationImageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    coverImageFrameView = made<ui::View>("coverImageFrameView");
    coverImageFrameView->setClipsToBounds(true);
    coverTextBackgroundGradient = made<ui::View>("coverTextBackgroundGradient");
    coverTextBackgroundGradient->setUserInteractionEnabled(false);
    playerTopSpacingView = made<ui::View>("playerTopSpacingView");
    backgroundGradientView = made<ui::View>("backgroundGradientView");
    backgroundGradientView->setUserInteractionEnabled(false);
    progressControlsContainer = made<ui::View>("progressControlsContainer");
    playerControlsContainer = made<ui::View>("playerControlsContainer");
    volumeControlsContainer = made<ui::View>("volumeControlsContainer");
    playerContentStack = made<ui::View>("playerContentStack");
    auxControlsContainer = made<ui::View>("auxControlsContainer");
    bufferingIndicator = made<ui::ActivityIndicatorView>("bufferingIndicator");
    progressSlider = made<NowPlayingProgressSlider>("progressSlider");
    cachingProgressView = made<ui::ProgressView>("cachingProgressView");
    volumeSlider = made<NowPlayingVolumeSlider>("volumeSlider");
    mpVolumeView = made<ui::VolumeView>("mpVolumeView");

}

std::shared_ptr<NowPlayingView> NowPlayingView::make() {
    auto view = std::make_shared<NowPlayingView>();
    view->assemble();
    return view;
}

// Subviews are added in list order, which is also back to front: the gradient covers the image but
// not the title, and the cached share lies beneath the slider. The order inside
// auxControlsContainer matters a second time, since layoutControlsColumn() hands out its slots by
// it.
void NowPlayingView::assemble() {
    addAll(*coverImageFrameView, {coverImageView, coverTextBackgroundGradient, whatsPlayingLabel,
                                  skipAnimationImageView, contexMenuButton, starringButton});
    addAll(*progressControlsContainer, {cachingProgressView, progressSlider, currentTimeLabel, infoLabel});
    addAll(*playerControlsContainer,
           {skipBackButton, prevButton, togglePlayingButton, nextButton, skipForwardButton, bufferingIndicator});
    addAll(*auxControlsContainer, {repeatToggleButton, shuffleToggleButton, gaplessCrossfadeToggleButton,
                                   replayGainButton, equalizerButton, playbackRateButton, sleepTimerButton});
    addAll(*volumeControlsContainer, {queueButton, volumeSlider, mpVolumeView, aboutButton});
    addAll(*playerContentStack, {playerTopSpacingView, coverImageFrameView, whatsNextLabel, progressControlsContainer,
                                 playerControlsContainer, whatsNextLabelTallLayout, auxControlsContainer,
                                 volumeControlsContainer, audioRouteButton});
    addAll(*this, {backgroundGradientView, playerContentStack});
}

Rect NowPlayingView::contentRect() const {
    const Rect b = bounds();
    const ui::EdgeInsets safe = safeAreaInsets();
    double minX = b.minX() + safe.left, maxX = b.maxX() - safe.right;
    double minY = b.minY() + safe.top, maxY = b.maxY() - safe.bottom;
    // The constants are added to the edges as they stand. A positive leading one moves the left
    // edge in, while the trailing and bottom ones must be negative to do that: a trailing -20 ends
    // the content 20 points earlier.
    if (layout.playerContentStackLeading) minX += *layout.playerContentStackLeading;
    if (layout.playerContentStackTrailing) maxX += *layout.playerContentStackTrailing;
    if (layout.playerContentStackBottom) maxY += *layout.playerContentStackBottom;
    // This constant is a difference from the view's width and overrules the left and right edges
    // found above: with bounds 1024 wide, -400 gives a content 624 wide, from 200 to 824. Zero or
    // more leaves those edges alone.
    if (layout.playerContentStackWidth && *layout.playerContentStackWidth < 0) {
        // A pad narrows its content to the middle of a wide view.
        const double width = std::max(0.0, b.width() + *layout.playerContentStackWidth);
        minX = b.midX() - width / 2;
        maxX = minX + width;
    }
    return {minX, minY, std::max(0.0, maxX - minX), std::max(0.0, maxY - minY)};
}

void NowPlayingView::layoutSubviews() {
    View::layoutSubviews();
    const Rect b = bounds();
    backgroundGradientView->setFrame(b);
    if (backgroundGradientLayer) backgroundGradientLayer->setFrame(backgroundGradientView->bounds());
    // The background views come from the controller and may be missing. The blur view is placed in
    // the image view's own coordinates, hence its bounds.
    if (backgroundImageView) {
        backgroundImageView->setFrame(b);
        if (blurEffectView) blurEffectView->setFrame(backgroundImageView->bounds());
    }
    const Rect content = contentRect();
    playerContentStack->setFrame(content);
    playerTopSpacingView->setHidden(layout.playerTopSpacingHidden);
    // The children of playerContentStack count from its corner, so the layout gets the content's
    // size at origin 0,0. The direction follows the whole view, not the content, and a square view
    // counts as upright.
    const Rect local{0, 0, content.width(), content.height()};
    if (landscape())
        layoutSideways(local);
    else
        layoutUpright(local);
}

void NowPlayingView::layoutUpright(const Rect& r) {
    const double margin = r.width() <= 320 ? 16 : 20;
    const bool tall = !whatsNextLabelTallLayout->isHidden();
    const double topSpace = layout.playerTopSpacingHidden ? 0 : kTopSpacingHeight;
    const double rows = kProgressRowHeight + layout.playerControlsRowHeight + (tall ? kTallNextUpHeight : 0) +
                        layout.controlButtonSize + kVolumeRowHeight + kRouteRowHeight;
    const int gaps = (tall ? 7 : 6) + (topSpace > 0 ? 1 : 0);
    // The cover is a square, as wide as the margins allow unless the rows and their least gaps
    // need the height. Example: 375 x 666, a 60 point transport row, 40 point buttons, no tall
    // label, top spacing shown. Then rows = 206 and gaps = 7; the width allows 335, the height 666
    // - 20 - 206 - 56 = 384, so side = 335 and gap = 105 / 7 = 15.
    const double side = std::max(0.0, std::min(r.width() - 2 * margin, r.height() - topSpace - rows - gaps * kMinimumGap));
    const double gap = (r.height() - topSpace - rows - side) / gaps;
    double y = 0;
    playerTopSpacingView->setFrame({0, y, r.width(), topSpace});
    if (topSpace > 0) y += topSpace + gap;
    layoutCover({(r.width() - side) / 2, y + gap, side, side});
    y += gap + side + gap;
    layoutControlsColumn(margin, r.width() - 2 * margin, y, r.height() - gap, false);
}

void NowPlayingView::layoutSideways(const Rect& r) {
    const double margin = 16;
    const double top = layout.coverImageLandscapeTop.value_or(kSidewaysCoverMargin);
    const double bottom = layout.coverImageLandscapeBottom.value_or(kSidewaysCoverMargin);
    // The cover stays in the left half and between its top and bottom margins. With the default
    // margins, 667 x 375 gives min(327, 317.5) = 317.5, so the column starts at 16 + 317.5 + 24 =
    // 357.5 and is 293.5 wide.
    const double side = std::max(0.0, std::min(r.height() - top - bottom, r.width() / 2 - margin));
    playerTopSpacingView->setFrame({0, 0, 0, 0});
    layoutCover({margin, top, side, side});
    const double x = margin + side + 24;
    layoutControlsColumn(x, std::max(0.0, r.width() - margin - x), 8, r.height() - 8, true);
}

void NowPlayingView::layoutCover(const Rect& frame) {
    coverImageFrameView->setFrame(frame);
    const Rect inside{0, 0, frame.width(), frame.height()};
    coverImageView->setFrame(inside);
    coverTextBackgroundGradient->setFrame(inside);
    const double labelWidth = std::max(0.0, frame.width() - 24);
    // The title's height depends on the width it wraps at, so the width comes first. A title
    // taller than the cover is held to the cover's height.
    const double labelHeight = std::min(whatsPlayingLabel->intrinsicContentSizeForWidth(labelWidth).height, frame.height());
    whatsPlayingLabel->setFrame({12, frame.height() - labelHeight - 12, labelWidth, labelHeight});
    const double mark = std::min(88.0, frame.width() / 2);
    skipAnimationImageView->setFrame({(frame.width() - mark) / 2, (frame.height() - mark) / 2, mark, mark});
    // Both buttons get the same corner, because the controller's viewWillAppear() shows one and
    // hides the other.
    for (const auto& corner : {contexMenuButton, starringButton}) corner->setFrame({frame.width() - 48, 4, 44, 44});
}

// Rows go down the column in the order of the row() calls, and the height left over is spread
// evenly between them. Children of a container are placed from that container's own corner, not
// from x and y.
void NowPlayingView::layoutControlsColumn(double x, double width, double top, double bottom, bool withNextUpLine) {
    const bool tall = !whatsNextLabelTallLayout->isHidden();
    const double rowHeight = layout.playerControlsRowHeight;
    const double rows = (withNextUpLine ? kNextUpLineHeight : 0) + kProgressRowHeight + rowHeight +
                        (tall ? kTallNextUpHeight : 0) + layout.controlButtonSize + kVolumeRowHeight + kRouteRowHeight;
    const int count = 5 + (withNextUpLine ? 1 : 0) + (tall ? 1 : 0);
    // There is one gap fewer than there are rows. Sideways at 375 high, with rows of 60 and 40
    // points for the transport and the buttons and no tall label, rows = 244 and count = 6, so gap
    // = (367 - 8 - 244) / 5 = 23. Rows that don't fit follow one another without a gap and run
    // past `bottom`.
    const double gap = std::max(0.0, (bottom - top - rows) / std::max(1, count - 1));
    double y = top;
    auto row = [&](const std::shared_ptr<ui::View>& view, double height) {
        view->setFrame({x, y, width, height});
        y += height + gap;
    };
    // A next-up label that this form doesn't use gets no height and leaves y alone, so it costs no
    // gap either.
    if (withNextUpLine)
        row(whatsNextLabel, kNextUpLineHeight);
    else
        whatsNextLabel->setFrame({x, 0, width, 0});

    row(progressControlsContainer, kProgressRowHeight);
    progressSlider->setFrame({0, 0, width, 20});
    // Under the slider's track (see NowPlayingProgressSlider::trackRectForBounds), so the
    // cached share shows along it.
    cachingProgressView->setFrame(progressSlider->trackRectForBounds(progressSlider->bounds()));
    currentTimeLabel->setFrame({0, 24, width / 2, 18});
    infoLabel->setFrame({width / 2, 24, width / 2, 18});

    row(playerControlsContainer, rowHeight);
    // The skip buttons are wider than tall: the arrow and its caption side by side must fit
    // before they are stacked.
    const double positions[] = {0.1, 0.3, 0.5, 0.7, 0.9};
    const std::shared_ptr<PlayerButton> transport[] = {skipBackButton, prevButton, togglePlayingButton, nextButton,
                                                       skipForwardButton};
    for (int i = 0; i < 5; ++i) {
        const bool skip = i == 0 || i == 4;
        const double w = i == 2 ? rowHeight : skip ? 56 : 50, h = i == 2 ? rowHeight : 50;
        // Each button is centred on its share of the width, then pushed back inside: at width 260
        // the first skip button would start at 26 - 28 = -2 and gets 0. The inner max keeps the
        // upper limit from falling below the lower one, which std::clamp doesn't allow.
        const double left = std::clamp(width * positions[i] - w / 2, 0.0, std::max(0.0, width - w));
        transport[i]->setFrame({left, (rowHeight - h) / 2, w, h});
    }
    const ui::Size spinner = bufferingIndicator->intrinsicContentSize();
    bufferingIndicator->setFrame({width / 2 - spinner.width / 2, (rowHeight - spinner.height) / 2, spinner.width,
                                  spinner.height});

    if (tall)
        row(whatsNextLabelTallLayout, kTallNextUpHeight);
    else
        whatsNextLabelTallLayout->setFrame({x, 0, width, 0});

    row(auxControlsContainer, layout.controlButtonSize);
    // The buttons fill the row from edge to edge: 7 of 40 points in 340 leave (340 - 280) / 6 = 10
    // between them. A hidden button isn't skipped here, so it keeps its slot. The size test avoids
    // dividing by 0 for a single button.
    const auto& aux = auxControlsContainer->subviews();
    const double buttonWidth = layout.controlButtonWidth;
    const double spacing = aux.size() > 1 ? (width - buttonWidth * static_cast<double>(aux.size())) /
                                                static_cast<double>(aux.size() - 1)
                                          : 0;
    for (std::size_t i = 0; i < aux.size(); ++i)
        aux[i]->setFrame({static_cast<double>(i) * (buttonWidth + spacing), 0, buttonWidth, layout.controlButtonSize});

    row(volumeControlsContainer, kVolumeRowHeight);
    queueButton->setFrame({0, 1, 32, 32});
    aboutButton->setFrame({width - 32, 1, 32, 32});
    // Each end gives up 44 points, a 32 point button and 12 of space. Both volume controls get the
    // same frame, so they overlap unless one is hidden.
    const Rect volume{44, 0, std::max(0.0, width - 88), kVolumeRowHeight};
    volumeSlider->setFrame(volume);
    mpVolumeView->setFrame(volume);

    row(audioRouteButton, kRouteRowHeight);
}

void NowPlayingView::describe(platform::Dictionary& out) const {
    // The base class fills `out` first; the constants go into a dictionary of their own, apart
    // from the view's keys.
    View::describe(out);
    platform::Dictionary d;
    d.set("playerControlsRowHeight", platform::Value(layout.playerControlsRowHeight));
    d.set("controlButtonSize", platform::Value(layout.controlButtonSize));
    d.set("controlButtonWidth", platform::Value(layout.controlButtonWidth));
    d.set("coverImageLandscapeTop", optionalNumber(layout.coverImageLandscapeTop));
    d.set("coverImageLandscapeBottom", optionalNumber(layout.coverImageLandscapeBottom));
    d.set("playerContentStackWidth", optionalNumber(layout.playerContentStackWidth));
    d.set("playerContentStackBottom", optionalNumber(layout.playerContentStackBottom));
    d.set("playerContentStackLeading", optionalNumber(layout.playerContentStackLeading));
    d.set("playerContentStackTrailing", optionalNumber(layout.playerContentStackTrailing));
    out.set("layout", platform::Value(std::move(d)));
}

}  // namespace tonaric
