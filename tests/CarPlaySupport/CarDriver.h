#pragma once
// Drives the scripted car from a test: each command waits, running the main loop, for the
// car's answer (the car hands its requests to the main thread, so the loop must run).

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/carplay/CarSimulator.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::test {

class CarDriver {
public:
    using Car = platform::carplay::CarSimulator;

    template <class Command>
    std::string ask(Command command) {
        auto answer = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
        command([answer](const std::string& text) {
            std::lock_guard lock(answer->first);
            answer->second = text;
        });
        const bool answered = platform::RunLoop::main().runUntil([&] {
            std::lock_guard lock(answer->first);
            return answer->second.has_value();
        }, std::chrono::seconds(20));
        EXPECT_TRUE(answered) << "the car did not answer";
        std::lock_guard lock(answer->first);
        return answer->second.value_or("error: no answer");
    }
    std::string connect(Car::Options options = {}) {
        return ask([&](Car::Answer a) { car.connect(options, std::move(a)); });
    }
    std::string open(const std::string& path) {
        return ask([&](Car::Answer a) { car.open(*Car::parsePath(path), std::move(a)); });
    }
    std::string back() {
        return ask([&](Car::Answer a) { car.back(std::move(a)); });
    }
    std::string screen() {
        return ask([&](Car::Answer a) { car.screen(std::move(a)); });
    }
    std::string disconnect() {
        return ask([&](Car::Answer a) { car.disconnect(std::move(a)); });
    }
    // The rows shown, as "title|subtitle".
    static std::vector<std::string> rows(const std::string& json, const char* list = "items") {
        std::vector<std::string> out;
        const auto v = platform::parseJson(json);
        if (const auto* items = v[list].getArray())
            for (const auto& item : *items) out.push_back(item["title"].string() + "|" + item["subtitle"].string());
        return out;
    }
    // Waits (running the main loop) until the car read its screen again after a reload.
    bool waitForReread(std::uint64_t before) {
        return platform::RunLoop::main().runUntil([&] { return car.rereadCount() > before; }, std::chrono::seconds(20));
    }

    Car car;
};

}  // namespace tonaric::test
