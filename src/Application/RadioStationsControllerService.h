#pragma once
// The radio-stations controller as the application state holds it: made per server client,
// told the server's radio capability and the user's role on every use.
//
// Threads: main thread.

#include "Application/ControllerServices.h"
#include "RadioDirectory/Stations/RadioStationsController.h"

#include <memory>

namespace tonaric {

class RadioStationsControllerService final : public RadioStationsService {
public:
    explicit RadioStationsControllerService(std::shared_ptr<RadioStationsController> c) : controller(std::move(c)) {}
    const char* className() const override { return "RadioStationsController"; }
    void setServerRadioApiAvailable(bool on) override { controller->setServerRadioApiAvailable(on); }
    void setUserHasRadioAdminRole(bool on) override { controller->setUserHasRadioAdminRole(on); }

    const std::shared_ptr<RadioStationsController> controller;
};

}  // namespace tonaric
