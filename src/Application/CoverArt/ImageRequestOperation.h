#pragma once
// One picture download on the shared image request queue: an asynchronous operation that
// stays executing (and so counts against the queue's limit) until its answer has been read
// and decoded.
//
// Threads: created and started from the main thread; the request runs on the HTTP client's
// I/O thread, the body is decoded on the global queue, and the result handler runs on the
// main thread. A cancelled operation calls no handler.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Url.h"
#include "platform/graphics/Image.h"

namespace platform::net {
class HttpClient;
class HttpTask;
}  // namespace platform::net

namespace tonaric {

struct ImageRequestSettings {
    platform::Url url = *platform::Url::parse("http://localhost/");
    // On: "Accept: image/*" is sent and only an image content type is taken; off: any answer
    // whose body decodes as a picture is taken.
    bool checkMimeType = true;
    double scale = 1;  // of the decoded image
    // The largest body read; a longer answer fails.
    std::size_t maxBodyBytes = 32 * 1024 * 1024;
    // On: only a body that is a PNG or a JPEG picture by its first bytes is decoded.
    bool pngOrJpegOnly = false;
    // A larger picture is read scaled down to this many pixels a side.
    int maxPixelSide = platform::graphics::kMaxCoverSide;
};

// Whether the bytes begin as a PNG or a JPEG file does.
bool isPngOrJpegData(std::string_view bytes);

class ImageRequestOperation final : public platform::Operation {
public:
    using ResultHandler = std::function<void(platform::graphics::ImagePtr, const std::optional<platform::Error>&)>;

    static std::shared_ptr<ImageRequestOperation> create(std::shared_ptr<platform::net::HttpClient> client,
                                                         ImageRequestSettings settings);
    // Set before the operation is queued.
    void setResultHandler(ResultHandler handler) { handler_ = std::move(handler); }

    bool isAsynchronous() const override { return true; }
    void cancel() override;

    ImageRequestOperation(std::shared_ptr<platform::net::HttpClient> client, ImageRequestSettings settings);

protected:
    void main() override;

private:
    void deliver(platform::graphics::ImagePtr image, std::optional<platform::Error> error);

    std::shared_ptr<platform::net::HttpClient> client_;
    ImageRequestSettings settings_;
    ResultHandler handler_;
    std::mutex taskMutex_;
    std::shared_ptr<platform::net::HttpTask> task_;
};

}  // namespace tonaric
