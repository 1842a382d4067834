/*
 * Plays the part of a car that browses the app's playable content and starts playback from it. The
 * public methods post work to one car thread, which owns the screen state, and reply through an
 * Answer with either the screen as JSON or a text that begins with "error: ". Scene, audio route
 * and playback requests go on to the main thread, and results from the app are posted back to the
 * car thread before they touch any state. After each piece of work the screen is compared with the
 * last one announced, and a follower hears of a difference. A car must be connected before tabs,
 * open, play, back or disconnect will do anything.
 */
#include "platform/carplay/CarSimulator.h"

#include <atomic>
#include <charconv>

#include "platform/audio/Session.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"

namespace platform::carplay {

namespace {

// A row; its picture is named by its place on the screen ("tab-2", "item-5"), or empty.
Value rowValue(const ContentItemSnapshot& item, const std::string& place) {
    // artworkPng takes this same name back. It counts positions in the rows as last read, so after
    // a reread it can stand for another picture.
    return Value::dictionary({{"identifier", item.identifier},
                              {"title", item.title},
                              {"subtitle", item.subtitle},
                              {"container", item.container},
                              {"playable", item.playable},
                              {"artwork", item.artwork ? place : std::string()}});
}

}  // namespace

// Everything the car knows lives on its thread; the main thread is only posted to.
class CarSimulator::Car : public std::enable_shared_from_this<Car> {
public:
    explicit Car(PlayableContentManager& manager) : manager(manager) {}

    // Everything the car does runs here: whoever follows its screen hears of each change after.
    void post(std::function<void(Car&)> work) {
        // The queued work holds the Car weakly: the Car owns the loop, so a strong pointer in the
        // queue would keep both alive in a circle. Work that finds the Car gone is dropped, and
        // its answer is then not called.
        loop.post([weak = weak_from_this(), work = std::move(work)] {
            auto self = weak.lock();
            if (!self) return;
            work(*self);
            self->announceScreen();
        });
    }

    // Runs after the work, so an answer arrives before the announcement of the same change. Every
    // reread raises generation, which is part of the JSON, so a reread is announced even when the
    // rows came out the same.
    void announceScreen() {
        if (!screenChanged) return;
        std::string now = json();
        if (now == announced) return;
        announced = std::move(now);
        screenChanged(announced);
    }

    // A row as the app hands it out to this thread (a copy of its own).
    std::optional<ContentItemSnapshot> row(const std::shared_ptr<PlayableContentDataSource>& source, const IndexPath& path) {
        auto item = source->contentItemAtIndexPath(path);
        if (!item) return std::nullopt;
        return ContentItemSnapshot::of(*item);
    }

    // The empty path stands for the root, whose children are the tabs. itemsCount caps the tabs as
    // it does the rows of a list, and a child without an item is skipped.
    void readTabs() {
        ++generation;
        tabs.clear();
        auto source = manager.dataSource();
        if (!source) return;
        const std::int64_t count = std::min(source->numberOfChildItemsAtIndexPath({}), options.itemsCount);
        for (std::int64_t i = 0; i < count; ++i)
            if (auto tab = row(source, {i})) tabs.push_back(std::move(*tab));
    }

    // Needs tabs to be current, so callers that refresh both call readTabs first. It reads what
    // the app has now and does not ask it to begin loading.
    void readShown() {
        ++generation;
        items.clear();
        title.clear();
        if (shown.empty()) return;
        // If the tab on show has gone, the car falls back to the first one: with two tabs left, a
        // shown path of 3.1 becomes 0. With no tabs left nothing is shown.
        if (shown.front() >= static_cast<std::int64_t>(tabs.size())) shown = tabs.empty() ? IndexPath{} : IndexPath{0};
        auto source = manager.dataSource();
        if (!source || shown.empty()) return;
        if (auto self = row(source, shown)) title = self->title;
        const std::int64_t count = std::min(source->numberOfChildItemsAtIndexPath(shown), options.itemsCount);
        for (std::int64_t i = 0; i < count; ++i) {
            IndexPath p = shown;
            p.push_back(i);
            if (auto item = row(source, p)) items.push_back(std::move(*item));
        }
    }

    // Begin-loading first; the list is read when the app says it may be shown.
    void openPath(const IndexPath& path, const Answer& answer) {
        auto source = manager.dataSource();
        if (!source) {
            answer("error: the app offers no content to the car");
            return;
        }
        // The app may call back later and from another thread, so the result is posted to the car
        // thread before any state is touched.
        source->beginLoadingChildItemsAtIndexPath(path, [weak = weak_from_this(), path, answer](std::optional<Error> error) {
            auto self = weak.lock();
            if (!self) return;
            self->post([path, answer, error](Car& car) {
                if (error) {
                    answer("error: the list " + pathString(path) + " could not be loaded: " + error->description());
                    return;
                }
                // Set only once loading has succeeded; after a failure the previous list stays on
                // the screen.
                car.shown = path;
                car.readShown();
                answer(car.json());
            });
        });
    }

    // Gives the reason a list cannot be opened, or nothing if it can. The connection is checked
    // first, so the app is not questioned for a car that is not there.
    std::optional<std::string> openProblem(const IndexPath& path) {
        if (!connected) return "no car is connected (`tonaric car connect`)";
        if (path.empty()) return "name the list to open, as indexes joined by full stops";
        // A list's rows lie one level below its path, so the path must be shorter than the limit:
        // with a depth of 3, 0.2 can open and show rows at the third level, while 0.2.1 is
        // refused.
        if (static_cast<std::int64_t>(path.size()) >= options.depth)
            return "the car opens no list at depth " + std::to_string(path.size()) + " (its limit is " +
                   std::to_string(options.depth) + ")";
        auto source = manager.dataSource();
        if (!source) return "the app offers no content to the car";
        auto item = row(source, path);
        if (!item) return "there is nothing at " + pathString(path);
        // A path of one index is a tab, which opens whether or not the app marks it as a
        // container.
        if (path.size() > 1 && !item->container) return "'" + item->title + "' is not a list";
        return std::nullopt;
    }

    // The same text serves as answer and as the comparison in announceScreen, so a field added
    // here also makes its changes announced.
    std::string json() const {
        Array tabValues, rowValues;
        for (std::size_t i = 0; i < tabs.size(); ++i) tabValues.push_back(rowValue(tabs[i], "tab-" + std::to_string(i)));
        for (std::size_t i = 0; i < items.size(); ++i) rowValues.push_back(rowValue(items[i], "item-" + std::to_string(i)));
        return toJson(Value::dictionary({{"connected", connected},
                                         {"generation", static_cast<std::int64_t>(generation)},
                                         {"depth", options.depth},
                                         {"tabs", Value(std::move(tabValues))},
                                         {"shown", pathString(shown)},
                                         {"title", title},
                                         {"items", Value(std::move(rowValues))},
                                         {"played", played}}));
    }

    // Held by reference, also by playback work waiting on the main thread, so the manager must
    // outlive both.
    PlayableContentManager& manager;
    RunLoop loop;
    // Atomic because rereadCount reads it from outside the car thread.
    std::atomic<std::uint64_t> rereads{0};
    // the car's thread only
    bool connected = false;
    Options options;
    std::vector<ContentItemSnapshot> tabs, items;
    // The first index is the tab and the rest lead down into its lists; empty means nothing is
    // shown.
    IndexPath shown;
    std::string title, played;
    std::uint64_t generation = 0;
    ObserverToken reloadToken;
    std::function<void(const std::string&)> screenChanged;
    std::string announced;  // the screen last handed to screenChanged
};

CarSimulator::CarSimulator(PlayableContentManager& manager) : car_(std::make_shared<Car>(manager)) {
    // The thread writes to this local by reference, so the constructor waits until the loop has
    // run its first task. That keeps the reference valid and means the loop is running before any
    // caller can post or destroy.
    std::atomic<bool> running{false};
    thread_ = std::thread([car = car_, &running] {
        car->loop.post([&running] { running = true; });
        car->loop.run();
    });
    while (!running) std::this_thread::yield();
}

CarSimulator::~CarSimulator() {
    // Posted to the loop directly, so no screen is announced on the way out. The plain pointer
    // holds because car_ lives until after the join. The join also means the simulator must not be
    // destroyed from its own car thread, for example inside an Answer.
    car_->loop.post([car = car_.get()] {
        car->reloadToken.reset();
        car->loop.stop();
    });
    thread_.join();
}

void CarSimulator::connect(Options options, Answer answer) {
    car_->post([options, answer = std::move(answer)](Car& car) {
        if (car.connected) {
            answer("error: a car is already connected");
            return;
        }
        car.options = options;
        car.connected = true;
        car.played.clear();
        // The limits are published before the first read, so a data source that looks at them
        // while answering sees this car's values.
        car.manager.setContext({true, options.depth, options.itemsCount, true});
        const std::string port = options.portName;
        RunLoop::main().post([port] {
            ui::Application::shared().connectCarPlayScene();
            audio::Session::shared().changeRoute(audio::Session::RouteChangeReason::NewDeviceAvailable, {{"CarAudio", port}});
        });
        // Registered before the tabs are read, so a reload that comes during the first read leads
        // to another read and is not lost.
        car.reloadToken = car.manager.addReloadListener([weak = car.weak_from_this()] {
            if (auto self = weak.lock())
                self->post([](Car& c) {
                    // A reload may have been queued just before a disconnect; without this test it
                    // would fill the cleared screen again.
                    if (!c.connected) return;
                    c.readTabs();
                    c.readShown();
                    ++c.rereads;
                });
        });
        car.readTabs();
        if (car.tabs.empty()) {
            answer(car.json());
            return;
        }
        // The answer comes when the first tab has loaded or failed to, not when the connection is
        // made.
        car.openPath({0}, answer);
    });
}

void CarSimulator::tabs(Answer answer) {
    car_->post([answer = std::move(answer)](Car& car) {
        if (!car.connected) {
            answer("error: no car is connected (`tonaric car connect`)");
            return;
        }
        car.readTabs();
        car.readShown();
        answer(car.json());
    });
}

void CarSimulator::open(IndexPath path, Answer answer) {
    car_->post([path = std::move(path), answer = std::move(answer)](Car& car) {
        if (auto problem = car.openProblem(path)) {
            answer("error: " + *problem);
            return;
        }
        car.openPath(path, answer);
    });
}

void CarSimulator::play(IndexPath path, Answer answer) {
    car_->post([path = std::move(path), answer = std::move(answer)](Car& car) {
        if (!car.connected) {
            answer("error: no car is connected (`tonaric car connect`)");
            return;
        }
        auto source = car.manager.dataSource();
        // The row is asked of the app afresh and not taken from the screen, so a path the car is
        // not showing can be played too.
        auto item = source && !path.empty() ? car.row(source, path) : std::nullopt;
        if (!item) {
            answer("error: there is nothing at " + pathString(path));
            return;
        }
        if (!item->playable) {
            answer("error: '" + item->title + "' cannot be played");
            return;
        }
        // The delegate is called on the main thread. The title is copied now, so the reply names
        // the row that was chosen even if the list changes before playback starts.
        RunLoop::main().post([weak = car.weak_from_this(), &manager = car.manager, path, title = item->title, answer] {
            auto delegate = manager.delegate();
            auto done = [weak, title, answer](std::optional<Error> error) {
                if (auto self = weak.lock())
                    self->post([title, answer, error](Car& c) {
                        if (error) {
                            answer("error: '" + title + "' did not play: " + error->description());
                            return;
                        }
                        c.played = title;
                        answer(c.json());
                    });
            };
            // Without a delegate the failure goes through done as well, so that the answer is
            // still given on the car thread.
            if (!delegate) {
                done(Error("CarSimulator", 1));
                return;
            }
            delegate->initiatePlaybackOfContentItemAtIndexPath(manager, path, done);
        });
    });
}

void CarSimulator::back(Answer answer) {
    car_->post([answer = std::move(answer)](Car& car) {
        if (!car.connected) {
            answer("error: no car is connected (`tonaric car connect`)");
            return;
        }
        // A path of one index is a tab, and an empty one shows nothing; neither has a parent list.
        // From 0.3.1 the car goes back to 0.3.
        if (car.shown.size() <= 1) {
            answer("error: the car shows a tab: there is nothing to go back to");
            return;
        }
        car.shown.pop_back();
        car.readShown();
        answer(car.json());
    });
}

void CarSimulator::disconnect(Answer answer) {
    car_->post([answer = std::move(answer)](Car& car) {
        if (!car.connected) {
            answer("error: no car is connected");
            return;
        }
        // The played title and the generation outlast the disconnect; the next connect clears the
        // title, while the generation keeps counting.
        car.connected = false;
        car.reloadToken.reset();
        car.tabs.clear();
        car.items.clear();
        car.shown.clear();
        car.title.clear();
        car.manager.setContext({false, car.options.depth, car.options.itemsCount, false});
        RunLoop::main().post([] {
            audio::Session::shared().changeRoute(audio::Session::RouteChangeReason::OldDeviceUnavailable, {{"Speaker", "Speaker"}});
        });
        answer(car.json());
    });
}

// Reports the state as last read, without asking the app again, and answers even when no car is
// connected.
void CarSimulator::screen(Answer answer) {
    car_->post([answer = std::move(answer)](Car& car) { answer(car.json()); });
}

void CarSimulator::artworkPng(const std::string& place, std::function<void(std::optional<std::string>)> answer) {
    car_->post([place, answer = std::move(answer)](Car& car) {
        const std::vector<ContentItemSnapshot>* rows = nullptr;
        std::string index;
        if (place.rfind("tab-", 0) == 0) {
            rows = &car.tabs;
            index = place.substr(4);
        } else if (place.rfind("item-", 0) == 0) {
            rows = &car.items;
            index = place.substr(5);
        }
        std::size_t i = 0;
        auto [ptr, ec] = std::from_chars(index.data(), index.data() + index.size(), i);
        // The whole rest of the name must be a number within the rows: item-5 needs at least six
        // of them, while item-, item-5x and item--1 get no picture.
        if (!rows || index.empty() || ec != std::errc() || ptr != index.data() + index.size() || i >= rows->size() ||
            !(*rows)[i].artwork) {
            answer(std::nullopt);
            return;
        }
        answer((*rows)[i].artwork->pngData());
    });
}

// Replaces the earlier follower, and an empty function ends the announcements. The follower is
// called on the car thread.
void CarSimulator::onScreenChange(std::function<void(const std::string& screen)> changed) {
    car_->post([changed = std::move(changed)](Car& car) {
        car.screenChanged = changed;
        car.announced.clear();  // the first call says how the screen is now
    });
}

void CarSimulator::onCarThread(std::function<void()> work) {
    car_->post([work = std::move(work)](Car&) { work(); });
}

// Counts rereads caused by the app's reload notice, not those asked for through tabs. It rises
// after both reads, so a caller that sees it grow knows the rows are already new.
std::uint64_t CarSimulator::rereadCount() const { return car_->rereads.load(); }

// Turns 0.2.5 into the indexes 0, 2 and 5. One bad piece rejects the whole text: an empty one, a
// sign that makes it negative, a stray character or a number too large for 64 bits.
std::optional<IndexPath> CarSimulator::parsePath(const std::string& text) {
    IndexPath path;
    if (text.empty()) return std::nullopt;
    std::size_t start = 0;
    // The end itself is still a valid start, so the text "1." yields an empty last piece and is
    // refused. After a proper last piece, start is one past the end and the loop stops.
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        std::int64_t index = 0;
        const char* first = text.data() + start;
        const char* last = text.data() + dot;
        auto [ptr, ec] = std::from_chars(first, last, index);
        if (first == last || ec != std::errc() || ptr != last || index < 0) return std::nullopt;
        path.push_back(index);
        start = dot + 1;
    }
    return path;
}

std::string CarSimulator::pathString(const IndexPath& path) {
    std::string s;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) s += '.';
        s += std::to_string(path[i]);
    }
    return s;
}

}  // namespace platform::carplay
