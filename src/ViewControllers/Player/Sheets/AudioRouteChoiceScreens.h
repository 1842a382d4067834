#pragma once
// The two screens the output picker pushes in its card.
//
// Queue choice ("Use Play Queue From"): the device switched to plays another queue; one
// button keeps this device's queue, the other takes the device's. Either continues the
// switch with the route manager and closes the card. A tap beside the card answers "Please
// select queue" instead of closing it. The manager holds the screen weakly and asks it which
// queue to use only after it has closed, so the screen keeps itself alive until the manager
// reports the switch done or failed: otherwise playback would go back to this device against
// the user's choice.
//
// Disconnect: the active remote route's name with "Disconnect" (the device plays on) and
// "Disconnect and Stop". The screen closes when the manager is back on this device; a
// refused disconnect says "Failed to disconnect". When the route drops by itself while the
// screen shows, "Disconnected %@" and the card closes.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/Player/Sheets/AudioRouteScreens.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class AudioRouteQueueSelectorViewController : public platform::ui::ViewController,
                                              public AudioRouteTransitioningDelegate,
                                              public IViewControllerFullContentHeight {
public:
    TONARIC_UI_CLASS("AudioRouteQueueSelectorViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "audioRouteQueueSelectorVC";

    explicit AudioRouteQueueSelectorViewController(AudioRouteScreensEnvironment environment);

    void configure(const AudioRoutePtr& prevRoute, const AudioRoutePtr& nextRoute, BasePlaylist::Ptr nextPlayList,
                   const std::shared_ptr<AudioPlayerBase>& nextPlayer);
    static std::string queueNameForRoute(const AudioRoutePtr& route);
    bool shouldContinuteWithCurrentPlayQueue() const { return continueWithCurrent_; }
    // Whether the screen still keeps itself alive for the manager's question.
    bool awaitsRouteManager() const { return keepAlive_ != nullptr; }
    std::shared_ptr<platform::ui::Label> queueSelectorTitleLabel() const { return titleLabel_; }
    std::shared_ptr<platform::ui::Button> usePrevQueueButton() const { return prevButton_; }
    std::shared_ptr<platform::ui::Button> useNewQueueButton() const { return nextButton_; }

    void onUsePreviousQueueSelected();
    void onUseNextQueueSelected();

    double fullContentHeight() override;
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void willTransitionFromRoute(const AudioRoutePtr&, const AudioRoutePtr&) override {}
    void didTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override;
    void failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to,
                                      const AudioRoutePlayer& remotePlayer) override;
    bool respondsToResolvePlayQueueToUse() const override { return true; }
    int resolvePlayQueueToUse() override;

private:
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    void continueSwitch();

    AudioRouteScreensEnvironment env_;
    std::weak_ptr<AudioOutputDeviceDescription> prevRoute_, nextRoute_;
    BasePlaylist::Ptr nextPlayList_;
    std::weak_ptr<AudioPlayerBase> nextPlayer_;
    bool continueWithCurrent_ = false;
    std::shared_ptr<AudioRouteQueueSelectorViewController> keepAlive_;
    std::shared_ptr<platform::ui::View> headerBackground_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Button> prevButton_, nextButton_;
};

class AudioRouteDisconnectViewController : public platform::ui::ViewController,
                                           public AudioRouteTransitioningDelegate,
                                           public IViewControllerFullContentHeight {
public:
    TONARIC_UI_CLASS("AudioRouteDisconnectViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "audioRouteDisconnectVC";

    explicit AudioRouteDisconnectViewController(AudioRouteScreensEnvironment environment);

    void setAudioRoute(const AudioRoutePtr& route) { route_ = route; }
    AudioRoutePtr audioRoute() const { return route_.lock(); }
    std::shared_ptr<platform::ui::Label> routeNameTitleLabel() const { return titleLabel_; }
    std::shared_ptr<platform::ui::Button> disconnectButton() const { return disconnectButton_; }
    std::shared_ptr<platform::ui::Button> disconnectAndStopButton() const { return stopButton_; }

    void onAudioRouteDisconnectedAutonomously();
    void onDisconnectSelected();
    void onDisconnectAndStopSelected();

    double fullContentHeight() override;
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void willTransitionFromRoute(const AudioRoutePtr&, const AudioRoutePtr&) override {}
    void didTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override;
    void failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to,
                                      const AudioRoutePlayer& remotePlayer) override;

private:
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    void disconnect(bool stopPlaying);

    AudioRouteScreensEnvironment env_;
    std::weak_ptr<AudioOutputDeviceDescription> route_;
    bool disableAutonomousDisconnectMessage_ = false;
    platform::ObserverToken activeToken_;
    std::shared_ptr<platform::ui::View> headerBackground_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Button> disconnectButton_, stopButton_;
};

}  // namespace tonaric
