#pragma once
// A scripted car: it connects (sets the manager's context, connects the kit's car scene and
// moves the audio session's output to a car-audio port), reads the tab row, opens lists
// (begin-loading first, then the count and each row), plays rows, goes back, reads the shown
// list again after every `reloadData` and `contentItemsChanged`, and disconnects (the output goes back to the
// speaker). What it shows is answered as JSON (`screenJson`).
//
// Threads: the car runs on a thread of its own; every member may be called from any thread
// and returns at once. Answers are called on the car's thread. The car calls the data source
// synchronously from its thread (the app hands those calls to its main thread), so nothing
// on the main thread may ever wait for the car; the car only posts work to the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/carplay/PlayableContentManager.h"
#include "platform/foundation/RunLoop.h"

namespace platform::carplay {

class CarSimulator {
public:
    struct Options {
        std::int64_t depth = 5;
        std::int64_t itemsCount = 100;
        std::string portName = "CarPlay";
    };
    // The car's screen after the command (JSON), or an error text starting with "error: ".
    using Answer = std::function<void(const std::string&)>;

    explicit CarSimulator(PlayableContentManager& manager = PlayableContentManager::sharedContentManager());
    ~CarSimulator();
    CarSimulator(const CarSimulator&) = delete;
    CarSimulator& operator=(const CarSimulator&) = delete;

    void connect(Options options, Answer answer);
    void tabs(Answer answer);
    void open(IndexPath path, Answer answer);
    // Answers when the app's completion arrives.
    void play(IndexPath path, Answer answer);
    void back(Answer answer);
    void disconnect(Answer answer);
    void screen(Answer answer);

    // Calls `changed` with the car's screen (as `screen` answers it) now and after every
    // change of it: a command, the car reading its list again. On the car's thread; null
    // stops the calls.
    void onScreenChange(std::function<void(const std::string& screen)> changed);

    // The PNG picture of a row on the screen, named as the screen names it ("tab-0",
    // "item-3"); nothing for a place without a picture.
    void artworkPng(const std::string& place, std::function<void(std::optional<std::string>)> answer);
    // Runs `work` on the car's thread (tests ask the data source from there).
    void onCarThread(std::function<void()> work);
    // The number of times the car read its screen again after a reload or a change of rows
    // (tests wait for it).
    std::uint64_t rereadCount() const;

    // "1.4.2" -> {1, 4, 2}; nothing for text that is not indexes joined by full stops.
    static std::optional<IndexPath> parsePath(const std::string& text);
    static std::string pathString(const IndexPath& path);

    class Car;

private:
    std::shared_ptr<Car> car_;
    std::thread thread_;
};

}  // namespace platform::carplay
