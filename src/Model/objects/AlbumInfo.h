#pragma once

#include <string>

#include "platform/store/ManagedObject.h"

namespace tonaric {

class AlbumInfo : public platform::ManagedObject {
public:
    static const std::string& entityName() {
        static const std::string name = "AlbumInfo";
        return name;
    }
};

}  // namespace tonaric
