#pragma once

#include <string>

#include "platform/store/ManagedObject.h"

namespace tonaric {

class PendingServerOperation : public platform::ManagedObject {
public:
    static const std::string& entityName() {
        static const std::string name = "PendingServerOperation";
        return name;
    }
};

}  // namespace tonaric
