/*
 * Keeps one WidgetCenter for the app group's current container and sends reload requests and
 * queries for placed widgets through it. Both operations fetch the centre anew through
 * widgetCenter(), so they follow a container that has moved. Failures end in the log; callers get
 * no error back.
 */
#include "Application/WidgetKitHelper.h"

#include <mutex>

#include "Logging/Log.h"
#include "WidgetData/WidgetCoordinator.h"

namespace tonaric {

std::shared_ptr<platform::widgetkit::WidgetCenter> TNWidgetKitHelper::widgetCenter() {
    static std::mutex mutex;
    static std::shared_ptr<platform::widgetkit::WidgetCenter> center;
    // The container moves with the environment (a test's or a demo's own home): a centre is
    // kept only while it still names the current one.
    const auto folder = appGroupContainer(kTonaricAppGroup) / platform::widgetkit::kWidgetCenterFolderName;
    // The check and the replacement share one lock, so simultaneous callers with the same folder
    // get the same centre. A caller still holding the previous centre keeps it alive.
    std::lock_guard lock(mutex);
    if (!center || center->folder() != folder) center = std::make_shared<platform::widgetkit::WidgetCenter>(folder);
    return center;
}

// "app.widgets.Recent" gives "Recent"; a kind that ends in a dot gives an empty string.
std::string TNWidgetKitHelper::shortKind(const std::string& kind) {
    const auto dot = kind.rfind('.');
    return dot == std::string::npos ? kind : kind.substr(dot + 1);
}

void TNWidgetKitHelper::reloadAllWidgets() {
    auto center = widgetCenter();
    platform::Error error;
    if (!center->reloadAllTimelines(&error))
        TN_LOG("widget", kLogError, "the widgets cannot be told to reload: %s in %s", describeWidgetError(error).c_str(),
               center->folder().c_str());
}

void TNWidgetKitHelper::getCurrentConfigurations(std::function<void(std::vector<std::string>)> callback) {
    auto center = widgetCenter();
    // The lambda owns the callback and a copy of the folder, because it can run after this
    // function has returned.
    center->getCurrentConfigurations([callback = std::move(callback), folder = center->folder()](
                                         std::optional<std::vector<platform::widgetkit::WidgetInfo>> widgets, const platform::Error& error) {
        // No value means the read failed. An empty list is a successful read and still reaches the
        // callback, with no kinds.
        if (!widgets) {
            TN_LOG("widget", kLogError, "the placed widgets cannot be read: %s in %s", describeWidgetError(error).c_str(), folder.c_str());
            return;
        }
        std::vector<std::string> kinds;
        kinds.reserve(widgets->size());
        for (const auto& widget : *widgets) kinds.push_back(shortKind(widget.kind));
        callback(std::move(kinds));
    });
}

}  // namespace tonaric
