#pragma once
// The app as the program hosts it: the application state, the app delegate and the first
// screen in a window of the UI kit, driven by the life-cycle events the phone's system would
// send, and the commands of the control socket (`handle`).
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application/AppDelegate.h"
#include "Application/ApplicationState.h"
#include "Application/InitializationViewController.h"
#include "Application/NullServices.h"
#include "ControlSocket.h"
#include "ProgramHooks.h"
#include "ProgramCar.h"
#include "ProgramLinks.h"
#include "ProgramRoutes.h"
#include "ProgramToasts.h"
#include "platform/ui/Driver.h"

namespace platform::ui {
class Window;
namespace web {
class WebRenderer;
}
}  // namespace platform::ui

namespace tonaric::program {

class ProgramApp {
public:
    explicit ProgramApp(ProgramHooks hooks = {});
    ~ProgramApp();

    // Launches the app: delegate, launch notification, the app becomes active, the first
    // screen decides what to show.
    void launch();
    // One command line of the control socket; `reply` gets the answer line, at once or (for
    // commands that wait on the server) later.
    // `client`, when given, says when the one who asked stops waiting (a server check stops).
    void handle(const std::string& line, std::function<void(std::string)> reply,
                std::shared_ptr<ControlClient> client = nullptr);
    std::string handle(const std::string& line);  // commands that answer at once
    // Resign, background and terminate as the system does before it ends the app; then the
    // main run loop stops.
    void terminate();
    bool isTerminated() const { return terminated_; }

    // A JSON object of what the app is doing, indented unless `compact`.
    std::string stateJson(bool compact = false);

    // How the program chose its sound output (the player screen's output sheet names it);
    // set before `launch`.
    void setAudioOutputDescription(std::string text) { audioOutput_ = std::move(text); }
    // The browser renderer showing the screens, if one runs (`ui tree` answers its frame).
    void setRenderer(platform::ui::web::WebRenderer* renderer) { renderer_ = renderer; }
    // The scripted car (`car ...` and the page's Car panel).
    ProgramCar& car() { return car_; }
    // The window of the screens, with the first screen at its root.
    std::shared_ptr<platform::ui::Window> window() const { return window_; }

private:
    void post(const char* name);
    void lifecycle(const std::string& event);
    // What onboarding does with a server the user entered; then back to the first screen.
    void addServer(const std::string& arguments, std::function<void(std::string)> reply,
                   std::shared_ptr<ControlClient> client);
    void openUrl(const std::string& url, std::function<void(std::string)> reply);
    // `shortcut TYPE`: through the app delegate, as the home screen's quick action comes; the
    // answer is the outcome of the action's link.
    void performShortcut(const std::string& type, std::function<void(std::string)> reply);
    void loadRandomSongsIntoPlayer(std::function<void(std::size_t)> done);
    void deliverBackgroundTransfersOfLastRun();
    std::string remoteCommand(const std::string& name);
    // "ui tree", "ui tap ID|LABEL", "ui type TEXT", "ui alert BUTTON", "ui present SCENE" and
    // "ui present form:NAME" (a settings form by class name, pushed over the front screen): the
    // automation driver.
    std::string uiCommand(const std::string& arguments);

    ProgramHooks hooks_;
    std::unique_ptr<ProgramLinks> links_;
    std::unique_ptr<ProgramRoutes> routes_;
    ProgramCar car_;
    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<ProgramToasts> toasts_ = std::make_shared<ProgramToasts>();
    std::unique_ptr<VLAppDelegate> delegate_;
    std::shared_ptr<InitializationViewController> firstScreen_;
    std::shared_ptr<platform::ui::Window> window_;
    platform::ui::web::WebRenderer* renderer_ = nullptr;
    platform::ui::Driver driver_{platform::ui::Driver::Settling::PendingOnly};
    ApplicationRunState runState_ = ApplicationRunState::Inactive;
    std::vector<std::string> openedUrls_, shortcuts_;
    // The answer of the shortcut the app delegate is handing on now.
    std::function<void(std::string)> shortcutReply_;
    // Set by a command whose answer comes later (a pause an output confirms when it answers):
    // given the reply, it answers in its time.
    std::function<void(std::function<void(std::string)>)> answerLater_;
    std::string audioOutput_;
    bool mainUI_ = false, onboarding_ = false;
    bool terminated_ = false;
    bool cachingBackgroundMode_ = false;
};

}  // namespace tonaric::program
