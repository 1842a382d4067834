#pragma once
// The widget host: what the phone's home screen does with the widgets the user placed. It
// tells the app which widgets are placed, draws each widget's current entry as an SVG file
// with its links beside it (RenderedWidgets.h), and keeps the drawings current: again at each
// entry's date, a new timeline at its reload date, and a new timeline at once whenever the
// app stamps a reload request (the stamp file is watched with inotify).
//
// Threads: main run loop. Construct, start and stop there; timers and the stamp watch call
// back there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Timer.h"
#include "platform/widgetkit/StaticConfiguration.h"

namespace platform::widgetkit {

struct WidgetHostOptions {
    std::filesystem::path outputFolder;        // where the drawings go (made 0700)
    std::filesystem::path widgetCenterFolder;  // the app's: reload stamp and placed widgets
    WidgetEnvironment environment;
    // One line for each thing worth telling (a drawing that failed, a reload the app asked for).
    std::function<void(const std::string&)> log;
};

class WidgetHost {
public:
    WidgetHost(std::vector<StaticConfiguration> widgets, WidgetHostOptions options);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // Places the widgets, draws them and keeps them current; false with the cause when the
    // folders cannot be made or watched.
    bool start(std::string* problem);
    void stop();

    // Asks every provider for a new timeline and draws (what a reload stamp does).
    void reloadTimelines(const std::string& why);
    // How many drawings changed something so far (the generation of links.json).
    std::uint64_t generation() const { return generation_; }
    // When the host next draws by itself; nothing when only the app can make it draw.
    std::optional<Date> nextWake() const { return nextWake_; }

private:
    struct Placed {
        StaticConfiguration configuration;
        std::optional<Timeline<WidgetEntryDrawing>> timeline;
        std::string lastSvg;
    };

    void loadTimeline(Placed& placed);
    void draw();
    void schedule();
    void wake();
    bool writePlacedWidgets(std::string* problem) const;
    bool watchReloadStamp(std::string* problem);
    void readStampEvents();
    void say(const std::string& line) const;

    std::vector<Placed> placed_;
    WidgetHostOptions options_;
    std::uint64_t generation_ = 0;
    std::uint64_t stampSeen_ = 0;
    std::optional<Date> nextWake_;
    std::shared_ptr<Timer> timer_;
    int inotifyFd_ = -1;
    ObserverToken stampWatch_;
    bool reloadPending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::widgetkit
