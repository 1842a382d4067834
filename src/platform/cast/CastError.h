#pragma once
// The errors of the Cast sender, domain "CastError".

#include <string>

#include "platform/foundation/Error.h"

namespace platform::cast {

inline constexpr const char* kCastErrorDomain = "CastError";

enum CastErrorCode : long long {
    kCastErrorConnectFailed = 1,     // no TCP connection to the device
    kCastErrorTlsFailed = 2,         // the TLS handshake or a TLS read/write failed
    kCastErrorProtocol = 3,          // an oversized or malformed frame, or a frame we cannot send
    kCastErrorClosed = 4,            // the device closed the connection
    kCastErrorHeartbeatTimeout = 5,  // the device stopped answering pings
    kCastErrorRequestFailed = 6,     // the receiver answered a request with an error
    kCastErrorNotConnected = 7,      // a request on a channel or session that is not open
    kCastErrorLaunchFailed = 8,      // the receiver application could not be started
    kCastErrorRequestTimeout = 9,    // no answer to a request in time
    kCastErrorCancelled = 10,        // the session ended before the request could finish
    kCastErrorApplicationStopped = 11,  // the receiver application was stopped on the device
};

// An error of the domain with a "message" entry in userInfo.
Error castError(CastErrorCode code, const std::string& message);
// The "message" entry of a Cast error ("" when absent).
std::string castErrorMessage(const Error& error);

}  // namespace platform::cast
