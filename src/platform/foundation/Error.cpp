#include "platform/foundation/Error.h"

namespace platform {

std::string Error::description() const { return domain + " " + std::to_string(code); }

}  // namespace platform
