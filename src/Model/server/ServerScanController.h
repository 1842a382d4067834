#pragma once
// The media server's own library scan (the server re-reading its music folders): asks the
// server for the scan status, starts a scan on request, polls once a second while the server
// scans, and hands out a completion signal that finishes when the scan is over, so that the
// application can look for new media afterwards.
//
// Threads: main thread; the delayed poll runs on the main run loop.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

namespace tonaric {

// Posted (object: the controller) on the main thread after each status answer of the server.
inline constexpr const char* kServerScanStatusDidChangeNotification = "ServerScanStatusDidChangeNotification";

enum ScanStatus : std::uint64_t {
    ScanStatusUnknown = 0,
    ScanStatusNotSupported = 1,
    ScanStatusNotScanning = 2,
    ScanStatusScanning = 3,
    ScanStatusError = 4,
};

class ServerScanController : public std::enable_shared_from_this<ServerScanController> {
public:
    using Ptr = std::shared_ptr<ServerScanController>;
    using OperationPtr = std::shared_ptr<platform::Operation>;

    static Ptr serverScanControllerUsingServerInterface(const std::shared_ptr<MediaHarvesterBase>& serverInterface);

    // Asks for the status. The completion signal while a request runs; nothing when the
    // server cannot scan, the app is offline or a status request is already running.
    OperationPtr updateScanStatus();
    // Starts a scan on a server that can and while online; nothing otherwise.
    OperationPtr startScan();

    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return serverInterface_.lock(); }
    std::uint64_t scanStatus() const { return scanStatus_; }
    // Items scanned as the server last reported; the largest signed 64-bit value until known.
    std::uint64_t scanCount() const { return scanCount_; }
    const std::optional<platform::Error>& lastError() const { return lastError_; }

    static std::string stringForStatus(std::uint64_t status);
    std::string debugDescription() const;

private:
    explicit ServerScanController(std::weak_ptr<MediaHarvesterBase> serverInterface)
        : serverInterface_(std::move(serverInterface)) {}
    bool supported() const;
    MediaHarvesterBase::ResultCompletion answerHandler();
    OperationPtr completionSignal();
    void setScanStatus(std::uint64_t status);

    std::weak_ptr<MediaHarvesterBase> serverInterface_;
    std::uint64_t scanStatus_ = ScanStatusUnknown;
    std::uint64_t scanCount_ = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::optional<platform::Error> lastError_;
    std::weak_ptr<platform::Operation> updateOp_;
    OperationPtr scanCompletionOp_;
};

}  // namespace tonaric
