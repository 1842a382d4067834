#pragma once
// The app as the program hosts it: the application state, the app delegate and the first
// screen, driven by the life-cycle events the phone's system would send, and the commands of
// the control socket (`handle`).
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Application/AppDelegate.h"
#include "Application/ApplicationState.h"
#include "Application/InitializationController.h"
#include "Application/NullServices.h"
#include "ProgramHooks.h"
#include "ProgramLinks.h"
#include "ProgramRoutes.h"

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
    void handle(const std::string& line, std::function<void(std::string)> reply);
    std::string handle(const std::string& line);  // commands that answer at once
    // Resign, background and terminate as the system does before it ends the app; then the
    // main run loop stops.
    void terminate();
    bool isTerminated() const { return terminated_; }

    // A JSON object of what the app is doing, indented unless `compact`.
    std::string stateJson(bool compact = false);

private:
    void post(const char* name);
    void lifecycle(const std::string& event);
    // What onboarding does with a server the user entered; then back to the first screen.
    void addServer(const std::string& arguments, std::function<void(std::string)> reply);
    void openUrl(const std::string& url, std::function<void(std::string)> reply);
    void loadRandomSongsIntoPlayer(std::function<void(std::size_t)> done);
    void deliverBackgroundTransfersOfLastRun();
    std::string remoteCommand(const std::string& name);

    ProgramHooks hooks_;
    std::unique_ptr<ProgramLinks> links_;
    std::unique_ptr<ProgramRoutes> routes_;
    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<RecordingToastPresenter> toasts_ = std::make_shared<RecordingToastPresenter>();
    std::unique_ptr<VLAppDelegate> delegate_;
    std::unique_ptr<InitializationController> initialization_;
    ApplicationRunState runState_ = ApplicationRunState::Inactive;
    std::vector<std::string> openedUrls_, shortcuts_;
    bool mainUI_ = false, onboarding_ = false;
    bool terminated_ = false;
    bool cachingBackgroundMode_ = false;
};

}  // namespace tonaric::program
