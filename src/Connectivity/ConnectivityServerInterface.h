#pragma once
// What the connectivity manager uses of a server interface: the ping sequence over the
// server's addresses, the hooks for reported errors and redirects, and the active address.
//
// Threads: all on the main thread; the ping callback and the hooks are called there too.

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tonaric {

class MediaProvider;
class MediaProviderAddress;

class ConnectivityServerInterface {
public:
    // (server, ProviderStatus: 2 reachable / 3 not reachable, address, error, sequence finished)
    using PingResult = std::function<void(const std::shared_ptr<MediaProvider>&, std::int32_t,
                                          const std::shared_ptr<MediaProviderAddress>&,
                                          const std::optional<platform::Error>&, bool)>;
    using ErrorReporting = std::function<void(const platform::Error&)>;
    using Redirect = std::function<void(const std::optional<std::string>& host)>;

    virtual ~ConnectivityServerInterface() = default;
    virtual void ping(PingResult result) = 0;
    virtual void setErrorReportingBlock(ErrorReporting block) = 0;
    virtual void setRedirectBlock(Redirect block) = 0;
    virtual std::shared_ptr<MediaProviderAddress> activeAddress() const = 0;
};

}  // namespace tonaric
