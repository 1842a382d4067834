// The tonaric-widgets program: the widget extension, separate from the app. It shares nothing
// with the app but the files of the application group's container (the widget data the app
// writes, the reload stamp, the placed widgets), and opens the app through its links.
//
//   tonaric-widgets host [--out DIR]          the widget host: the three medium widgets drawn
//                                             as SVG files with their links, kept current
//   tonaric-widgets placeholder | snapshot | timeline [--now DATE]
//   tonaric-widgets render | links --kind KIND [--now DATE]
//   tonaric-widgets tap --kind KIND --x X --y Y [--out DIR]
#include <string>
#include <vector>

#include <sys/stat.h>

#include "WidgetsExtension/program/WidgetCommands.h"

int main(int argc, char** argv) {
    // What it draws shows what the user plays: the user's alone.
    ::umask(077);
    return tonaric::widgets::program::runWidgetCommand(std::vector<std::string>(argv + 1, argv + argc));
}
