#pragma once
// The settings forms the program opens by name (`ui present form:NAME`), each made over the
// application's state and controllers when asked for.
//
// Threads: main thread only.

#include <memory>
#include <string>

namespace platform::ui {
class Driver;
}

namespace tonaric {

class ApplicationState;

void registerProgramSettingsForms(const std::shared_ptr<ApplicationState>& state);
// Pushes a screen of a new form of that name over the screen in front: "ok" or "error: ...".
std::string presentSettingsFormCommand(platform::ui::Driver& driver, const std::string& className);

}  // namespace tonaric
