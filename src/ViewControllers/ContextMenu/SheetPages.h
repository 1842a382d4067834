#pragma once
// The pages the sheet operations (FormSheetContextMenu.h) configure, each recognised by the
// interface it adopts through the kit's explicit interface query. Every page also adopts
// IViewControllerFullContentHeight: the sheet reads its height once, when it is prepared.
//
// Threads: main thread only.

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"

namespace platform::ui {
class ViewController;
}

namespace tonaric {

class AudioEntity;
class AudioPlayerBase;
class BrowseViewControllerDataSource;
class EqualizerManager;

// Which menu an options page shows (0 the playing track's menu ... 13).
using ContextMenuType = unsigned;
inline constexpr ContextMenuType kContextMenuTypePlaybackPoint = 9;

// The options menu page ("aeOptionsVC").
class AudioEntityOptionsMenuPage {
public:
    static constexpr const char* kInterfaceName = "AudioEntityOptionsMenuPage";
    virtual ~AudioEntityOptionsMenuPage() = default;
    virtual void configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity,
                                         const std::shared_ptr<AudioEntity>& container, ContextMenuType type) = 0;
    // `station`: a station record of the radio directory.
    virtual void configureForRadioStation(const platform::Value& station, ContextMenuType type) = 0;
};

class EqualizerSelectorPage {
public:
    static constexpr const char* kInterfaceName = "EqualizerSelectorPage";
    virtual ~EqualizerSelectorPage() = default;
    virtual void configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity,
                                         const std::shared_ptr<EqualizerManager>& equalizerManager,
                                         const std::shared_ptr<AudioPlayerBase>& audioPlayer) = 0;
    virtual void setSourceViewController(std::weak_ptr<platform::ui::ViewController> source) = 0;
};

class AudioRouteSelectorPage {
public:
    static constexpr const char* kInterfaceName = "AudioRouteSelectorPage";
    virtual ~AudioRouteSelectorPage() = default;
    // Runs when this device's route is tapped while it is the active one.
    virtual void setLocalAudioRouteSelectorBlock(std::function<void()> block) = 0;
};

class BrowseContentFilterPage {
public:
    static constexpr const char* kInterfaceName = "BrowseContentFilterPage";
    virtual ~BrowseContentFilterPage() = default;
    virtual void configureForDataSource(const std::shared_ptr<BrowseViewControllerDataSource>& dataSource) = 0;
    virtual void setSourceViewController(std::weak_ptr<platform::ui::ViewController> source) = 0;
    virtual void setShowFromNavigationBar(bool fromNavigationBar) = 0;
    // The card's width: the widest row's fitting width.
    virtual double fullContentWidth() = 0;
};

// Pages the operations configure no further than their sheet: they are recognised by kind.
class SleepTimerPage {
public:
    static constexpr const char* kInterfaceName = "SleepTimerPage";
    virtual ~SleepTimerPage() = default;
};
class TipInProgressPage {
public:
    static constexpr const char* kInterfaceName = "TipInProgressPage";
    virtual ~TipInProgressPage() = default;
};
class MediaFilterPage {
public:
    static constexpr const char* kInterfaceName = "MediaFilterPage";
    virtual ~MediaFilterPage() = default;
};
class ServerSelectorPage {
public:
    static constexpr const char* kInterfaceName = "ServerSelectorPage";
    virtual ~ServerSelectorPage() = default;
};

}  // namespace tonaric
