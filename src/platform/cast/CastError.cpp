/*
 * Stores the message in an error's userInfo dictionary and reads it back by the same key, which
 * both functions must agree on.
 */
#include "platform/cast/CastError.h"

#include "platform/foundation/Value.h"

namespace platform::cast {

Error castError(CastErrorCode code, const std::string& message) {
    auto info = std::make_shared<const Value>(Value::dictionary({{"message", Value(message)}}));
    return Error(kCastErrorDomain, code, std::move(info));
}

std::string castErrorMessage(const Error& error) {
    if (!error.userInfo) return {};
    return (*error.userInfo)["message"].string();
}

}  // namespace platform::cast
