/*
 * Follows a library scan on the server through a loop of requests: each answer goes through
 * answerHandler to setScanStatus, which schedules the next request a second later while the server
 * still scans. Callers of updateScanStatus and startScan share one completion signal, an operation
 * that is started when an answer says the scan is over and cancelled when a request fails.
 * Handlers and timers hold the controller weakly, so dropping it ends the loop.
 */
#include "Model/server/ServerScanController.h"

#include <algorithm>

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "Model/server/ServerCapabilities.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace tonaric {

ServerScanController::Ptr ServerScanController::serverScanControllerUsingServerInterface(
    const std::shared_ptr<MediaHarvesterBase>& serverInterface) {
    // The constructor is private, which rules out make_shared. The object has to live in a
    // shared_ptr all the same, because weak_from_this yields an empty pointer otherwise and no
    // answer would arrive.
    return Ptr(new ServerScanController(serverInterface));
}

bool ServerScanController::supported() const {
    auto server = serverInterface_.lock();
    auto capabilities = server ? server->serverCapabilities() : nullptr;
    return capabilities && capabilities->scanStatus();
}

ServerScanController::OperationPtr ServerScanController::updateScanStatus() {
    auto server = serverInterface_.lock();
    // supported() is false once the server object is gone, so this check also guards the use of
    // server below. Keep it ahead of offlineMode().
    if (!supported()) {
        setScanStatus(ScanStatusNotSupported);
        return nullptr;
    }
    if (server->offlineMode()) {
        // Going offline counts as the end of the scan: a signal still waited on is finished here
        // and no further poll is scheduled.
        setScanStatus(ScanStatusNotScanning);
        return nullptr;
    }
    if (updateOp_.lock()) return nullptr;
    updateOp_ = server->updateScanStatus(answerHandler());
    return completionSignal();
}

ServerScanController::OperationPtr ServerScanController::startScan() {
    auto server = serverInterface_.lock();
    if (!supported() || server->offlineMode()) return nullptr;
    updateOp_ = server->startScan(answerHandler());
    return completionSignal();
}

MediaHarvesterBase::ResultCompletion ServerScanController::answerHandler() {
    std::weak_ptr<ServerScanController> weak = weak_from_this();
    return [weak](const platform::Value& result, const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // Answered: the request no longer runs, though its operation may not have ended yet, so
        // whoever hears of the scan's end here can ask again at once.
        self->updateOp_.reset();
        // Set before the status, so that observers of the notification read the error belonging to
        // it. A good answer clears the previous error.
        self->lastError_ = error;
        if (error) {
            self->setScanStatus(ScanStatusError);
        } else {
            // A negative count becomes 0; cast directly, -1 would turn into a huge unsigned
            // number. After an error the last known count stays.
            self->scanCount_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, asNSInteger(result["count"])));
            self->setScanStatus(boolValue(result["scanning"]) ? ScanStatusScanning : ScanStatusNotScanning);
        }
        TN_LOG("app", kLogInfo, "%s", self->debugDescription().c_str());
    };
}

ServerScanController::OperationPtr ServerScanController::completionSignal() {
    // Callers that ask during one scan wait on the same operation; a finished one cannot signal
    // again and is replaced.
    if (scanCompletionOp_ && !scanCompletionOp_->isFinished()) return scanCompletionOp_;
    scanCompletionOp_ = platform::BlockOperation::create();
    scanCompletionOp_->setName("Server scan completion op");
    return scanCompletionOp_;
}

void ServerScanController::setScanStatus(std::uint64_t status) {
    // Stored before the signal is started, so whoever the signal wakes reads the new status.
    scanStatus_ = status;
    switch (status) {
        case ScanStatusNotScanning:
            if (scanCompletionOp_ && !scanCompletionOp_->isFinished()) scanCompletionOp_->start();
            break;
        case ScanStatusError:
            // The signal ends cancelled: whoever waits on it hears that the wait is over and
            // can tell from the status (and the cancel) that no scan end was seen.
            if (scanCompletionOp_ && !scanCompletionOp_->isFinished()) {
                // The cancel has to come before the start; otherwise the signal would end just as
                // it does after a completed scan.
                scanCompletionOp_->cancel();
                scanCompletionOp_->start();
            }
            break;
        case ScanStatusScanning: {
            std::weak_ptr<ServerScanController> weak = weak_from_this();
            platform::DispatchQueue::main().after(platform::seconds(1.0), [weak] {
                if (auto self = weak.lock()) self->updateScanStatus();
            });
            break;
        }
        default:
            break;
    }
    platform::NotificationCenter::defaultCenter().post(kServerScanStatusDidChangeNotification, this);
}

std::string ServerScanController::stringForStatus(std::uint64_t status) {
    switch (status) {
        case ScanStatusUnknown: return "Unknown";
        case ScanStatusNotSupported: return "NotSupported";
        case ScanStatusNotScanning: return "NotScanning";
        case ScanStatusScanning: return "Scanning";
        case ScanStatusError: return "Error";
        default: return "ScanStatus=" + std::to_string(status);
    }
}

std::string ServerScanController::debugDescription() const {
    return "ServerScanController: status=" + stringForStatus(scanStatus_) + ", count=" + std::to_string(scanCount_) +
           " " + (lastError_ ? lastError_->description() : std::string());
}

}  // namespace tonaric
