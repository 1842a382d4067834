#pragma once
// The server-scan controller as the application state keeps it (one per server client).

#include <utility>

#include "Application/ControllerServices.h"
#include "Model/server/ServerScanController.h"

namespace tonaric {

class ServerScanService final : public ApplicationService {
public:
    explicit ServerScanService(ServerScanController::Ptr controller) : controller(std::move(controller)) {}
    const char* className() const override { return "ServerScanController"; }
    const ServerScanController::Ptr controller;
};

}  // namespace tonaric
