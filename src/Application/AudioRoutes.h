#pragma once
// The output routes as the application state reaches them: the route manager behind its
// settings interface, the route sources behind the switch interface, the jukebox controller
// as a service, and the state as the manager's delegate (through a bridge that holds it
// weakly: the state owns the manager).
//
// Threads: main thread.

#include <memory>

#include "Application/ApplicationServices.h"
#include "Application/ControllerServices.h"
#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "AudioPlayback/AudioOutputDevice/SubsonicJukeboxDeviceDetector.h"
#include "AudioPlayback/ChromecastAudioPlayer/ChromeCastController.h"
#include "AudioPlayback/SubsonicJukebox/JukeboxController.h"

namespace tonaric {

class ApplicationState;

// A switch that is also a source of routes.
class RouteSourceTarget : public EnabledTarget {
public:
    virtual std::shared_ptr<AudioOutputDeviceDetectorProtocol> routeSource() const = 0;
};

class JukeboxDetectorTarget final : public RouteSourceTarget {
public:
    JukeboxDetectorTarget() : detector_(std::make_shared<SubsonicJukeboxDeviceDetector>()) {}
    void setEnabled(bool on) override { detector_->setEnabled(on); }
    std::shared_ptr<AudioOutputDeviceDetectorProtocol> routeSource() const override { return detector_; }
    const std::shared_ptr<SubsonicJukeboxDeviceDetector>& detector() const { return detector_; }

private:
    std::shared_ptr<SubsonicJukeboxDeviceDetector> detector_;
};

// The user's Cast devices: an array of {"name", "host", "port", "id"} dictionaries.
inline constexpr const char* kChromeCastDevicesKey = "kChromeCastDevices";

// The Cast controller as the state holds it: a switch and a source of Cast routes.
class ChromeCastControllerTarget final : public RouteSourceTarget {
public:
    explicit ChromeCastControllerTarget(std::shared_ptr<ChromeCastController> controller)
        : controller_(std::move(controller)) {}
    void setEnabled(bool on) override { controller_->setEnabled(on); }
    std::shared_ptr<AudioOutputDeviceDetectorProtocol> routeSource() const override { return controller_; }
    const std::shared_ptr<ChromeCastController>& controller() const { return controller_; }

private:
    std::shared_ptr<ChromeCastController> controller_;
};

class JukeboxControllerService final : public ApplicationService {
public:
    explicit JukeboxControllerService(const std::shared_ptr<MediaHarvesterBase>& client)
        : controller_(JukeboxController::newWithServer(client)) {}
    const char* className() const override { return "JukeboxController"; }
    const std::shared_ptr<JukeboxController>& controller() const { return controller_; }

private:
    std::shared_ptr<JukeboxController> controller_;
};

class AppAudioRouteManager final : public AudioRouteSettingsTarget {
public:
    explicit AppAudioRouteManager(std::shared_ptr<AudioRouteManager> manager) : manager_(std::move(manager)) {}
    void setConnectToLastUsedAudioRoute(bool on) override { manager_->setConnectToLastUsedAudioRoute(on); }
    // A source of routes joins the list; any other switch is no route source.
    void addAudioRouteDetector(const std::shared_ptr<EnabledTarget>& detector) override;
    const std::shared_ptr<AudioRouteManager>& manager() const { return manager_; }

private:
    std::shared_ptr<AudioRouteManager> manager_;
};

// The state's side of the route manager: its players by route, and what a switch changes.
class ApplicationRouteDelegate final : public AudioRouteManagerDelegate {
public:
    explicit ApplicationRouteDelegate(std::weak_ptr<ApplicationState> state) : state_(std::move(state)) {}
    AudioRoutePlayer playerForRoute(const AudioRoutePtr& route) override;
    void audioRouteManagerDidDeactivatePlayer(AudioRouteManager&, const AudioRoutePlayer&, const AudioRoutePtr&) override {}
    void audioRouteManagerDidActivatePlayer(AudioRouteManager& manager, const AudioRoutePlayer& player,
                                            const AudioRoutePtr& route) override;
    void audioRouteManagerDetectedCarPlayActive(AudioRouteManager& manager, bool active) override;

private:
    std::weak_ptr<ApplicationState> state_;
};

}  // namespace tonaric
