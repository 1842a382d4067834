/*
 * Downloads one picture, checks it and decodes it away from the main thread. main() sends the
 * request, and its completion either rejects the answer or passes the body to the global queue for
 * decoding; both ways end in deliver(), which reports on the main queue and then finishes the
 * operation. task_ is shared by main() and cancel() under taskMutex_, so a cancellation reaches
 * the request whichever of the two gets there first.
 */
#include "Application/CoverArt/ImageRequestOperation.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServerTrust.h"
#include "platform/net/UrlError.h"

namespace tonaric {

// A body shorter than the signature counts as neither format, since starts_with is false then; an
// empty body therefore fails too.
bool isPngOrJpegData(std::string_view bytes) {
    static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
    static constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
    return bytes.starts_with(kPng) || bytes.starts_with(kJpeg);
}

std::shared_ptr<ImageRequestOperation> ImageRequestOperation::create(std::shared_ptr<platform::net::HttpClient> client,
                                                                     ImageRequestSettings settings) {
    return std::make_shared<ImageRequestOperation>(std::move(client), std::move(settings));
}

ImageRequestOperation::ImageRequestOperation(std::shared_ptr<platform::net::HttpClient> client,
                                             ImageRequestSettings settings)
    : platform::Operation("imageRequest"), client_(std::move(client)), settings_(std::move(settings)) {}

void ImageRequestOperation::main() {
    // finish() is needed even when no request was sent, because an asynchronous operation keeps
    // its place in the queue until then.
    if (isCancelled()) {
        finish();
        return;
    }
    platform::net::HttpRequest request;
    request.url = settings_.url.absoluteString();
    // Pictures come from the selected server (whose pinned certificate counts) or from the
    // open web (verified against the system's roots); nothing is accepted unchecked.
    request.trust = platform::net::trustForUrl(request.url);
    if (settings_.checkMimeType) request.setHeader("Accept", "image/*");
    // A picture larger than any we decode is not worth fetching whole.
    request.maxBodyBytes = static_cast<std::int64_t>(std::min(settings_.maxBodyBytes, platform::graphics::kMaxImageBytes));

    // The completion holds the operation weakly and takes copies of the settings, so a pending
    // request does not keep the operation alive by itself.
    std::weak_ptr<ImageRequestOperation> weak = std::static_pointer_cast<ImageRequestOperation>(shared_from_this());
    const bool checkMimeType = settings_.checkMimeType;
    const double scale = settings_.scale;
    const bool pngOrJpegOnly = settings_.pngOrJpegOnly;
    const int maxPixelSide = settings_.maxPixelSide;
    platform::net::HttpHandlers handlers;
    handlers.completion = [weak, checkMimeType, scale, pngOrJpegOnly, maxPixelSide](platform::net::HttpResult result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.error) {
            self->deliver(nullptr, result.error);
            return;
        }
        if (checkMimeType && !result.response.mimeType.starts_with("image/")) {
            self->deliver(nullptr, platform::net::urlError(platform::net::urlerror::kCannotDecodeContentData));
            return;
        }
        // Looks at the bytes, whatever the content type says: a GIF sent as image/png passes the
        // check above and fails here.
        if (pngOrJpegOnly && !isPngOrJpegData(result.response.body)) {
            self->deliver(nullptr, platform::net::urlError(platform::net::urlerror::kCannotDecodeContentData));
            return;
        }
        // From here the operation is held strongly until the decoding has delivered. The body is
        // moved, so result.response.body must not be read after this.
        platform::DispatchQueue::global().async([self, body = std::move(result.response.body), scale, maxPixelSide] {
            platform::Error decodeError;
            auto image = platform::graphics::Image::decode(body, scale, &decodeError, maxPixelSide);
            if (image)
                self->deliver(image, std::nullopt);
            else
                self->deliver(nullptr, decodeError);
        });
    };
    auto task = client_->start(std::move(request), std::move(handlers));
    std::lock_guard lock(taskMutex_);
    task_ = std::move(task);
    // A cancel() that came before task_ was stored found no task to stop, but it had already
    // marked the operation, so the request is stopped here.
    if (isCancelled()) task_->cancel();
}

void ImageRequestOperation::cancel() {
    // Marked before task_ is read: the other way round, main() could store its task in between,
    // see no cancellation and let the request run on.
    platform::Operation::cancel();
    std::shared_ptr<platform::net::HttpTask> task;
    {
        std::lock_guard lock(taskMutex_);
        task = task_;
    }
    if (task) task->cancel();
}

void ImageRequestOperation::deliver(platform::graphics::ImagePtr image, std::optional<platform::Error> error) {
    auto self = std::static_pointer_cast<ImageRequestOperation>(shared_from_this());
    platform::DispatchQueue::main().async([self, image = std::move(image), error = std::move(error)] {
        // Cancellation is tested on the main queue, so a cancel() made after decoding still
        // silences the handler. The handler is then dropped, which frees what it captured, and
        // finish() comes last so that the answer is handled before the operation ends.
        if (!self->isCancelled() && self->handler_) self->handler_(image, error);
        self->handler_ = nullptr;
        self->finish();
    });
}

}  // namespace tonaric
