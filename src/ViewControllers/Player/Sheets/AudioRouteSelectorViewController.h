#pragma once
// The output picker ("Play On..."): every route the route manager knows, the active one
// marked, the routes that cannot take the current queue greyed (a queue with a radio station
// on a route that cannot play radio). A tap on a route starts the switch and the picker
// waits for the manager's answer: "Playing on %@" and the card closes, or, when the device
// holds another queue, the queue choice opens with the device's tracks. A tap on the active
// remote route opens the disconnect screen; on this device's active route it runs the
// presenter's block (the system's output picker). The list follows the manager's routes, and
// the card follows the list's height.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "ViewControllers/Player/Sheets/AudioRouteScreens.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class AudioRouteSelectorViewController : public platform::ui::ViewController,
                                         public platform::ui::TableViewDataSource,
                                         public platform::ui::TableViewDelegate,
                                         public AudioRouteTransitioningDelegate,
                                         public IViewControllerFullContentHeight,
                                         public AudioRouteSelectorPage {
public:
    TONARIC_UI_CLASS("AudioRouteSelectorViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "audioRouteSelectorVC";
    static constexpr const char* kQueueSegue = "selectQueueSegue";
    static constexpr const char* kDisconnectSegue = "disconnectAudioRouteSegue";

    explicit AudioRouteSelectorViewController(AudioRouteScreensEnvironment environment);

    void setLocalAudioRouteSelectorBlock(std::function<void()> block) override { localBlock_ = std::move(block); }
    const std::vector<AudioRoutePtr>& audioRoutes() const { return audioRoutes_; }
    bool queueContainsNetRadio() const { return queueContainsNetRadio_; }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_; }

    std::size_t numberOfAvailableAudioRoutes() const;
    bool determineIfQueueContainsNetRadio() const;
    bool playQueueIsCompatibleWithRoute(const AudioRoutePtr& route) const;
    void refreshDeviceList();

    double fullContentHeight() override;
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kAudioRouteRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

    void willTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override;
    void didTransitionFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to) override;
    void failedTransitioningFromRoute(const AudioRoutePtr& from, const AudioRoutePtr& to,
                                      const AudioRoutePlayer& remotePlayer) override;
    bool respondsToResolvePlayQueueToUse() const override { return true; }
    int resolvePlayQueueToUse() override { return kPlayQueueUndecided; }

private:
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    std::shared_ptr<AudioRouteTransitioningDelegate> asTransitioningDelegate();

    AudioRouteScreensEnvironment env_;
    std::function<void()> localBlock_;
    std::vector<AudioRoutePtr> audioRoutes_;
    bool hasSnapshot_ = false;
    bool queueContainsNetRadio_ = false;
    std::weak_ptr<AudioOutputDeviceDescription> transitioningPrevAudioRoute_, transitioningNextAudioRoute_;
    BasePlaylist::Ptr transitioningNextPlayList_;
    std::weak_ptr<AudioPlayerBase> transitioningNextAudioPlayer_;
    std::weak_ptr<AudioOutputDeviceDescription> route2disconnect_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    platform::ObserverToken routesToken_;
};

}  // namespace tonaric
