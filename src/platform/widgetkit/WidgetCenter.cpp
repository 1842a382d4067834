#include "platform/widgetkit/WidgetCenter.h"

#include <cerrno>
#include <fstream>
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

// The stamp is put in place whole by a rename, so the widget program never reads half of it,
// but it is not flushed to disk first: it only says that something changed, and after a crash
// the widgets are drawn afresh anyway. Flushing would double the cost of every player push.
bool replaceStampFile(const fs::path& file, const std::string& bytes, Error* error) {
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << bytes) || !out.flush()) {
            if (error) *error = files::posixError(errno ? errno : EIO, temporary);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec) {
        if (error) *error = files::posixError(ec.value(), file);
        fs::remove(temporary, ec);
        return false;
    }
    return true;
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
    // The count goes on from the last run's stamp; after that this centre is its only writer.
    if (stamp_ == 0) stamp_ = reloadStampCount(folder_);
    ++stamp_;
    const Value stamp = Value::dictionary({{"reloadCount", static_cast<long long>(stamp_)}, {"requested", Date::now()}});
    auto bytes = serializePropertyList(stamp, PropertyListFormat::Xml, error);
    return bytes && replaceStampFile(folder_ / kReloadStampFileName, *bytes, error);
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
