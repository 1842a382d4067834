#pragma once
// The app's bridge to the widget centre: ask for every widget to be drawn again, and learn
// which of the app's widgets the user has placed.
//
// The centre lives in the app group's container ("<container>/widgetcenter"), where the
// widget program watches the reload stamp and the widget host lists the placed widgets.
//
// Threads: `reloadAllWidgets` from the main thread; the configurations callback runs on the
// centre's worker thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgetkit/WidgetCenter.h"

namespace tonaric {

class TNWidgetKitHelper {
public:
    // Asks the centre to reload all timelines; a stamp that cannot be written is logged.
    static void reloadAllWidgets();
    // Calls `callback` once with the last part of each placed widget's kind (after its last
    // "."); when the host's list cannot be read the failure is logged and `callback` is not
    // called.
    static void getCurrentConfigurations(std::function<void(std::vector<std::string>)> callback);

    // The centre of the app group's current container.
    static std::shared_ptr<platform::widgetkit::WidgetCenter> widgetCenter();
    // The part of a widget kind after its last "." (the whole kind without one).
    static std::string shortKind(const std::string& kind);
};

}  // namespace tonaric
