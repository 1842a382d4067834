#include "ProgramApp.h"
#include "UiTapCommand.h"
#include "ProgramSettingsForms.h"
#include "RemoteStopAnswer.h"

#include "ServerAddress.h"
#include "ServerCheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Application/AppUseTracker.h"
#include "Application/ScreenSleepController.h"
#include "Application/SleepTimerController.h"
#include "AudioEqualizer/Equalizer.h"
#include "CarPlaySupport/CarPlayController.h"
#include "AudioPlayback/AudioOutputDevice/AudioOutputDeviceDescription.h"
#include "AudioPlayback/NowPlaying/NowPlayingInfo.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "DeepLinks/DeepLinkGrammar.h"
#include "Logging/Log.h"
#include "Themes/ColorPickerViewController.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/BrowseInorderPlayQueueDataSource.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "Application/UITweaks.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/ServerBasedDataSource.h"
#include "ViewControllers/Main/MainScenes.h"
#include "ViewControllers/Main/VLTabBarController.h"
#include "ViewControllers/Onboarding/OnboardingScenes.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "ViewControllers/Player/PlayerScenes.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/BackgroundTask.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/net/background/BackgroundSession.h"
#include "platform/media/RemoteCommandCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebRenderer.h"

namespace tonaric::program {

ProgramApp::ProgramApp(ProgramHooks hooks) : hooks_(std::move(hooks)) {}
ProgramApp::~ProgramApp() = default;

void ProgramApp::post(const char* name) {
    TN_LOG("app", kLogDebug, "posting %s", name);
    platform::NotificationCenter::defaultCenter().post(name);
}

// Transfers an earlier run left unfinished (the program was killed, or ended while they ran)
// are taken up as the system relaunches an app for its session's events: the delegate hands
// the session a callback that runs once everything has been delivered.
void ProgramApp::deliverBackgroundTransfersOfLastRun() {
    if (!state_->selectedMediaProvider()) return;
    auto background = state_->backgroundDownloadManager();
    if (!background ||
        !platform::net::BackgroundSession::hasJournaledTasks(background->sessionIdentifier(), background->folder()))
        return;
    TN_LOG("app", kLogInfo, "taking up the background transfers of the last run");
    delegate_->handleEventsForBackgroundURLSession(background->sessionIdentifier(), [] {
        TN_LOG("app", kLogInfo, "background transfers of the last run delivered");
    });
}

void ProgramApp::launch() {
    AppDelegateHooks hooks;
    hooks.applicationState = [this] {
        if (!state_) {
            state_ = ApplicationState::sharedInstance();
            state_->services().toasts = toasts_;
            state_->connectivityServices().showToast = [toasts = toasts_](const std::string& text) { toasts->showMiniMessage(text); };
            // The messages about the server's connection follow the tweak from the start.
            state_->serverConnectivityErrorDelegate();
            // The selected server is reached through the system's network state.
            state_->useServerConnectivityManager();
            links_ = std::make_unique<ProgramLinks>(state_);
            links_->askOnScreen([this] { return window_; });
            routes_ = std::make_unique<ProgramRoutes>(state_);
            // The car's tree is made once a server is loaded.
            state_->services().makeCarPlayController = [] { return CarPlayController::create(); };
        }
        return state_;
    };
    hooks.runState = [this] { return runState_; };
    // The stored theme, or the day or night theme for the screen's brightness.
    hooks.initializeTheme = [this] { state_->initializeTheme(); };
    // Resigning active: the lock screen and the desktop get the now-playing facts afresh.
    hooks.refreshNowPlayingInfo = [this] {
        auto active = state_->audioPlayer();
        if (auto base = std::dynamic_pointer_cast<AudioPlayerBase>(active ? active->controlledPlayer() : nullptr))
            base->updateNowPlayingInfoCenterWithCurrentTrackInfo();
    };
    hooks.updateArtworkIfNeeded = [] { NowPlayingInfo::sharedInstance()->updateArtworkIfNeeded(); };
    // Entering the background: edited playlists and pending scrobbles go to the server, and
    // the library's size goes to the usage figures.
    hooks.syncTaskWhenBackgrounded = [this] { state_->syncTaskWhenBackgrounded(); };
    hooks.libraryCounts = [this] {
        LibraryCounts counts;
        auto server = state_->selectedMediaProvider();
        if (!server) return counts;
        auto size = [](const std::shared_ptr<AudioEntity>& container) -> std::int64_t {
            return container ? static_cast<std::int64_t>(container->countOf("children")) : 0;
        };
        counts.artists = size(server->rootEntity());
        counts.albums = size(server->albumsRoot());
        counts.tracks = size(server->tracksRoot());
        counts.playlists = size(server->playlistContainer());
        return counts;
    };
    // With nothing else to do in the background, the content of deleted servers goes.
    hooks.makeDatabaseJanitor = [] { return makeLibraryDatabaseJanitor(); };
    // Becoming active: a server that could not be reached is tried again.
    hooks.retryServerConnectionIfNeeded = [this] {
        if (auto manager = state_->serverConnectivityManager()) manager->retryServerConnectionIfNeeded();
    };
    hooks.queuedDownloadCount = [this]() -> std::size_t {
        auto queue = state_->mediaDownloadQueue();
        return queue ? queue->children().size() : 0;
    };
    hooks.setCachingBackgroundMode = [this](bool background) {
        TN_LOG("app", kLogInfo, "cache downloads %s", background ? "handed to background transfers" : "back in the app");
        cachingBackgroundMode_ = background;
        if (auto coordinator = state_->cachingCoordinator()) coordinator->setBackgroundMode(background);
    };
    // The background transfers' session: the system's callback for its events goes to the
    // selected server's background downloads.
    hooks.backgroundSessionIdentifier = [this] {
        auto background = state_->backgroundDownloadManager();
        return background ? background->sessionIdentifier() : std::string();
    };
    hooks.setBackgroundSessionCompletion = [this](std::function<void()> completion) {
        if (auto background = state_->backgroundDownloadManager()) background->setCompletionHandler(std::move(completion));
    };
    // In the background the library is checked against the audio cache (at most hourly).
    hooks.startCacheConsistencyCheck = [this] { return state_->startCacheConsistencyCheck(); };
    hooks.saveMainContext = [this] {
        if (state_->environment().saveMainContext) state_->environment().saveMainContext(nullptr);
    };
    hooks.performShortcut = [this](const std::string& kind) {
        TN_LOG("app", kLogInfo, "quick action %s", kind.c_str());
        shortcuts_.push_back(kind);
        auto reply = std::exchange(shortcutReply_, nullptr);
        if (!reply) reply = [](const std::string&) {};
        if (hooks_.performShortcut) {
            reply(hooks_.performShortcut(kind) ? "ok" : "error: the quick action was not taken");
        } else if (links_) {
            links_->performShortcut(kind, std::move(reply));
        } else {
            reply("error: the player is not ready for links yet");
        }
    };
    hooks.publishQuickActions = [this] {
        if (state_ && state_->quickActionsManager() && links_) links_->quickActions()->publishQuickActions();
    };
    delegate_ = std::make_unique<VLAppDelegate>(std::move(hooks));
    delegate_->didFinishLaunching("{}");
    post(kDidFinishLaunchingNotification);
    lifecycle("active");

    InitializationHooks init;
    init.onboardingCompleted = [this] { return state_->onboardingCompletedIfKnown(); };
    init.didUpgrade = [] { return AppUseTracker::defaultTracker().didUpgrade(); };
    init.notifyMediaProvidersOfUpgrade = [this] { state_->notifyMediaProvidersOfUpgrade(); };
    init.loadSelectedMediaProvider = [this] {
        state_->loadSelectedMediaProvider();
        deliverBackgroundTransfersOfLastRun();
    };
    init.checkFreeDiscSpaceLimit = [this] { state_->checkFreeDiscSpaceLimit(); };
    init.showInfo = [](const std::string& s) { TN_LOG("app", kLogInfo, "%s", s.c_str()); };
    init.showOnboarding = [this] {
        onboarding_ = true;
        std::puts("No server yet: add one with `echo PASSWORD | tonaric server add <url> <user>`.");
        std::fflush(stdout);
    };
    init.loadRandomSongsIntoPlayer = [this](std::function<void(std::size_t)> done) { loadRandomSongsIntoPlayer(std::move(done)); };
    init.showMainUI = [this] {
        mainUI_ = true;
        TN_LOG("app", kLogInfo, "main screens");
        std::puts("tonaric: main screens");
        std::fflush(stdout);
    };
    // The first screen comes from the main storyboard into a window of its own; showing the
    // window runs its appearance, which starts the decision.
    auto storyboard = platform::ui::Storyboard::named("Main");
    InitializationViewController::registerScene(*storyboard, [init] { return std::make_shared<InitializationViewController>(init); });
    // A home without a server goes on to onboarding, where the user adds one.
    registerOnboardingScenes(*storyboard, onboardingServerServices(state_), onboardingHarvestProgress(state_));
    // The library's lists: their user defaults, the repository's browse focus and the rest of
    // the application they read, the list classes, and the list screen with its rows.
    DataSourceEnvironment lists;
    lists.useApplicationState(state_);
    std::weak_ptr<ApplicationState> weakState = state_;
    lists.defaults = [weakState]() -> std::shared_ptr<platform::UserDefaults> {
        auto state = weakState.lock();
        return state ? state->environment().defaults : nullptr;
    };
    lists.setBrowseFocus = [weakState](const AudioEntity::Ptr& item) {
        auto state = weakState.lock();
        if (auto repository = state ? state->audioEntityRepository() : nullptr) repository->setBrowseFocus(item);
    };
    lists.applicationState = [weakState] { return weakState.lock(); };
    DataSourceEnvironment::set(std::move(lists));
    // The server lists start play lists of at most the tweak's number of tracks.
    state_->services().playlistTrackLimitSink = [](std::int64_t limit) { ServerBasedDataSource::setPlaylistTrackLimit(limit); };
    if (auto tweaks = state_->tweaks()) ServerBasedDataSource::setPlaylistTrackLimit(tweaks->playlistTrackLimit());
    registerBuiltInDataSourceClasses();
    registerPlayQueueDataSourceClass(state_);
    registerBrowseScenes(*storyboard, state_);
    // The main screens: the tab bar over the library menu, the configured lists and Home.
    registerMainScenes(*storyboard, state_, serverStatusServices(state_));
    // The player screens: the full-screen player's pages ("playerPageVC"), the now-playing
    // screen alone ("playerVC") and the queue page ("queueVC"), each also through `ui present`.
    registerPlayerScenes(*storyboard, NowPlayingEnvironment{state_, nullptr, audioOutput_});
    registerPlayerSegue(*storyboard, VLTabBarController::kSceneIdentifier);
    // The options menus of an item ("aeOptionsVC") and the card they open in.
    registerOptionsMenuScenes(*storyboard, state_);
    // The settings forms, opened for now by name (`ui present form:NAME`), and the colour
    // picker their colour rows open.
    registerColorPickerScene(*storyboard);
    registerProgramSettingsForms(state_);
    state_->services().tabBar = appTabBarPresentedScreens();
    firstScreen_ = std::static_pointer_cast<InitializationViewController>(storyboard->instantiateInitial());
    window_ = platform::ui::Window::make();
    window_->setRootViewController(firstScreen_);
    window_->makeKeyAndVisible();
    if (auto theme = TNThemeManager::shared()->activeTheme()) theme->activate();
}

void ProgramApp::lifecycle(const std::string& event) {
    if (event == "active") {
        if (runState_ == ApplicationRunState::Background) {
            runState_ = ApplicationRunState::Inactive;
            post(kWillEnterForegroundNotification);
        }
        runState_ = ApplicationRunState::Active;
        post(kDidBecomeActiveNotification);
    } else if (event == "resign") {
        runState_ = ApplicationRunState::Inactive;
        post(kWillResignActiveNotification);
    } else if (event == "background") {
        if (runState_ == ApplicationRunState::Active) post(kWillResignActiveNotification);
        runState_ = ApplicationRunState::Background;
        post(kDidEnterBackgroundNotification);
    } else if (event == "foreground") {
        runState_ = ApplicationRunState::Inactive;
        post(kWillEnterForegroundNotification);
    } else if (event == "terminate") {
        terminate();
    }
}

void ProgramApp::terminate() {
    if (terminated_) return;
    terminated_ = true;
    if (runState_ == ApplicationRunState::Active) lifecycle("resign");
    if (runState_ != ApplicationRunState::Background) lifecycle("background");
    post(kWillTerminateNotification);
    platform::RunLoop::main().stop();
}

namespace {

const char* statusName(AudioPlaybackStatus status) {
    switch (status) {
        case AudioPlaybackStatus::Stopped: return "stopped";
        case AudioPlaybackStatus::Playing: return "playing";
        case AudioPlaybackStatus::Paused: return "paused";
        case AudioPlaybackStatus::Interrupted: return "interrupted";
    }
    return "?";
}

platform::Value itemValue(const AudioEntity::Ptr& item) {
    if (!item) return platform::Value::null();
    platform::Dictionary d;
    d.set("id", item->providerIdValue());
    d.set("title", item->nameValue());
    return platform::Value(std::move(d));
}

// The active player as `state` shows it: status, play list, current item and progress.
void describePlayer(platform::Dictionary& d, const std::shared_ptr<AudioPlayerTarget>& player) {
    auto controlled = player ? player->controlledPlayer() : nullptr;
    if (!controlled) {
        d.set("player", player ? platform::Value(player->isPlaying() ? "playing" : "stopped") : platform::Value::null());
        d.set("playlist", platform::Value::null());
        d.set("currentItem", platform::Value::null());
        return;
    }
    d.set("player", statusName(controlled->audioPlaybackStatus()));
    auto list = controlled->playlist();
    if (!list) {
        d.set("playlist", platform::Value::null());
        d.set("currentItem", platform::Value::null());
    } else {
        platform::Dictionary l;
        l.set("count", static_cast<std::int64_t>(list->count()));
        l.set("currentIndex", static_cast<std::int64_t>(list->currentIndex()));
        l.set("repeat", list->repeat());
        l.set("shuffle", list->random());
        platform::Array items;
        constexpr std::uint64_t kShown = 100;  // enough to see; a long list is not dumped whole
        for (const auto& item : list->itemsInRange(0, std::min<std::uint64_t>(list->count(), kShown)))
            items.push_back(itemValue(item));
        l.set("items", platform::Value(std::move(items)));
        d.set("playlist", platform::Value(std::move(l)));
        d.set("currentItem", itemValue(list->current()));
    }
    if (auto base = std::dynamic_pointer_cast<AudioPlayerBase>(controlled)) {
        platform::Dictionary p;
        p.set("seconds", base->currentItemPlayedSeconds());
        p.set("duration", base->currentItemDurationSeconds());
        d.set("progress", platform::Value(std::move(p)));
        // The player screen's status line and its spinner.
        d.set("streamInfo", base->streamInfo());
        d.set("buffering", base->isBuffering());
    }
}

}  // namespace

std::string ProgramApp::stateJson(bool compact) {
    platform::Dictionary d;
    describePlayer(d, state_->audioPlayer());
    const char* rs = runState_ == ApplicationRunState::Active       ? "active"
                     : runState_ == ApplicationRunState::Background ? "background"
                                                                    : "inactive";
    d.set("applicationState", rs);
    d.set("onboardingCompleted", state_->onboardingCompleted());
    d.set("screen", mainUI_ ? "main" : onboarding_ ? "onboarding" : "initialization");
    auto server = state_->selectedMediaProvider();
    d.set("server", server ? platform::Value(server->address()) : platform::Value::null());
    auto connectivity = state_->serverConnectivityManager();
    d.set("serverStatus", server && connectivity ? platform::Value(serverStatusString(connectivity->serverStatus()))
                                                 : platform::Value::null());
    d.set("effectiveOfflineMode", state_->effectiveOfflineMode());
    d.set("harvesting", state_->mediaHarvestInProgress());
    const auto& harvestProblem = state_->lastHarvestProblem();
    d.set("harvestProblem", harvestProblem ? platform::Value(*harvestProblem) : platform::Value::null());
    auto downloads = state_->mediaDownloadQueue();
    d.set("queuedDownloads", static_cast<std::int64_t>(downloads ? downloads->children().size() : 0));
    d.set("backgroundTransfers", cachingBackgroundMode_);
    auto coordinator = state_->services().queueCoordinator;
    d.set("cacheDownloads", coordinator ? platform::Value(CachingCoordinator::stringForState(coordinator->cachingCoordinatorState()))
                                        : platform::Value::null());
    // The preset in force, and the one the active player shapes its sound with.
    auto equalizers = state_->equalizerManager();
    auto activeEq = equalizers ? equalizers->activeEqualizer() : nullptr;
    d.set("equalizer", activeEq ? platform::Value(activeEq->name()) : platform::Value::null());
    auto player = state_->audioPlayer();
    auto playerEq = player ? player->equalizer() : nullptr;
    d.set("playerEqualizer", playerEq ? platform::Value(playerEq->name()) : platform::Value::null());
    // The screen stands in for the phone's: whether it may dim and lock while the app is in front.
    auto& sleep = state_->screenSleepController();
    platform::Dictionary screenSleep;
    screenSleep.set("mode", ScreenSleepController::nameForScreenSleepMode(sleep.screenSleepMode()));
    screenSleep.set("idleTimerDisabled", sleep.device().idleTimerDisabled());
    d.set("screenSleep", platform::Value(std::move(screenSleep)));
    const auto& nowPlaying = platform::media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    d.set("nowPlaying", nowPlaying ? *nowPlaying : platform::Value::null());
    platform::Array toastList;
    for (const auto& t : toasts_->shown())
        toastList.push_back(platform::Value(t.title.empty() ? t.subtitle : t.title + ": " + t.subtitle));
    d.set("toasts", platform::Value(std::move(toastList)));
    platform::Array urls;
    for (const auto& u : openedUrls_) urls.push_back(platform::Value(u));
    d.set("openedUrls", platform::Value(std::move(urls)));
    if (links_) links_->describe(d);
    if (routes_) routes_->describe(d);
    auto sleepTimer = state_->sleepTimerController();
    platform::Dictionary timer;
    timer.set("enabled", sleepTimer->enabled());
    timer.set("mode", sleepTimer->sleepTimerMode() == SleepTimerModeEndOfTrack ? "endOfTrack" : "countdown");
    timer.set("remainingTime", sleepTimer->remainingTime());
    d.set("sleepTimer", platform::Value(std::move(timer)));
    auto theme = TNThemeManager::shared()->activeTheme();
    d.set("theme", theme && theme->name() ? platform::Value(*theme->name()) : platform::Value::null());
    d.set("brightness", platform::ui::Screen::main().brightness());
    platform::Dictionary textSize;
    textSize.set("category", platform::ui::contentSizeCategoryShortName(platform::ui::Application::shared().preferredContentSizeCategory()));
    textSize.set("effectiveSize",
                 static_cast<std::int64_t>(TNThemeManager::shared()->dynamicTypeManager()->effectiveFontSize()));
    d.set("textSize", platform::Value(std::move(textSize)));
    d.set("voiceOver", platform::ui::Accessibility::isVoiceOverRunning());
    platform::JsonWriteOptions options;
    options.pretty = !compact;
    return platform::toJson(platform::Value(std::move(d)), options);
}

void ProgramApp::handle(const std::string& line, std::function<void(std::string)> reply,
                        std::shared_ptr<ControlClient> client) {
    if (line.rfind("server add ", 0) == 0) {
        addServer(line.substr(11), std::move(reply), std::move(client));
        return;
    }
    if (line.rfind("route ", 0) == 0 && routes_) {
        routes_->command(line.substr(6), std::move(reply));
        return;
    }
    if (line.rfind("car ", 0) == 0) {
        car_.command(line.substr(4), std::move(reply));
        return;
    }
    if (line.rfind("shortcut ", 0) == 0 && line.size() > 9) {
        performShortcut(line.substr(9), std::move(reply));
        return;
    }
    if (line.rfind("open ", 0) == 0 && line.size() > 5) {
        openUrl(line.substr(5), std::move(reply));
        return;
    }
    if (line == "lifecycle background") {
        // Answered once what going to the background saves is on disk: a player killed right
        // after the answer keeps it.
        lifecycle("background");
        platform::BackgroundTasks::shared().whenRunningTasksEnd(
            [reply = std::move(reply)] { platform::RunLoop::main().post([reply] { reply("ok"); }); });
        return;
    }
    std::string answer = handle(line);
    // A command whose outcome an output tells later leaves its answer to come.
    if (auto later = std::exchange(answerLater_, nullptr)) return later(std::move(reply));
    reply(std::move(answer));
}

void ProgramApp::openUrl(const std::string& url, std::function<void(std::string)> reply) {
    // Only scheme and command are kept: a link may carry a password anywhere.
    TN_LOG("app", kLogInfo, "open URL %s", deeplink::loggableLink(url).c_str());
    openedUrls_.push_back(deeplink::shownLink(url));
    constexpr std::size_t kOpenedUrlsKept = 10;
    if (openedUrls_.size() > kOpenedUrlsKept) openedUrls_.erase(openedUrls_.begin());
    if (hooks_.openUrl) {
        reply(hooks_.openUrl(url) ? "ok" : "error: the address is not one the player opens");
        return;
    }
    if (!links_) {
        reply("error: the player is not ready for links yet");
        return;
    }
    links_->openUrl(url, std::move(reply));
}

void ProgramApp::performShortcut(const std::string& type, std::function<void(std::string)> reply) {
    if (auto problem = ProgramLinks::shortcutProblem(type)) {
        reply("error: " + *problem);
        return;
    }
    shortcutReply_ = std::move(reply);
    delegate_->performActionForShortcutItem(type);
    // A delegate that did not hand the action on leaves its answer here.
    if (auto unheard = std::exchange(shortcutReply_, nullptr)) unheard("error: the quick action was not taken");
}

void ProgramApp::addServer(const std::string& arguments, std::function<void(std::string)> reply,
                           std::shared_ptr<ControlClient> client) {
    // A request made before the app has its state is not taken.
    if (!state_) {
        reply("error: the player is not ready yet");
        return;
    }
    // "<url> <user> <password>": the password is the rest of the line, spaces and all. The
    // line is never logged.
    const auto first = arguments.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : arguments.find(' ', first + 1);
    if (second == std::string::npos || second + 1 >= arguments.size()) {
        reply("error: server add needs an address, a user and a password");
        return;
    }
    ServerSwitchRequest request;
    request.url = normalizedServerAddress(arguments.substr(0, first));
    if (auto problem = serverAddressProblem(request.url)) {
        reply("error: " + *problem);
        return;
    }
    request.username = arguments.substr(first + 1, second - first - 1);
    request.password = arguments.substr(second + 1);
    // The answer is due within the bound from the command's arrival: a check that starts late
    // (the main loop was busy) has what is left of it, keeping a few seconds for the rest.
    double seconds = kServerCheckSeconds;
    if (client) {
        const double waited = std::chrono::duration<double>(ControlClient::Clock::now() - client->arrived()).count();
        seconds = std::clamp(static_cast<double>(kServerAddAnswerBound.count()) - 4 - waited, 1.0, kServerCheckSeconds);
    }
    auto keep = [client] { return !client || client->commit(); };
    auto cancel = addCheckedServer(state_, request, [this, reply](std::optional<std::string> problem) {
        if (problem) {
            reply("error: " + *problem);
            return;
        }
        state_->setOnboardingCompleted(true);
        TN_LOG("app", kLogInfo, "server added");
        // Onboarding unwinds to the first screen, which loads the random songs and then
        // shows the main screens: its screens go first (the first screen, showing again, goes
        // on by itself), else the main screens could not be shown over them.
        if (onboarding_ && !mainUI_) {
            if (firstScreen_->presentedViewController())
                firstScreen_->dismiss(false);
            else
                firstScreen_->controller().viewWillAppear();
        }
        reply("ok");
    }, seconds, keep);
    // Whoever asked has given up: the check stops and nothing of the server is kept.
    if (client)
        client->whenGone([cancel] {
            TN_LOG("app", kLogInfo, "server add: the check stopped, its client went away");
            cancel();
        });
}

void ProgramApp::loadRandomSongsIntoPlayer(std::function<void(std::size_t)> done) {
    auto harvester = state_->mediaHarvester();
    auto repository = state_->audioEntityRepository();
    if (!harvester || !repository) {
        done(0);
        return;
    }
    harvester->loadRandomSongs(InitializationController::kRandomSongCount, [this, repository, done](const platform::Value& result,
                                                                                                   const OptionalError& error) {
        if (error) TN_LOG("app", kLogWarning, "random songs: %s", error->description().c_str());
        std::vector<std::string> ids;
        for (const auto& id : result.arrayItems())
            if (id.isString()) ids.push_back(id.string());
        auto tracksRoot = state_->tracksRoot();
        repository->loadChildrenWithIds(ids, tracksRoot, [this, tracksRoot, done](std::vector<AudioEntity::Ptr> tracks) {
            auto player = state_->audioPlayer();
            auto controlled = player ? player->controlledPlayer() : nullptr;
            // The random songs only fill an empty player: a link that waited for the first
            // server may have put what it asked for there meanwhile.
            auto present = controlled ? controlled->playlist() : nullptr;
            if (present && present->count() > 0) {
                TN_LOG("app", kLogInfo, "random songs not loaded: the player has a play list already");
                done(0);
                return;
            }
            if (controlled && tracksRoot)
                controlled->setPlaylist(PlaylistFactory::playlistForAudioEntity(tracksRoot, tracks, 0,
                                                                                static_cast<std::int64_t>(tracks.size())));
            done(tracks.size());
        });
    });
}

std::string ProgramApp::remoteCommand(const std::string& arg) {
    using platform::media::RemoteCommandKind;
    using platform::media::RemoteCommandStatus;
    // What media keys, a headset or a lock screen would send.
    static const std::pair<const char*, RemoteCommandKind> kinds[] = {
        {"play", RemoteCommandKind::Play},           {"pause", RemoteCommandKind::Pause},
        {"stop", RemoteCommandKind::Stop},           {"toggle", RemoteCommandKind::TogglePlayPause},
        {"next", RemoteCommandKind::NextTrack},      {"previous", RemoteCommandKind::PreviousTrack},
        {"forward", RemoteCommandKind::SkipForward}, {"backward", RemoteCommandKind::SkipBackward},
    };
    auto& center = platform::media::RemoteCommandCenter::sharedCommandCenter();
    if (arg == "like" || arg == "unlike") {
        // A headset's like button: the lock screen offers it only as the settings say, but
        // one pressed by name is always taken, for the track playing now.
        auto active = state_ ? state_->audioPlayer() : nullptr;
        auto player = active ? active->controlledPlayer() : nullptr;
        auto list = player ? player->playlist() : nullptr;
        auto item = list ? list->current() : nullptr;
        if (!item) return "error: nothing is playing";
        auto starring = state_->starringController();
        if (!starring) return "error: no server to star it on";
        starring->setStarring(arg == "like", item);
        return "ok";
    }
    for (const auto& [name, kind] : kinds) {
        if (arg != name) continue;
        platform::media::RemoteCommandEvent event;
        event.kind = kind;
        auto active = state_ ? state_->audioPlayer() : nullptr;
        auto player = active ? active->controlledPlayer() : nullptr;
        auto list = player ? player->playlist() : nullptr;
        if (kind == RemoteCommandKind::NextTrack && list && list->current() && !list->next())
            return "error: this is the last track of the play list";
        if (kind == RemoteCommandKind::SkipForward || kind == RemoteCommandKind::SkipBackward) {
            // The lock screen shows the skip buttons only when the settings ask for them; a
            // skip asked for by name is always taken, by the interval the settings give.
            if (!list || !list->current()) return "error: nothing is playing";
            const auto& intervals = center.command(kind).preferredIntervals;
            const double seconds = !intervals.empty() && intervals.front() > 0 ? intervals.front() : 15.0;
            player->seekRelative(kind == RemoteCommandKind::SkipForward ? seconds : -seconds, true);
            return "ok";
        }
        if (kind == RemoteCommandKind::Stop && player && player->audioPlaybackStatus() == AudioPlaybackStatus::Stopped)
            return "error: the player is stopped already";
        const RemoteCommandStatus status = center.dispatch(event);
        // A pause or stop answered as not actionable left the player playing. An output that
        // stops only when it answers (the server's jukebox, a Cast device) is waited for; on
        // this device the pause did not take.
        if (status == RemoteCommandStatus::NoActionableNowPlayingItem &&
            (kind == RemoteCommandKind::Pause || kind == RemoteCommandKind::Stop)) {
            const int category = player ? player->category() : static_cast<int>(kAudioPlayerCategoryThisDevice);
            if (category == static_cast<int>(kAudioPlayerCategoryThisDevice)) return "error: the player still plays";
            const std::string command = kind == RemoteCommandKind::Pause ? "pause" : "stop";
            const std::string output =
                category == static_cast<int>(kAudioPlayerCategoryJukebox) ? "the server's jukebox" : "the Cast device";
            answerLater_ = [player, command, output](std::function<void(std::string)> reply) {
                RemoteStopAnswer::answerOnceStopped(player, command, output, std::move(reply));
            };
            return {};
        }
        switch (status) {
            case RemoteCommandStatus::Success: return "ok";
            case RemoteCommandStatus::NoSuchContent: return "error: nothing to play";
            case RemoteCommandStatus::NoActionableNowPlayingItem: return "error: nothing is playing";
            case RemoteCommandStatus::CommandFailed: return "error: the player does not take that command now";
        }
    }
    return "error: unknown remote command";
}

std::string ProgramApp::uiCommand(const std::string& arguments) {
    const auto space = arguments.find(' ');
    const std::string verb = arguments.substr(0, space);
    const std::string what = space == std::string::npos ? std::string() : arguments.substr(space + 1);
    auto answer = [](const platform::ui::DriverStatus& status) { return status.ok ? std::string("ok") : "error: " + status.error; };
    if (verb == "tree" && what.empty())
        return renderer_ ? renderer_->currentFrame() : platform::ui::TreeDump::screenJson(false);
    if (verb == "tap" && !what.empty()) return uiTapCommand(driver_, what);
    if (verb == "type" && !what.empty()) return answer(driver_.type(what));
    if (verb == "alert" && !what.empty()) return answer(driver_.answerAlert(what));
    if (verb == "present" && what.rfind("form:", 0) == 0) return presentSettingsFormCommand(driver_, what.substr(5));
    if (verb == "present" && !what.empty()) return answer(driver_.presentScene(*platform::ui::Storyboard::named("Main"), what));
    return "error: ui takes tree, tap ID|LABEL, type TEXT, alert BUTTON or present SCENE|form:NAME";
}

std::string ProgramApp::handle(const std::string& line) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "state" && (arg.empty() || arg == "--compact")) return stateJson(arg == "--compact");
    if (verb == "lifecycle") {
        static const char* events[] = {"active", "resign", "background", "foreground", "terminate"};
        for (const char* e : events)
            if (arg == e) {
                lifecycle(arg);
                return "ok";
            }
        return "error: unknown life-cycle event";
    }
    if (verb == "remote") return remoteCommand(arg);
    if (verb == "brightness" || verb == "text-size" || verb == "voiceover" || verb == "rotate")
        return platform::ui::applyDeviceCommand(verb, arg);
    if (verb == "ui") return uiCommand(arg);
    if (verb == "server" && links_ && (arg == "confirm" || arg == "drop")) return links_->serverCommand(arg);
    if (verb == "quit") {
        terminate();
        return "ok";
    }
    return "error: unknown command";
}

}  // namespace tonaric::program
