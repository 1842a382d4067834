#pragma once
// `tonaric-widgets host`: the widget host in the foreground until SIGINT or SIGTERM.
//
// Threads: main thread.

#include "WidgetsExtension/program/WidgetArguments.h"

namespace tonaric::widgets::program {

int runHost(const WidgetArguments& args);

}  // namespace tonaric::widgets::program
