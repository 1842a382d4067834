/*
 * Sends volume and mute changes to the device's receiver and wraps each answer in a CastRequest.
 * Neither setter touches volume_ or muted_: those change when the session manager reads a receiver
 * status.
 */
#include "platform/cast/CastSession.h"

#include <algorithm>

#include "platform/cast/CastDeviceLink.h"
#include "platform/cast/CastError.h"
#include "platform/foundation/RunLoop.h"

namespace platform::cast {

namespace {
// Counts down (-1, -2, ...) while the media client's counter counts up from 1, so the two kinds of
// request never share an id.
std::int64_t gCastSessionRequestCounter = 0;  // main thread
}

CastSession::CastSession(std::shared_ptr<CastDevice> device, std::string applicationId)
    : device_(std::move(device)), applicationId_(std::move(applicationId)) {}

std::shared_ptr<CastRequest> CastSession::receiverRequest(Value payload) {
    auto request = std::make_shared<CastRequest>(--gCastSessionRequestCounter);
    auto link = link_.lock();
    if (!link || !link->isOpen()) {
        // Posted rather than failed here, so the caller has the request and can set its delegate
        // before the failure arrives.
        RunLoop::main().post([request] { request->fail(castError(kCastErrorNotConnected, "not connected to the device")); });
        return request;
    }
    link->request(kCastNamespaceReceiver, kCastReceiverDestination, std::move(payload),
                  [request](const CastDeviceLink::Answer& answer) {
                      // An abort is looked at first; an answer with neither reason nor error is a
                      // success.
                      if (answer.abortReason != 0)
                          request->abort(answer.abortReason);
                      else if (answer.error)
                          request->fail(*answer.error);
                      else
                          request->complete();
                  });
    return request;
}

std::shared_ptr<CastRequest> CastSession::setDeviceVolume(double volume) {
    volume = std::clamp(volume, 0.0, 1.0);
    return receiverRequest(Value::dictionary({{"type", "SET_VOLUME"}, {"volume", Value::dictionary({{"level", volume}})}}));
}

std::shared_ptr<CastRequest> CastSession::setDeviceMuted(bool muted) {
    return receiverRequest(Value::dictionary({{"type", "SET_VOLUME"}, {"volume", Value::dictionary({{"muted", muted}})}}));
}

}  // namespace platform::cast
