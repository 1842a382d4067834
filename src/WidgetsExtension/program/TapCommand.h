#pragma once
// `tonaric-widgets tap`: a tap on a drawn widget, as a person's finger on the home screen.
// The link under the point, in the list the host left beside its drawings, goes to the
// running app through its control socket, as `tonaric open` sends it; only the app's own
// links (tonaricapp://) are sent.
//
// Threads: main thread.

#include "WidgetsExtension/program/WidgetArguments.h"

namespace tonaric::widgets::program {

int tap(const WidgetArguments& args);

}  // namespace tonaric::widgets::program
