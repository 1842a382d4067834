#pragma once

#include <string>

#include "platform/store/ManagedObject.h"

namespace tonaric {

class MediaProviderAddress : public platform::ManagedObject {
public:
    static const std::string& entityName() {
        static const std::string name = "MediaProviderAddress";
        return name;
    }
};

}  // namespace tonaric
