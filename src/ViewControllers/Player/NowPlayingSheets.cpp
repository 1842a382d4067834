// The now-playing screen's buttons and gestures that open sheets: the options menu, the
// equalizer selector, the output routes and the sleep timer, each through its storyboard
// segue, and the output sheet that stands in for the system's route picker.
#include "ViewControllers/Player/NowPlayingViewController.h"

#include "Application/ApplicationState.h"
#include "Application/ControllerServices.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "Logging/Log.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/Player/AudioOutputsSheet.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// These identifiers must match the storyboard's exactly: openSheet looks a segue up by them and
// prepareForSegue picks its setup by them.
constexpr const char* kContextMenuSegue = "showNowPlayingContextMenu";
constexpr const char* kEqualizerSegue = "selectEqualizerSegue";
constexpr const char* kRouteSegue = "showAudioRouteSelector";
constexpr const char* kSleepTimerSegue = "showSleepTimerContextMenu";
constexpr const char* kPlaylistSegue = "showPlaylistSegue";
constexpr double kSheetToastSeconds = 3.0;
}  // namespace

// Only the equalizer can be refused here: without a player, or with one that does not support it,
// the user gets a message and the segue is not performed. Other identifiers are left to the base
// class.
bool NowPlayingViewController::shouldPerformSegue(const std::string& identifier, ui::KitObject* sender) {
    if (identifier == kEqualizerSegue) {
        auto p = player();
        if (!p || !p->equalizerSupported()) {
            showNotSupported("Equalizer");
            return false;
        }
    }
    return ViewController::shouldPerformSegue(identifier, sender);
}

void NowPlayingViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject*) {
    const auto& id = segue.identifier();
    // Stays empty unless one of the configure calls below reports a problem; the playlist branch
    // never sets it.
    SheetResult result;
    if (id == kPlaylistSegue) {
        auto destination = segue.destination();
        // The class is checked by name first because the static_cast below does no check of its
        // own. A different destination, or missing state, leaves the entity unset.
        if (destination && destination->isKindOfClass(BrowseViewController::kClassName) && env_.state)
            static_cast<BrowseViewController&>(*destination).setPresentedEntity(env_.state->mediaPlayQueue());
    } else if (id == kContextMenuSegue) {
        result = configureContextMenuForAudioEntity(*this, currentItem(), nullptr, 0, segue, nullptr);
    } else if (id == kEqualizerSegue) {
        // The equalizer service may be absent; the selector is then configured with a null
        // manager.
        auto service = env_.state ? env_.state->equalizerManager() : nullptr;
        result = configureEqualizerSelectorForAudioEntity(*this, currentItem(), service ? service->manager() : nullptr, player(),
                                                          segue, nullptr);
    } else if (id == kRouteSegue) {
        // The sheet's callback holds the screen weakly, so it does not keep the screen alive, and
        // a tap after the screen is gone does nothing.
        std::weak_ptr<ui::ViewController> weak = sharedController();
        result = configureContextMenuForAudioRouteSelection(
            *this, segue,
            [weak] {
                if (auto self = weak.lock())
                    tonaric_tapRouteButton(*static_cast<NowPlayingViewController&>(*self).scene_->mpVolumeView);
            },
            nullptr);
    } else if (id == kSleepTimerSegue) {
        result = configureForSleepTimerSegue(*this, segue, [](ui::ViewController&) {});
    }
    // A problem is only logged. This function has no way to cancel, so the segue goes on.
    if (result) TN_LOG("ui", kLogError, "[E] now playing: %s", result->description().c_str());
}

void NowPlayingViewController::openSheet(const std::string& segue, const std::string& title) {
    // The segue is looked up for this screen's own storyboard identifier before it is performed.
    // With no storyboard or no such segue, an error toast shows for three seconds, provided there
    // is a toast presenter.
    auto board = storyboard();
    if (!board || !board->segue(storyboardIdentifier(), segue)) {
        // The storyboard does not have that sheet yet: say so rather than do nothing.
        if (auto t = toasts()) t->showErrorToast(title, "Not available yet", kSheetToastSeconds);
        return;
    }
    (void)performSegue(segue, this);
}

void NowPlayingViewController::equalizerButtonClicked() {
    // Asked before openSheet, so an unsupported equalizer gives its own message instead of opening
    // the sheet or showing "Not available yet".
    if (!shouldPerformSegue(kEqualizerSegue, this)) return;
    openSheet(kEqualizerSegue, "Equalizer");
}

void NowPlayingViewController::contextMenuButtonClicked() { openSheet(kContextMenuSegue, "Options"); }

// Does not go through openSheet because the fallback differs: a missing segue leads to the
// system's route picker, not to an error toast.
void NowPlayingViewController::audioRouteButtonClicked() {
    auto board = storyboard();
    if (board && board->segue(storyboardIdentifier(), kRouteSegue)) {
        (void)performSegue(kRouteSegue, this);
        return;
    }
    // Without the app's route screen the system's own picker is what this device offers.
    tonaric_tapRouteButton(*scene_->mpVolumeView);
}

void NowPlayingViewController::onSleepTimerTapped() { openSheet(kSleepTimerSegue, "Sleep Timer"); }

void NowPlayingViewController::onLongPressTogglePlayingButton(ui::GestureRecognizer& recognizer) {
    // A long press reports further states as it goes on and ends; acting on Began alone opens the
    // sheet once per press, while the finger is still down.
    if (recognizer.state() == ui::GestureState::Began) onSleepTimerTapped();
}

void NowPlayingViewController::singleTapOnImage() { contextMenuButtonClicked(); }

void NowPlayingViewController::longPressOnImage(ui::GestureRecognizer& recognizer) {
    // Same rule as for the play button: without it, the haptic and the menu would be triggered
    // again by the later states of one press.
    if (recognizer.state() != ui::GestureState::Began) return;
    ui::Haptics::play(ui::HapticKind::Selection);
    contextMenuButtonClicked();
}

// The sheet is handed env_.chosenOutput and the screen's toast presenter, and is presented over
// this screen directly, without a storyboard segue.
void NowPlayingViewController::presentAudioOutputsSheet() { AudioOutputsSheet::presentOver(*this, env_.chosenOutput, toasts()); }

}  // namespace tonaric
