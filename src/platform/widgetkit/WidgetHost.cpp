/*
 * Keeps a set of widgets drawn as SVG files. start() prepares the folders, publishes the placed
 * widgets, watches the reload stamp, then loads every timeline and draws. After that the host is
 * driven by two callbacks: a changed stamp reloads all timelines, while the timer reloads only
 * those that are due. Both end in draw(), which writes what changed and sets the next timer
 * through schedule(). The members are used without a lock, so calls belong on the main run loop's
 * thread.
 */
#include "platform/widgetkit/WidgetHost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/widgetkit/RenderedWidgets.h"
#include "platform/widgetkit/SvgWriter.h"
#include "platform/widgetkit/WidgetCenter.h"

namespace platform::widgetkit {

namespace fs = std::filesystem;

WidgetHost::WidgetHost(std::vector<StaticConfiguration> widgets, WidgetHostOptions options) : options_(std::move(options)) {
    // The timeline starts out empty, and draw() and schedule() dereference it unchecked, so
    // loadTimeline() has to run for each widget before either of them.
    for (auto& widget : widgets) placed_.push_back({std::move(widget), std::nullopt, {}});
}

WidgetHost::~WidgetHost() {
    stop();
    *alive_ = false;
}

void WidgetHost::say(const std::string& line) const {
    if (options_.log) options_.log(line);
}

bool WidgetHost::start(std::string* problem) {
    std::error_code ec;
    fs::create_directories(options_.outputFolder, ec);
    // The chmod also covers a folder that already existed, which create_directories leaves as it
    // was. If ec is set, chmod is not called, so the message uses errno only when chmod itself
    // failed.
    if (ec || ::chmod(options_.outputFolder.c_str(), 0700) != 0) {
        if (problem) *problem = "the folder " + options_.outputFolder.string() + " cannot be made: " + (ec ? ec.message() : std::strerror(errno));
        return false;
    }
    fs::create_directories(options_.widgetCenterFolder, ec);
    if (ec) {
        if (problem) *problem = "the widget centre's folder " + options_.widgetCenterFolder.string() + " cannot be made: " + ec.message();
        return false;
    }
    if (!writePlacedWidgets(problem) || !watchReloadStamp(problem)) return false;
    // Read once the watch is in place and before the timelines load. A stamp that lands earlier is
    // covered by the load below; a later one raises an event with a new count.
    stampSeen_ = WidgetCenter::reloadStampCount(options_.widgetCenterFolder);
    for (auto& placed : placed_) loadTimeline(placed);
    draw();
    return true;
}

void WidgetHost::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    // The watch goes before the descriptor is closed, so the run loop does not keep watching a
    // number the system may hand out again. The resets make a second stop() harmless.
    stampWatch_.reset();
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    inotifyFd_ = -1;
    nextWake_.reset();
}

// The family is the environment's, the same for each widget, because the host draws them all in
// that one size.
bool WidgetHost::writePlacedWidgets(std::string* problem) const {
    Array list;
    for (const auto& placed : placed_)
        list.push_back(Value::dictionary({{"kind", placed.configuration.kind()}, {"family", widgetFamilyName(options_.environment.family)}}));
    Error error;
    const fs::path file = options_.widgetCenterFolder / kPlacedWidgetsFileName;
    if (writePropertyListFile(file, Value(std::move(list)), PropertyListFormat::Xml, &error)) return true;
    if (problem) *problem = "the placed widgets cannot be written to " + file.string() + ": " + error.description();
    return false;
}

bool WidgetHost::watchReloadStamp(std::string* problem) {
    // Non-blocking is required: readStampEvents() reads until nothing is left, and a blocking read
    // would hang the run loop there.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The app puts the stamp in place by a rename; a stamp written in place closes after writing.
    if (inotifyFd_ < 0 ||
        ::inotify_add_watch(inotifyFd_, options_.widgetCenterFolder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE) < 0) {
        if (problem) *problem = "the reload stamp in " + options_.widgetCenterFolder.string() + " cannot be watched: " + std::strerror(errno);
        return false;
    }
    // The callback holds only a weak reference to alive_. Once the host is destroyed the lock
    // fails, and the callback returns without touching it.
    std::weak_ptr<bool> alive = alive_;
    stampWatch_ = RunLoop::main().watchFileDescriptor(inotifyFd_, [this, alive](unsigned) {
        if (alive.lock()) readStampEvents();
    });
    return true;
}

void WidgetHost::readStampEvents() {
    alignas(inotify_event) char buffer[4096];
    bool stamped = false;
    while (true) {
        const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::strcmp(event->name, kReloadStampFileName) == 0) stamped = true;
            // Events vary in length, and len includes the padding after the name. With a 16-byte
            // header and a name padded to 32 bytes, the next event starts 48 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!stamped) return;
    const std::uint64_t stamp = WidgetCenter::reloadStampCount(options_.widgetCenterFolder);
    // One stamp can raise several events, so an unchanged count is ignored. While a reload is
    // queued, newer stamps are passed over, since that reload asks the providers later anyway: 7,
    // 8 and 9 in quick succession cause one reload, logged as 7.
    if (stamp == stampSeen_ || reloadPending_) return;
    stampSeen_ = stamp;
    // A burst of stamps (the app writes one at every player event) is one reload.
    reloadPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([this, alive, stamp] {
        if (!alive.lock()) return;
        reloadPending_ = false;
        reloadTimelines("the app asked for a reload (stamp " + std::to_string(stamp) + ")");
    });
}

void WidgetHost::reloadTimelines(const std::string& why) {
    say("drawing the widgets again: " + why);
    for (auto& placed : placed_) loadTimeline(placed);
    draw();
}

// Leaves at least one entry in the timeline whatever the provider did, which draw() relies on. The
// placeholder's policy is never, so the timer does not ask that provider again.
void WidgetHost::loadTimeline(Placed& placed) {
    TimelineProviderContext context;
    context.family = options_.environment.family;
    context.displaySize = options_.environment.size;
    placed.timeline = placed.configuration.timeline(context);
    if (!placed.timeline || placed.timeline->entries.empty()) {
        say("the widget " + placed.configuration.kind() + " gave no timeline entry; its placeholder is drawn until the app asks for a reload");
        placed.timeline = Timeline<WidgetEntryDrawing>{{placed.configuration.placeholder(context)}, TimelineReloadPolicy::never()};
    }
}

void WidgetHost::draw() {
    const Date now = Date::now();
    RenderedWidgets rendered;
    // The first draw writes the list even when no picture was written, for example with no widgets
    // at all.
    bool changed = generation_ == 0;
    for (auto& placed : placed_) {
        const auto& entries = placed.timeline->entries;
        const auto shown = entryShownAt(entries, now);
        const DisplayList list = entries[*shown].draw(options_.environment);
        std::string svg = svgDocument(list);
        const std::string& kind = placed.configuration.kind();
        if (svg != placed.lastSvg) {
            Error error;
            if (!isSafeWidgetKind(kind)) {
                say("the widget kind \"" + kind + "\" names no file; it is not drawn");
                continue;
            }
            if (files::writeFileAtomically(options_.outputFolder / renderedSvgFileName(kind), svg, &error)) {
                // Remembered only after a successful write, so a failed one is tried again at the
                // next draw. Such a widget stays in the list below, whereas one with an unusable
                // kind is skipped.
                placed.lastSvg = std::move(svg);
                changed = true;
            } else {
                say("the widget " + kind + " cannot be written: " + error.description());
            }
        }
        RenderedWidget widget{kind, placed.configuration.displayName(), list.size(), {}};
        for (const auto& link : list.links()) widget.links.push_back({link.frame, link.url, link.label});
        rendered.widgets.push_back(std::move(widget));
    }
    if (changed) {
        rendered.generation = ++generation_;
        std::string problem;
        if (!rendered.write(options_.outputFolder, &problem)) say(problem);
    }
    schedule();
}

void WidgetHost::schedule() {
    const Date now = Date::now();
    // The earliest date over all widgets wins. At 10:00:00, with an entry due at 10:05:00 and a
    // reload date of 9:59:00, the reload counts as 10:00:01 and the timer runs for one second.
    std::optional<Date> next;
    auto consider = [&next](std::optional<Date> date) {
        if (date && (!next || *date < *next)) next = date;
    };
    for (const auto& placed : placed_) {
        consider(nextEntryDateAfter(placed.timeline->entries, now));
        // A reload date that has already come is taken a second from now, not in a loop.
        if (auto reload = placed.timeline->reloadDate()) consider(std::max(*reload, now.addingSeconds(1)));
    }
    if (timer_) timer_->invalidate();
    timer_.reset();
    nextWake_ = next;
    // With no date ahead no timer is set, and only a new stamp brings the next draw.
    if (!next) return;
    std::weak_ptr<bool> alive = alive_;
    timer_ = Timer::scheduled(seconds(std::max(0.0, next->timeIntervalSince(now))), false, [this, alive](Timer&) {
        if (alive.lock()) wake();
    });
}

// Only widgets whose reload date has come ask their provider again; the others just move on to the
// entry now due. Should the timer fire early, nothing is reloaded and draw() schedules the
// remaining time.
void WidgetHost::wake() {
    const Date now = Date::now();
    for (auto& placed : placed_)
        if (auto reload = placed.timeline->reloadDate(); reload && *reload <= now) loadTimeline(placed);
    draw();
}

}  // namespace platform::widgetkit
