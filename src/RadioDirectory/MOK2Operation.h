#pragma once
// MOK2Operation: an operation that leaves a result dictionary and an error behind for the
// completions chained onto it; the base of the web look-ups (MOK2HTTPOperation and
// MOK2JSONGetOperation).
//
// Threads: every method may be called from any thread; results and error are guarded.

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tonaric {

class MOK2Operation : public platform::Operation {
public:
    // The operation was cancelled.
    static constexpr long long kCancelledErrorCode = 0x13370001;

    static const char* errorDomain() { return "MOK2ErrorDomain"; }
    // The key under which an operation's error names the operation.
    static const char* errorKeyMok2Operation() { return "errorKeyMok2Operation"; }
    // An error of this domain; `details` a dictionary or None.
    static platform::Error errorWithCode(long long code, const platform::Value& details = {});

    explicit MOK2Operation(std::string name = {});

    // The same, with this operation named in the details (as its `identity`).
    platform::Error operationErrorWithCode(long long code, const platform::Value& details = {}) const;
    // "<ClassName 0x...> name": how errors and logs name the operation.
    std::string identity() const;
    virtual const char* className() const { return "MOK2Operation"; }

    std::optional<platform::Error> error() const;
    void setError(std::optional<platform::Error> error);
    // A copy of the results at the moment of reading.
    platform::Dictionary result() const;
    // Stores the object under the key; None removes the key.
    void addResult(platform::Value object, const std::string& key);

protected:
    mutable std::mutex resultMutex_;

private:
    std::optional<platform::Error> error_;
    platform::Dictionary result_;
};

}  // namespace tonaric
