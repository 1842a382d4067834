#pragma once
// The widget program's commands: the widget host, and what a person or a test asks of the
// extension on the command line (its entries, its timeline, a widget drawn, its links, a tap).
//
// Threads: main thread.

#include <string>
#include <vector>

namespace tonaric::widgets::program {

// Runs one command line (without the program's name); the process's exit code: 0 done,
// 1 failed, 2 a command line the program does not know.
int runWidgetCommand(const std::vector<std::string>& args);

}  // namespace tonaric::widgets::program
