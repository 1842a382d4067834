// What each part of the now-playing screen shows: each method re-reads its state and puts the
// display model's answer on its views. All of them may run at any time on the main thread.
#include "ViewControllers/Player/NowPlayingViewController.h"

#include "Application/ApplicationState.h"
#include "Application/SleepTimerController.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "AudioPlayback/Players/IosAudioPlayer.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/Player/NowPlayingDisplayModel.h"
#include "platform/ui/Animation.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Color;

namespace {

// Copies the fields into a plain value, so the display model's functions work without the entity
// itself.
nowplaying::Item itemOf(const AudioEntity& e) {
    nowplaying::Item item;
    item.name = e.nameValue();
    item.album = e.albumNameValue();
    item.artist = e.artistNameValue();
    item.genre = e.genreValue();
    item.durationSeconds = e.durationValue();
    item.starred = e.isStarred();
    item.radioStation = e.isRadioStation();
    return item;
}

// A missing album, artist or genre reaches the themed label as absent, not as an empty string.
std::optional<std::string> nonEmpty(const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); }

void showTitleBlock(ui::Label& label, const nowplaying::TitleBlock& block) {
    themed::setPlayingTrackString(label, block.title, nonEmpty(block.album), nonEmpty(block.artist), nonEmpty(block.genre));
}

}  // namespace

// The active colour comes from the scene's tint and the background from theme_, so applyTheme sets
// both before it calls the methods that end here. An inactive button keeps its corner radius,
// which does not show on a clear background.
void NowPlayingViewController::setToggleLook(ui::Button& button, bool active) {
    const Color tint = active ? scene_->tintColor() : elementTint();
    button.setTintColor(tint);
    // The theme gives every image view a tint of its own, which the button's would not override.
    button.imageView()->setTintColor(tint);
    if (active) {
        button.setBackgroundColor(theme_ ? theme_->nowPlayingBackgroundColorForToggleButtons() : Color::clearColor());
        button.layer().cornerRadius = 6.0;
    } else {
        button.setBackgroundColor(Color::clearColor());
    }
}

void NowPlayingViewController::updatePlayerControls() {
    updateSkipButtons();
    updateVolumeUI();
    auto p = player();
    // Stored before updateProgressUI, which reads the member. The cast drops the fraction, so 61.9
    // becomes 61; without a player the position is 0.
    currentItemPosition_ = static_cast<std::int64_t>(p ? p->currentItemPlayedSeconds() : 0.0);
    updateProgressUI();
    updatePlaylistNavigationUI();
    updateScrubbingUI();
    updateNowPlayingFromRadioStreamTags();
}

// The new duration has to be in currentItemDuration_ before the closing updateProgressUI, which
// hands it to the display model and stores the answer back. A null item is allowed: it gives the
// placeholder cover and a duration of 0.
void NowPlayingViewController::onCurrentItemChanged() {
    auto current = currentItem();
    loadCoverArtForAudioEntity(current);
    if (current && env_.state && env_.state->selectedMediaProvider())
        if (auto repository = env_.state->audioEntityRepository()) repository->resolveParentObjectsForAudioEntity(current);
    showTrackTitle();
    onCurrentItemPlayedSecondsChanged(std::nullopt);
    // A negative duration from the entity counts as 0.
    currentItemDuration_ = current ? std::max<std::int64_t>(0, current->durationValue()) : 0;
    updatePlaylistNavigationUI();
    updateStarringButton();
    updateScrubbingUI();
    // The progress display has put the player's description of this track in the format
    // line: an empty line would stay empty while the player's description does not change
    // (paused, or the next track in the same format).
    updateProgressUI();
    scene_->setNeedsLayout();
}

// Writes the stored title first. For a station updateNowPlayingFromRadioStreamTags then writes
// over it with what the stream tells; for a track it returns at once and the title stands.
void NowPlayingViewController::showTrackTitle() {
    auto current = currentItem();
    showTitleBlock(*scene_->whatsPlayingLabel, nowplaying::trackTitleBlock(current ? std::optional(itemOf(*current)) : std::nullopt));
    updateNowPlayingFromRadioStreamTags();
    scene_->setNeedsLayout();
}

// Fills both labels whichever is showing, because applyNextUpRule switches between them by size
// and does not touch their text.
void NowPlayingViewController::onNextItemChanged() {
    auto next = nextItem();
    if (next) {
        const auto name = next->nameValue(), album = next->albumNameValue(), artist = next->artistNameValue();
        themed::setNextTrackString(*scene_->whatsNextLabel, name, album, artist, false);
        themed::setNextTrackString(*scene_->whatsNextLabelTallLayout, name, album, artist, tabBarController() == nullptr);
    } else {
        // Nothing comes next (a station, the last track): no "NEXT UP:" over an empty line.
        scene_->whatsNextLabel->setText("");
        scene_->whatsNextLabelTallLayout->setText("");
    }
    updatePlaylistNavigationUI();
}

// The duration goes round in a circle: the stored one and the player's go in, the display model's
// answer comes out and is stored, and the next call, the slider's bubble and a seek all work from
// it.
void NowPlayingViewController::updateProgressUI() {
    auto p = player();
    auto current = currentItem();
    auto& s = *scene_;
    nowplaying::ProgressInputs in;
    in.hasCurrent = current != nullptr;
    in.radioStation = current && current->isRadioStation();
    in.isPlaying = p && p->isPlaying();
    in.position = currentItemPosition_;
    in.storedDuration = currentItemDuration_;
    in.playerDuration = p ? p->currentItemDurationSeconds() : 0;
    in.sliderTracking = s.progressSlider->isTracking();
    in.sliderValue = s.progressSlider->value();
    const auto out = nowplaying::progressDisplay(in);
    currentItemDuration_ = out.duration;
    s.currentTimeLabel->setText(out.timeText);
    // When the model gives no value, the thumb stays where it is.
    if (out.sliderValue) s.progressSlider->setValue(*out.sliderValue);
    s.cachingProgressView->setProgress(p ? p->cachingProgress() : 0.0);
    s.infoLabel->setText(p ? p->streamInfo() : std::string());
    s.progressSlider->setAccessibilityLabel(out.accessibilityLabel);
}

// Reads everything anew from the player and its playlist, so a caller need not say what changed.
// Without a player the flags are false and the rate is 1.
void NowPlayingViewController::updatePlaylistNavigationUI() {
    ++navigationRefreshes_;
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    auto current = list ? list->current() : nullptr;
    nowplaying::NavigationInputs in;
    in.hasPrev = list && list->prev();
    in.hasNext = list && list->next();
    in.playedSeconds = p ? p->currentItemPlayedSeconds() : 0;
    in.currentIsRadio = current && current->isRadioStation();
    in.isPlaying = p && p->isPlaying();
    in.repeat = list && list->repeat();
    in.random = list && list->random();
    if (auto eq = p ? p->equalizer() : nullptr) {
        in.hasEqualizer = true;
        in.equalizerName = eq->name();
    }
    in.canChangePlaybackRate = p && p->canChangePlaybackRate();
    in.variablePlaybackRateSupported = p && p->variablePlaybackRateSupported();
    in.playbackRate = p ? p->playbackRate() : 1.0f;
    const auto out = nowplaying::navigationDisplay(in);
    auto& s = *scene_;
    s.prevButton->setEnabled(out.prevEnabled);
    s.nextButton->setEnabled(out.nextEnabled);
    s.togglePlayingButton->setSelected(out.playSelected);
    setToggleLook(*s.repeatToggleButton, out.repeat == nowplaying::Look::Active);
    setToggleLook(*s.shuffleToggleButton, out.shuffle == nowplaying::Look::Active);
    setToggleLook(*s.equalizerButton, out.equalizer == nowplaying::Look::Active);
    s.equalizerButton->setAccessibilityHint(out.equalizerHint);
    setToggleLook(*s.playbackRateButton, out.rate == nowplaying::Look::Active);
    s.playbackRateButton->setTitle(out.rateTitle);
    // setToggleLook colours the button and its image but does not set the title's colour, so the
    // title gets the matching one here.
    s.playbackRateButton->setTitleColor(out.rate == nowplaying::Look::Active ? s.tintColor() : elementTint());
}

void NowPlayingViewController::updateScrubbingUI() {
    auto current = currentItem();
    const auto out = nowplaying::scrubbingDisplay(current != nullptr, current && current->isRadioStation());
    auto& s = *scene_;
    s.skipForwardButton->setEnabled(out.enabled);
    s.skipBackButton->setEnabled(out.enabled);
    s.skipForwardButton->setHidden(out.skipButtonsHidden);
    s.skipBackButton->setHidden(out.skipButtonsHidden);
    s.progressSlider->setEnabled(out.enabled);
    s.progressSlider->setHidden(out.sliderHidden);
    // The caching bar is hidden together with the slider, so it does not stay behind alone.
    s.cachingProgressView->setHidden(out.sliderHidden);
}

void NowPlayingViewController::updateSkipButtons() {
    const std::int64_t forward = env_.state ? env_.state->playerForwardSkipSeconds() : 30;
    const std::int64_t back = env_.state ? env_.state->playerBackwardSkipSeconds() : 30;
    const auto out = nowplaying::skipDisplay(forward, back);
    auto& s = *scene_;
    s.skipForwardButton->setTitle(out.forwardTitle);
    s.skipBackButton->setTitle(out.backwardTitle);
    // The forward button's image stands right of its title.
    const double imageWidth = s.skipForwardButton->imageView()->frame().width();
    // In a button 80 wide with an image 20 wide, the image gets a left inset of 60, which takes it
    // to the right edge, and the title moves 20 to the left into the place the image had. The
    // widths come from the present frames, so other widths need this worked out again.
    s.skipForwardButton->setImageEdgeInsets({0, s.skipForwardButton->frame().width() - imageWidth, 0, 0});
    s.skipForwardButton->setTitleEdgeInsets({0, -imageWidth, 0, imageWidth});
    s.skipForwardButton->setAccessibilityLabel(out.forwardLabel);
    s.skipBackButton->setAccessibilityLabel(out.backwardLabel);
    s.setNeedsLayout();
}

void NowPlayingViewController::updateVolumeUI() {
    auto p = player();
    auto& s = *scene_;
    const Color tint = p && p->isMuted() ? Color::redColor() : s.tintColor();
    s.mpVolumeView->setTintColor(tint);
    s.volumeSlider->setTintColor(tint);
}

void NowPlayingViewController::updateVolumeFromPlayer() {
    auto p = player();
    // During a drag the slider is left alone, since the player's value would pull the thumb from
    // under the finger.
    if (!p || !p->volumeControlSupported() || scene_->volumeSlider->isTracking()) return;
    scene_->volumeSlider->setValue(p->volume());
}

void NowPlayingViewController::updateCrossfadeUI() {
    auto p = player();
    // Two separate facts go in: whether crossfade is on, and whether the next transition will use
    // it. The picture's name is part of the answer, so the picture is set again on each call.
    const auto out = nowplaying::crossfadeDisplay(p && p->crossFade(), p && p->willCrossFadeNextTrack());
    auto& button = *scene_->gaplessCrossfadeToggleButton;
    button.setImageNamed(out.imageName, playerTintedImage(out.imageName, elementTint()));
    setToggleLook(button, out.look == nowplaying::Look::Active);
}

void NowPlayingViewController::updateReplayGainUI() {
    // Shows the stored setting, while the message in replayGainButtonClicked reads the player.
    // Without a state the button is inactive.
    setToggleLook(*scene_->replayGainButton, env_.state && env_.state->tweaks()->replayGainEnabled());
}

void NowPlayingViewController::updateStarringButton() {
    auto current = currentItem();
    const auto out = nowplaying::starDisplay(current && current->isStarred());
    auto button = scene_->starringButton;
    // The block has its own copies of the button pointer and the new value, so it does not lean on
    // this method's locals.
    ui::Animation::transition(*button, 0.2, "crossDissolve", [button, selected = out.selected] { button->setSelected(selected); });
    button->setAccessibilityLabel(out.accessibilityLabel);
}

void NowPlayingViewController::updateSleepTimerUI() {
    auto timer = env_.state ? env_.state->sleepTimerController() : nullptr;
    // A missing state or timer counts as a timer that is off.
    const auto out = nowplaying::sleepTimerDisplay(timer && timer->enabled());
    auto& button = *scene_->sleepTimerButton;
    button.setImageNamed(out.imageName, playerSymbolImage(out.imageName));
    button.setTitle(std::string());
    setToggleLook(button, out.look == nowplaying::Look::Active);
}

// Takes the first name that is not empty: the player's own, then its audio route's, then the route
// manager's. The result is empty when none of them has one.
std::string NowPlayingViewController::playerRouteName() const {
    auto p = player();
    std::string name = p ? p->name() : std::string();
    if (name.empty() && p && p->audioRoute()) name = p->audioRoute()->name();
    if (auto routes = routeManager(); name.empty() && routes) name = routes->nameForCurrentAudioRoute();
    return name;
}

void NowPlayingViewController::updateAudioRouteButton() {
    auto p = player();
    auto routes = routeManager();
    // With no player the category goes in as 1, and with no route manager the picture's name goes
    // in empty.
    const auto out = nowplaying::routeDisplay(p ? p->category() : 1, routes ? routes->imageNameForCurrentAudioRoute() : "",
                                              playerRouteName());
    auto& button = *scene_->audioRouteButton;
    setToggleLook(button, out.look == nowplaying::Look::Active);
    button.setImageNamed(out.imageName, playerTintedImage(out.imageName, elementTint()));
    button.imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
    button.setTitle(out.title);
    button.setTitleColor(out.look == nowplaying::Look::Active ? scene_->tintColor() : elementTint());
}

// Does nothing for a track or for no item, so showTrackTitle and updatePlayerControls call it
// without asking first. For a station it writes the whole title block again.
void NowPlayingViewController::updateNowPlayingFromRadioStreamTags() {
    auto current = currentItem();
    if (!current || !current->isRadioStation()) return;
    auto p = player();
    std::string streamTitle = p ? p->streamTitle() : std::string();
    std::string streamGenre;
    // The stream's genre is read from an IosAudioPlayer alone; with another kind of player it
    // stays empty, while the stream title is asked of whichever player there is.
    if (auto local = std::dynamic_pointer_cast<IosAudioPlayer>(p))
        if (auto tags = local->streamTags(); tags && tags->genre()) streamGenre = *tags->genre();
    showTitleBlock(*scene_->whatsPlayingLabel,
                   nowplaying::radioTitleBlock(itemOf(*current), streamTitle, streamGenre, p && p->isPlaying()));
    scene_->setNeedsLayout();
}

void NowPlayingViewController::onStreamInfoChanged() {
    auto p = player();
    // The same text as updateProgressUI writes, so a new description shows without waiting for the
    // next progress update.
    scene_->infoLabel->setText(p ? p->streamInfo() : std::string());
}

void NowPlayingViewController::loadCoverArtForAudioEntity(const std::shared_ptr<AudioEntity>& item) {
    auto& cover = *scene_->coverImageView;
    if (!item) {
        // Cancelled before the placeholder is set: a load still under way for the last item could
        // otherwise put its cover over it.
        tonaric_cancelCoverArtLoading(cover);
        cover.setImage(coverArtPlaceholderImage());
        return;
    }
    // The last argument is 0 until the screen has fully appeared and 0.5 from then on.
    tonaric_loadFullsizeCoverArtForAudioEntity(cover, *item, coverArtPlaceholderImage(), didFullyAppear_ ? 0.5 : 0);
}

}  // namespace tonaric
