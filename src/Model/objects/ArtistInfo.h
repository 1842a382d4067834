#pragma once

#include <string>

#include "platform/store/ManagedObject.h"

namespace tonaric {

class ArtistInfo : public platform::ManagedObject {
public:
    static const std::string& entityName() {
        static const std::string name = "ArtistInfo";
        return name;
    }
};

}  // namespace tonaric
