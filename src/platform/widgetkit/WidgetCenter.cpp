#include "platform/widgetkit/WidgetCenter.h"

#include <cerrno>
#include <system_error>

#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace platform::widgetkit {

namespace fs = std::filesystem;

namespace {

Error widgetCenterFileError(const fs::path& file, const std::string& message) {
    Value info = Value::dictionary({{"path", file.string()}, {"message", message}});
    return Error(kWidgetCenterErrorDomain, 1, std::make_shared<const Value>(std::move(info)));
}

}  // namespace

WidgetCenter::WidgetCenter(fs::path folder) : folder_(std::move(folder)) {}

std::uint64_t WidgetCenter::reloadStampCount(const fs::path& folder) {
    const Value stamp = readPropertyListFile(folder / kReloadStampFileName);
    const auto count = stamp["reloadCount"].getInteger();
    return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

bool WidgetCenter::reloadAllTimelines(Error* error) {
    std::lock_guard lock(mutex_);
    ++requests_;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) {
        if (error) *error = files::posixError(ec.value(), folder_);
        return false;
    }
    const std::uint64_t count = reloadStampCount(folder_) + 1;
    const Value stamp = Value::dictionary(
        {{"reloadCount", static_cast<long long>(count)}, {"requested", Date::now()}});
    return writePropertyListFile(folder_ / kReloadStampFileName, stamp, PropertyListFormat::Xml, error);
}

std::uint64_t WidgetCenter::reloadRequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void WidgetCenter::getCurrentConfigurations(ConfigurationsReply reply) const {
    DispatchQueue::global().async([file = folder_ / kPlacedWidgetsFileName, reply = std::move(reply)] {
        std::error_code ec;
        if (!fs::exists(file, ec) && !ec) {
            reply(std::vector<WidgetInfo>{}, Error());
            return;
        }
        Error error;
        const Value list = readPropertyListFile(file, &error);
        if (!list.isArray()) {
            reply(std::nullopt, list.isNone() ? error : widgetCenterFileError(file, "the placed widgets are not a list"));
            return;
        }
        std::vector<WidgetInfo> widgets;
        for (const auto& entry : list.arrayItems()) {
            const auto kind = entry["kind"].getString();
            if (!kind) continue;
            const auto family = entry["family"].getString();
            widgets.push_back({*kind, family ? *family : std::string()});
        }
        reply(std::move(widgets), Error());
    });
}

}  // namespace platform::widgetkit
