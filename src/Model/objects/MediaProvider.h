#pragma once

#include <string>

#include "platform/store/ManagedObject.h"

namespace tonaric {

class MediaProvider : public platform::ManagedObject {
public:
    static const std::string& entityName() {
        static const std::string name = "MediaProvider";
        return name;
    }
};

}  // namespace tonaric
