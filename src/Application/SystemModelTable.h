#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace tonaric {

struct ModelRow {
    int hardwareType = 0;
    std::string displayName;
    std::string details;
    int rank = 0;
    int notch = 0;
};

const std::map<std::string, ModelRow>& systemModelTable();
// The row of a product type's model that the table does not know.
const ModelRow& defaultModelRow(std::uint32_t productType);

}  // namespace tonaric
