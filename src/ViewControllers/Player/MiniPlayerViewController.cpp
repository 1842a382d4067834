/*
 * Builds the mini player bar in code and keeps it in step with the active player, its play list
 * and the current audio route. loadView fills the outlets, then viewDidLoad registers the
 * observers, the theme handler, the sideways drag and the two button actions. Observers mostly
 * serve as triggers: the update methods fetch the player or route manager afresh through the weak
 * application state and redraw from what they find, with fallbacks when something is absent. The
 * button actions go the other way, to the player, to the application state or to the segue that
 * opens the route card.
 */
#include "ViewControllers/Player/MiniPlayerViewController.h"

#include <cmath>

#include "Application/ApplicationState.h"
#include "Application/AudioRoutes.h"
#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "Logging/Log.h"
#include "ViewControllers/Player/PlaybackStatusChange.h"
#include "Themes/ThemeChange.h"
#include "Themes/ThemedLabel.h"
#include "Themes/Views/ModalPullToDismissController.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/Player/AudioOutputsSheet.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Color;

namespace {

constexpr double kButtonSide = 44;
constexpr double kProgressHeight = 2;
constexpr double kPreviewImageSide = 24;
// Below the required level of the other constraints, so the layout may break these first when the
// bar is too narrow.
constexpr float kYieldingPriority = 750;

// Makes a label for a neighbouring track. It starts invisible, and two lines leave room for the
// name above the artist, which updateTrackInfo joins with a line break.
std::shared_ptr<ui::Label> previewLabel(ui::TextAlignment alignment) {
    auto label = std::make_shared<ui::Label>();
    label->setNumberOfLines(2);
    label->setTextAlignment(alignment);
    label->setAlpha(0);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

std::shared_ptr<ui::ImageView> previewImage(const char* name) {
    auto image = platform::graphics::Image::named(name);
    auto view = std::make_shared<ui::ImageView>();
    // Template rendering makes the arrow take the view's tint colour, which applyTheme sets. If
    // the named image is not found, the view stays empty but still holds its place in the layout.
    if (image) view->setImage(image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate));
    view->setContentMode(ui::ContentMode::ScaleAspectFit);
    view->setAlpha(0);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

}  // namespace

MiniPlayerViewController::MiniPlayerViewController(std::weak_ptr<ApplicationState> state, std::string chosenOutput)
    : state_(std::move(state)), chosenOutput_(std::move(chosenOutput)) {}

MiniPlayerViewController::~MiniPlayerViewController() = default;

// Callbacks capture this weak pointer and lock it when they run, so a handler kept by a
// recognizer, a button, an observer or the main queue neither keeps the controller alive nor calls
// into a destroyed one.
std::weak_ptr<MiniPlayerViewController> MiniPlayerViewController::weakSelf() {
    return std::static_pointer_cast<MiniPlayerViewController>(sharedController());
}

// Asking for the view makes it load, so the outlet pointers are filled before a caller uses them.
// The update methods go through here because they may be called before the bar has been shown.
const MiniPlayerViewController::Outlets& MiniPlayerViewController::outlets() {
    view();
    return outlets_;
}

// Looks the player up on each call instead of caching it, so a change of the active player needs
// no bookkeeping here. The result is null when the application state is gone, when nothing is
// active, or when the controlled player is not an AudioPlayerBase; callers must handle that.
std::shared_ptr<AudioPlayerBase> MiniPlayerViewController::player() const {
    auto state = state_.lock();
    auto active = state ? state->audioPlayer() : nullptr;
    return std::dynamic_pointer_cast<AudioPlayerBase>(active ? active->controlledPlayer() : nullptr);
}

// Null when the state is gone or its route manager is of a type other than AppAudioRouteManager.
// Callers then leave the route button as it is.
std::shared_ptr<AudioRouteManager> MiniPlayerViewController::routeManager() const {
    auto state = state_.lock();
    auto app = state ? std::dynamic_pointer_cast<AppAudioRouteManager>(state->audioRouteManager()) : nullptr;
    return app ? app->manager() : nullptr;
}

// ---- the view

void MiniPlayerViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 375, kHeight));
    // Uses the member directly: outlets() would ask for the view, which is still being built here
    // and is only handed over by setView at the end.
    auto& o = outlets_;
    o.visualEffectView = std::make_shared<ui::VisualEffectView>();
    o.visualEffectView->setFrame(root->bounds());
    o.visualEffectView->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
    root->addSubview(o.visualEffectView);
    auto content = o.visualEffectView->contentView();

    o.audioRouteButton = ui::Button::make(ui::ButtonType::Custom);
    o.playPauseButton = ui::Button::make(ui::ButtonType::Custom);
    o.trackInfoLabel = std::make_shared<ui::Label>();
    o.trackInfoLabel->setNumberOfLines(1);
    o.trackInfoLabel->setTextAlignment(ui::TextAlignment::Center);
    o.prevTrackLabel = previewLabel(ui::TextAlignment::Left);
    o.nextTrackLabel = previewLabel(ui::TextAlignment::Right);
    o.prevTrackImageView = previewImage("SmallBkwdButton");
    o.nextTrackImageView = previewImage("SmallFwdButton");
    o.cachingProgressView = std::make_shared<ui::ProgressView>();
    o.playerProgressView = std::make_shared<ui::ProgressView>();
    o.bottomSeparatorView = std::make_shared<ui::View>();
    // The order sets the stacking, as later subviews lie on top: the previews cover the track
    // text, and the playback bar covers the caching bar. Autoresizing translation has to be off
    // for each view, or the generated constraints would conflict with the ones below.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{
             o.audioRouteButton, o.playPauseButton, o.trackInfoLabel, o.prevTrackImageView, o.nextTrackImageView, o.prevTrackLabel,
             o.nextTrackLabel, o.cachingProgressView, o.playerProgressView, o.bottomSeparatorView}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(v);
    }
    // 16 is only the starting distance; viewDidLayoutSubviews sets 16 or 8 from the bar's real
    // shape.
    o.audioRouteButtonEdgeConstraint = o.audioRouteButton->leftAnchor().constraintEqualTo(content->leftAnchor(), 16);
    // Written from the content's edge to the button's, so that a positive constant means "inwards"
    // here as it does on the left. That lets viewDidLayoutSubviews give both constraints the same
    // value.
    o.playPauseButtonEdgeConstraint = content->rightAnchor().constraintEqualTo(o.playPauseButton->rightAnchor(), 16);
    std::vector<std::shared_ptr<ui::LayoutConstraint>> c{o.audioRouteButtonEdgeConstraint, o.playPauseButtonEdgeConstraint};
    for (const auto& button : {o.audioRouteButton, o.playPauseButton}) {
        c.push_back(button->widthAnchor().constraintEqualToConstant(kButtonSide));
        c.push_back(button->heightAnchor().constraintEqualToConstant(kButtonSide));
        c.push_back(button->centerYAnchor().constraintEqualTo(content->centerYAnchor()));
    }
    // The text and its previews fill what the buttons leave; on a bar too narrow for all of
    // it (before its first layout) they give way rather than the buttons.
    auto& label = o.trackInfoLabel;
    // With the starting edge of 16, each side takes 16 + 44 + 8 = 68 points, so a bar 375 wide
    // leaves 239 for the text. Below 136 the label's left and right edges would cross, which is
    // when these constraints have to yield.
    std::vector<std::shared_ptr<ui::LayoutConstraint>> yielding{
        label->leftAnchor().constraintEqualTo(o.audioRouteButton->rightAnchor(), 8),
        o.playPauseButton->leftAnchor().constraintEqualTo(label->rightAnchor(), 8),
        o.prevTrackLabel->leftAnchor().constraintEqualTo(o.prevTrackImageView->rightAnchor(), 6),
        o.prevTrackLabel->rightAnchor().constraintEqualTo(label->rightAnchor()),
        o.nextTrackLabel->leftAnchor().constraintEqualTo(label->leftAnchor()),
        o.nextTrackImageView->leftAnchor().constraintEqualTo(o.nextTrackLabel->rightAnchor(), 6),
    };
    // The priority must be set before activation, as a required constraint may not be made
    // optional once it is active.
    for (const auto& constraint : yielding) constraint->setPriority(kYieldingPriority);
    c.insert(c.end(), yielding.begin(), yielding.end());
    c.push_back(label->topAnchor().constraintEqualTo(content->topAnchor(), kProgressHeight));
    c.push_back(label->bottomAnchor().constraintEqualTo(content->bottomAnchor()));
    // The previews lie over the text: the previous track from its left edge, the next from its right.
    for (const auto& image : {o.prevTrackImageView, o.nextTrackImageView}) {
        c.push_back(image->widthAnchor().constraintEqualToConstant(kPreviewImageSide));
        c.push_back(image->heightAnchor().constraintEqualToConstant(kPreviewImageSide));
        c.push_back(image->centerYAnchor().constraintEqualTo(label->centerYAnchor()));
    }
    c.push_back(o.prevTrackImageView->leftAnchor().constraintEqualTo(label->leftAnchor()));
    c.push_back(o.nextTrackImageView->rightAnchor().constraintEqualTo(label->rightAnchor()));
    for (const auto& preview : {o.prevTrackLabel, o.nextTrackLabel}) {
        c.push_back(preview->topAnchor().constraintEqualTo(label->topAnchor()));
        c.push_back(preview->bottomAnchor().constraintEqualTo(label->bottomAnchor()));
    }
    // Both bars get exactly the same frame; the playback bar can lie over the caching bar because
    // applyTheme makes its track transparent.
    for (const auto& bar : {o.cachingProgressView, o.playerProgressView}) {
        c.push_back(bar->leftAnchor().constraintEqualTo(content->leftAnchor()));
        c.push_back(bar->rightAnchor().constraintEqualTo(content->rightAnchor()));
        c.push_back(bar->topAnchor().constraintEqualTo(content->topAnchor()));
        c.push_back(bar->heightAnchor().constraintEqualToConstant(kProgressHeight));
    }
    c.push_back(o.bottomSeparatorView->leftAnchor().constraintEqualTo(content->leftAnchor()));
    c.push_back(o.bottomSeparatorView->rightAnchor().constraintEqualTo(content->rightAnchor()));
    c.push_back(o.bottomSeparatorView->bottomAnchor().constraintEqualTo(content->bottomAnchor()));
    c.push_back(o.bottomSeparatorView->heightAnchor().constraintEqualToConstant(0.5));
    ui::LayoutConstraint::activate(c);
    setView(root);
}

void MiniPlayerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto& o = outlets_;
    // Registration with the Initial option also asks for a first report, so the bar fills itself
    // without a separate update call here.
    registerObservations();
    auto weak = weakSelf();
    // The handler receives the controller as a parameter and so captures nothing.
    onThemeChange<MiniPlayerViewController>(*this, [](MiniPlayerViewController& self, const TNThemePtr& theme, TNThemeChangeType type) {
        self.applyTheme(theme, type);
    });
    trackDrag_ = std::make_shared<DirectionPanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleNextPrevGesture(recognizer);
    });
    trackDrag_->setDirection(DirectionPanGestureRecognizer::kDirectionHorizontal);
    o.trackInfoLabel->addGestureRecognizer(trackDrag_);
    // The drag recognizer sits on the label, so the label itself has to accept touches.
    o.trackInfoLabel->setUserInteractionEnabled(true);
    o.playPauseButton->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto self = weak.lock()) self->togglePlaying();
    });
    o.audioRouteButton->addAction(ui::kControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
        if (auto self = weak.lock()) self->audioRouteButtonClicked();
    });
    o.trackInfoLabel->setAccessibilityHint("Tap To Open Player Screen");
    o.playPauseButton->setAccessibilityLabel("Play/Pause");
    o.audioRouteButton->setAccessibilityHint("Playback Destination");
}

void MiniPlayerViewController::registerObservations() {
    using O = platform::ObserveOptions;
    // Without an application state there is nothing to observe, and the bar keeps the look it was
    // built with.
    auto state = state_.lock();
    if (!state) return;
    auto weak = weakSelf();
    // Turns an update method into an observer callback. The change itself is ignored, because
    // those methods read the current values themselves.
    auto on = [weak](void (MiniPlayerViewController::*member)()) {
        return [weak, member](const platform::ObservedChange&) {
            if (auto self = weak.lock()) (self.get()->*member)();
        };
    };
    // Reads nothing from the change; updateProgressUI fetches the values once it runs on the main
    // queue, so a delayed call still shows the latest position. The controller is locked only
    // inside the queued block, as it may go away while the block waits.
    auto progress = [weak](const platform::ObservedChange&) {
        platform::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->updateProgressUI();
        });
    };
    observations_ += state->observe("audioPlayer.playlist.current", O::Initial, on(&MiniPlayerViewController::updateTrackInfo));
    observations_ += state->observe("audioPlayer.streamTags", O::Initial, on(&MiniPlayerViewController::updateTrackInfo));
    observations_ += state->observe("audioPlayer.audioPlaybackStatus", O::Initial | O::New, [weak](const platform::ObservedChange& change) {
        // The status is taken out before the hop to the main queue: the change is only a reference
        // passed to this callback, so the queued block carries its own copy of the value.
        const auto status = playbackStatusOf(change);
        platform::DispatchQueue::main().async([weak, status] {
            if (auto self = weak.lock()) self->onPlaybackStatusChanged(status);
        });
    });
    // Needs no Initial option, since the next registration uses the same handler and already asks
    // for a first update.
    observations_ += state->observe("audioPlayer.isBuffering", progress);
    observations_ += state->observe("audioPlayer.currentItemPlayedSeconds", O::Initial, progress);
    if (auto routes = routeManager()) {
        observations_ += routes->observe("activeAudioRoute", O::Initial, on(&MiniPlayerViewController::updateAudioRouteImage));
        observations_ += routes->observe("thisDeviceDescription.name", on(&MiniPlayerViewController::updateAudioRouteImage));
    }
}

// A wide bar (sideways, a tablet) moves its buttons further in from the edges.
void MiniPlayerViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const auto size = view()->bounds().size;
    // Compares the bar's shape, not a fixed width. At a height of 56 the limit is 560: a bar 375
    // wide gets 8, one 667 wide gets 16.
    const double edge = size.width > 10 * size.height ? 16 : 8;
    for (const auto& constraint : {outlets_.audioRouteButtonEdgeConstraint, outlets_.playPauseButtonEdgeConstraint})
        if (constraint->constant() != edge) constraint->setConstant(edge);
}

// ---- what it shows

void MiniPlayerViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType) {
    if (!theme) return;
    // Stored before the calls below, because updateAudioRouteImage takes its tint from theme_.
    theme_ = theme;
    auto& o = outlets_;
    view()->setTintColor(theme->tintColor());
    o.visualEffectView->setEffect(static_cast<ui::BlurEffectStyle>(theme->blurEffectStyle()));
    theme->applyThemeToProgressView(*o.cachingProgressView);
    // A clear track lets the caching bar underneath show through beyond the played part.
    o.playerProgressView->setTrackTintColor(Color::clearColor());
    o.playerProgressView->setProgressTintColor(theme->tintColor());
    o.bottomSeparatorView->setBackgroundColor(theme->tableViewSeparatorColor());
    o.bottomSeparatorView->setAlpha(0.1);
    // The normal state carries the pause image and the selected state the play image;
    // onPlaybackStatusChanged relies on this pairing.
    o.playPauseButton->setImage(TNTheme::imageNamed("NewPauseButtonSmallScreen", theme->tintColor()), ui::kControlStateNormal);
    o.playPauseButton->setImage(TNTheme::imageNamed("NewPlayButtonSmallScreen", theme->tintColor()), ui::kControlStateSelected);
    updateAudioRouteImage();
    // The text is set again so that it is rebuilt under the new theme.
    updateTrackInfo();
    o.prevTrackImageView->setTintColor(theme->detailColor());
    o.nextTrackImageView->setTintColor(theme->detailColor());
}

void MiniPlayerViewController::updateProgressUI() {
    auto& o = outlets();
    auto p = player();
    o.cachingProgressView->setProgress(p ? p->cachingProgress() : 0);
    // Both times are cut to whole seconds, so the bar moves in one-second steps: 50.9 s played of
    // 200.7 s gives 50 / 200 = 0.25. A duration under one second, or no player, counts as 0 and
    // shows an empty bar, which also avoids dividing by zero.
    const double duration = p ? std::trunc(p->currentItemDurationSeconds()) : 0;
    const double played = p ? std::trunc(p->currentItemPlayedSeconds()) : 0;
    o.playerProgressView->setProgress(duration < 1 ? 0 : played / duration);
}

void MiniPlayerViewController::updateAudioRouteImage() {
    auto routes = routeManager();
    auto& button = *outlets().audioRouteButton;
    if (!routes) return;
    // The route may be reported before a theme has been applied; gray serves until applyTheme
    // calls this method again.
    const Color tint = theme_ ? theme_->detailColor() : Color::grayColor();
    button.setImage(TNTheme::imageNamed(routes->imageNameForCurrentAudioRoute(), tint), ui::kControlStateNormal);
    button.setAccessibilityLabel(routes->nameForCurrentAudioRoute());
}

// Rebuilds the main text and both previews together, because a change of the current track also
// changes its neighbours. With no player or play list, the title and detail stay unset and both
// previews say "No track".
void MiniPlayerViewController::updateTrackInfo() {
    auto& o = outlets();
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    auto current = list ? list->current() : nullptr;
    std::optional<std::string> title, detail;
    // A station with a stream title shows that title, with the station's name as detail. With an
    // empty stream title the station's name moves up to be the title and there is no detail. p
    // cannot be null here, since current was reached through it.
    if (current && current->isRadioStation()) {
        const std::string stream = p->streamTitle();
        title = stream.empty() ? current->nameValue() : stream;
        if (!stream.empty()) detail = current->nameValue();
    } else if (current) {
        title = current->nameValue();
        detail = current->artistName();
    }
    themed::setSmallTitleDetailString(*o.trackInfoLabel, title, detail, " ");
    // The line break puts the artist under the name, unlike the main label, which joins them with
    // a space to stay on one line. A missing neighbour still gets text, so a drag towards the end
    // of the list has something to show.
    auto preview = [](ui::Label& label, const AudioEntity::Ptr& track) {
        if (track)
            themed::setSmallTitleDetailString(label, track->nameValue(), track->artistName(), "\n");
        else
            themed::setSmallTitleDetailString(label, std::string(), std::string("No track"), "");
    };
    preview(*o.prevTrackLabel, list ? list->prev() : nullptr);
    preview(*o.nextTrackLabel, list ? list->next() : nullptr);
}

void MiniPlayerViewController::onPlaybackStatusChanged(std::optional<int> status) {
    if (!status) return;
    // Selected means "not playing" and shows the play image: status 1 clears the selection and
    // shows pause, while any other number selects it. A change without a value leaves the button
    // alone.
    outlets().playPauseButton->setSelected(*status != static_cast<int>(AudioPlaybackStatus::Playing));
}

// Toggles only when the play list has a current track. Otherwise, including when there is no
// player at all, the tap asks the application state to load a list of 50 random tracks, so the
// button does something on an empty player too.
void MiniPlayerViewController::togglePlaying() {
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    if (list && list->current()) {
        p->togglePlayPause();
        return;
    }
    if (auto state = state_.lock()) state->loadPlaylistWithRandomtracks(50, true);
}

void MiniPlayerViewController::audioRouteButtonClicked() {
    // performSegue returns an error only on failure. The toast is skipped when the state or its
    // toast service is missing.
    if (auto error = performSegue(kRouteSegue, this)) {
        auto state = state_.lock();
        if (auto toasts = state ? state->services().toasts : nullptr) toasts->showErrorToast("Play On...", error->description(), 3.0);
    }
}

void MiniPlayerViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject*) {
    // Other segues pass through untouched.
    if (segue.identifier() != kRouteSegue) return;
    std::weak_ptr<MiniPlayerViewController> weak = weakSelf();
    // This device's route opens what stands in for the system's output picker.
    auto result = configureContextMenuForAudioRouteSelection(
        *this, segue,
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto state = self->state_.lock();
            AudioOutputsSheet::presentOver(*self, self->chosenOutput_, state ? state->services().toasts : nullptr);
        },
        nullptr);
    if (result) TN_LOG("ui", kLogError, "[E] mini player: %s", result->description().c_str());
}

}  // namespace tonaric
