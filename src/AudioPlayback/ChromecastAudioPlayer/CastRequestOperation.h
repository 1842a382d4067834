#pragma once
// The operation that stands for one request sent to a Cast receiver. It does no work:
// starting it finishes it, which runs its completion and releases what depends on it. The
// request's end is recorded in it (the error of a failed request, the reason of an aborted
// one).
//
// Threads: created and ended on the main thread; read anywhere after it finished.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

namespace tonaric {

class CastRequestOperation final : public platform::Operation {
public:
    explicit CastRequestOperation(std::string name) : Operation(std::move(name)) {}

    const std::optional<platform::Error>& error() const { return error_; }
    void setError(std::optional<platform::Error> error) { error_ = std::move(error); }
    std::int64_t abortReason() const { return abortReason_; }
    void setAbortReason(std::int64_t reason) { abortReason_ = reason; }

private:
    std::optional<platform::Error> error_;
    std::int64_t abortReason_ = 0;
};

}  // namespace tonaric
