#pragma once
// The home screen beside the phone in the browser: what the widget host (`tonaric-widgets
// host`) drew into its folder, served to the page, and a click on a widget's button carried
// out as the phone carries out a widget's link. The page posts which widget and which of its
// links; the link itself is read from the host's list here, and only the app's own links
// (tonaricapp://) are opened, through the same deep-link handling as `tonaric open`.
//
//   GET  /home-screen/widgets             the drawn widgets (see page/home-screen.js)
//   GET  /home-screen/widget/KIND.svg     a widget's picture, for the app's own kinds only
//   POST /home-screen/tap                 {"kind": K, "link": index}
//
// The page hears of the widgets without asking: `watch` follows the host's folder and hands
// on what GET /home-screen/widgets answers whenever the host draws again.
//
// Threads: main thread (the renderer's route).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/FolderWatch.h"
#include "platform/ui/web/LoopbackHttpServer.h"

namespace tonaric::program {

class HomeScreenPanel {
public:
    using OpenUrl = std::function<void(const std::string& url, std::function<void(std::string answer)> reply)>;
    using Respond = std::function<void(platform::ui::web::HttpResponse)>;

    // The host's folder; `open` carries a link out and answers as the control socket does.
    HomeScreenPanel(std::filesystem::path folder, OpenUrl open);

    // Answers a request for the panel; false for a path that is not the panel's.
    bool route(const platform::ui::web::HttpRequest& request, const Respond& respond) const;
    // Calls `changed` with the widgets' JSON (as GET /home-screen/widgets answers it) now and
    // after every change the host makes to its folder, which is made (for the owner only) when
    // missing so that it can be followed before the host runs. False, with `problem` saying
    // why, when the folder cannot be made or followed.
    using Changed = std::function<void(const std::string& json)>;
    bool watch(Changed changed, std::string* problem);
    void stopWatching();

    // The largest picture served: the host draws a few hundred kilobytes.
    static constexpr std::size_t kMaximumPictureBytes = 8 * 1024 * 1024;

private:
    platform::ui::web::HttpResponse widgets() const;
    platform::ui::web::HttpResponse picture(const std::string& kind) const;
    void tap(const std::string& body, const Respond& respond) const;

    void publishWidgets();

    std::filesystem::path folder_;
    OpenUrl open_;
    Changed changed_;
    std::string published_;
    std::unique_ptr<platform::FolderWatch> watch_;
};

}  // namespace tonaric::program
