/*
 * Answers the page's requests from the files the widget host leaves in its folder, and pushes the
 * widget list when that folder changes. Each request reads the folder afresh; the only drawn
 * content kept here is the last JSON pushed, against which the next is compared. Pushing begins
 * with a successful watch and ends with stopWatching, while requests are answered with or without
 * it. A tap is looked up in the host's list and ends in the open function given at construction,
 * whose text answer becomes the JSON reply.
 */
#include "HomeScreenPanel.h"

#include <cmath>
#include <system_error>

#include "WidgetData/WidgetCoordinator.h"
#include "Logging/Log.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/widgetkit/RenderedWidgets.h"

namespace tonaric::program {

namespace fs = std::filesystem;
using platform::Value;
using platform::ui::web::HttpRequest;
using platform::ui::web::HttpResponse;

namespace {

constexpr const char* kPanelPrefix = "/home-screen/";
constexpr const char* kPicturePrefix = "/home-screen/widget/";

HttpResponse jsonAnswer(int status, const Value& value) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = platform::toJson(value);
    return r;
}

// An empty error means the tap was taken. A refusal is a 200 too, so the page reads the outcome
// from `ok` and not from the status.
HttpResponse tapAnswer(const std::string& error) {
    if (error.empty()) return jsonAnswer(200, Value::dictionary({{"ok", true}}));
    return jsonAnswer(200, Value::dictionary({{"ok", false}, {"error", error}}));
}

// The kinds of the app's own widgets: the only pictures the panel serves.
bool isAppWidgetKind(const std::string& kind) {
    // The list, the pictures and the taps all go through this test, so a new kind has to be added
    // here to appear in any of them.
    return kind == kNowPlayingWidgetKind || kind == kMoreLikeThisWidgetKind || kind == kPlaySomethingForMeWidgetKind;
}

}  // namespace

HomeScreenPanel::HomeScreenPanel(fs::path folder, OpenUrl open) : folder_(std::move(folder)), open_(std::move(open)) {}

// True means the request is dealt with, 404 and 405 included, so the caller must not answer it
// again. The answer to a tap may come after this returns.
bool HomeScreenPanel::route(const HttpRequest& request, const Respond& respond) const {
    const std::string& path = request.path;
    if (path.rfind(kPanelPrefix, 0) != 0) return false;
    // On a wrong method this sends the 405 itself; the branch then has nothing left to do.
    auto only = [&](const char* method) {
        if (request.method == method) return true;
        respond(HttpResponse::text(405, std::string("use ") + method + " for " + path));
        return false;
    };
    if (path == "/home-screen/widgets") {
        if (only("GET")) respond(widgets());
    } else if (path == "/home-screen/tap") {
        if (only("POST")) tap(request.body, respond);
    } else if (path.rfind(kPicturePrefix, 0) == 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".svg") == 0) {
        // Cuts the kind out between prefix and suffix: with a 20-character prefix, a 27-character
        // path leaves 27 - 4 - 20 = 3 characters. An empty kind gets the 404 in picture.
        if (only("GET")) respond(picture(path.substr(std::string(kPicturePrefix).size(), path.size() - 4 - std::string(kPicturePrefix).size())));
    } else {
        respond(HttpResponse::text(404, "nothing at " + path));
    }
    return true;
}

bool HomeScreenPanel::watch(Changed changed, std::string* problem) {
    watch_.reset();
    changed_ = std::move(changed);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Set on a folder that existed already as well, so it ends up open to its owner only in either
    // case.
    if (!ec) fs::permissions(folder_, fs::perms::owner_all, ec);
    if (ec) {
        if (problem) *problem = "the widget folder " + folder_.string() + " cannot be made: " + ec.message();
        return false;
    }
    // The host replaces its list whole, after the pictures it names.
    watch_ = platform::FolderWatch::start(
        folder_,
        [this](const std::set<std::string>& names, bool folderGone) {
            // Publishing before the new watch lets the page hear of the loss even if the folder
            // cannot be made again.
            if (folderGone) {
                // Removed (say by a cleaning of the runtime folder): made again and followed anew.
                publishWidgets();
                std::string again;
                if (!watch(changed_, &again)) TN_LOG("app", kLogWarning, "[W] the home screen's widgets are no longer followed: %s", again.c_str());
                return;
            }
            if (names.count(platform::widgetkit::kRenderedLinksFileName)) publishWidgets();
        },
        problem);
    if (!watch_) return false;
    // Comes after the watch has started, so a list replaced in between is not missed.
    publishWidgets();
    return true;
}

void HomeScreenPanel::stopWatching() {
    watch_.reset();
    changed_ = nullptr;
}

void HomeScreenPanel::publishWidgets() {
    std::string json = widgets().body;
    // The generation is part of the JSON, so a drawing with a new number is pushed even if sizes
    // and links are the same, while an unchanged list is not.
    if (json == published_ || !changed_) return;
    published_ = json;
    changed_(published_);
}

HttpResponse HomeScreenPanel::widgets() const {
    std::string problem;
    auto rendered = platform::widgetkit::RenderedWidgets::read(folder_, &problem);
    // A list that cannot be read is an ordinary state before the host has run, so the page gets a
    // 200 with a `problem` text and no `widgets`.
    if (!rendered)
        return jsonAnswer(200, Value::dictionary({{"problem", "No widgets yet: run `tonaric-widgets host` to place them (" + problem + ")."}}));
    platform::Array widgets;
    for (const auto& w : rendered->widgets) {
        if (!isAppWidgetKind(w.kind)) continue;
        platform::Array links;
        // A tap names a link by its position, so every link is listed, in the host's order;
        // leaving one out would shift those after it. The URL stays here.
        for (const auto& l : w.links)
            links.push_back(Value::dictionary(
                {{"x", l.frame.x()}, {"y", l.frame.y()}, {"width", l.frame.width()}, {"height", l.frame.height()}, {"label", l.label}}));
        // The generation in the picture's address, such as `?g=7`, makes a new address for a new
        // drawing, so the browser does not show its cached copy.
        widgets.push_back(Value::dictionary({{"kind", w.kind},
                                             {"name", w.displayName},
                                             {"width", w.size.width},
                                             {"height", w.size.height},
                                             {"picture", std::string(kPicturePrefix) + w.kind + ".svg?g=" + std::to_string(rendered->generation)},
                                             {"links", Value(std::move(links))}}));
    }
    return jsonAnswer(200, Value::dictionary({{"generation", static_cast<std::int64_t>(rendered->generation)}, {"widgets", Value(std::move(widgets))}}));
}

HttpResponse HomeScreenPanel::picture(const std::string& kind) const {
    // The kind comes from the request's path, so it must match a known name before it becomes part
    // of a file name.
    if (!isAppWidgetKind(kind)) return HttpResponse::text(404, "no widget picture " + kind);
    const fs::path file = folder_ / platform::widgetkit::renderedSvgFileName(kind);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return HttpResponse::text(404, "the widget " + kind + " has not been drawn");
    // Checked before reading, so that an oversized file is not loaded into memory; one of exactly
    // the maximum is still served.
    if (size > kMaximumPictureBytes) return HttpResponse::text(500, "the picture of " + kind + " is too large to serve");
    auto bytes = platform::files::readFile(file);
    if (!bytes) return HttpResponse::text(404, "the widget " + kind + " has not been drawn");
    HttpResponse r;
    r.contentType = "image/svg+xml";
    r.body = std::move(*bytes);
    // A picture may embed its own pixels and nothing else.
    r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; img-src data:");
    return r;
}

void HomeScreenPanel::tap(const std::string& body, const Respond& respond) const {
    const Value request = platform::parseJson(body);
    const std::string* kind = request["kind"].getString();
    const auto index = request["link"].getInteger();
    // Index 0 is the first link. A negative one has to stop here, as the cast to an unsigned size
    // below would turn -1 into a huge index.
    if (!kind || !index || *index < 0) {
        respond(jsonAnswer(400, Value::dictionary({{"ok", false}, {"error", "a tap names a widget's kind and the index of its link"}})));
        return;
    }
    std::string problem;
    auto rendered = platform::widgetkit::RenderedWidgets::read(folder_, &problem);
    if (!rendered) {
        respond(tapAnswer(problem));
        return;
    }
    auto link = isAppWidgetKind(*kind) ? rendered->linkAt(*kind, static_cast<std::size_t>(*index)) : std::nullopt;
    if (!link) {
        respond(tapAnswer("the widget has no such link (it may have been drawn again)"));
        return;
    }
    if (link->url.rfind("tonaricapp://", 0) != 0) {
        respond(tapAnswer("the link is not one of the app's (tonaricapp://...)"));
        return;
    }
    // The reply holds its own copy of respond, since it may run after tap has returned. An answer
    // of "error: no server" becomes the error "no server"; one without that prefix counts as
    // success.
    open_(link->url, [respond](const std::string& answer) {
        respond(tapAnswer(answer.rfind("error: ", 0) == 0 ? answer.substr(7) : std::string()));
    });
}

}  // namespace tonaric::program
