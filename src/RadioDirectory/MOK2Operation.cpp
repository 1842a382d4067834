/*
 * Keeps an operation's error and results behind one mutex and builds errors that name the
 * operation they came from. Getters return copies, so callers never hold a reference to guarded
 * state.
 */
#include "RadioDirectory/MOK2Operation.h"

#include <cstdio>

namespace tonaric {

platform::Error MOK2Operation::errorWithCode(long long code, const platform::Value& details) {
    std::shared_ptr<const platform::Value> info;
    // Details that are not a dictionary are dropped, leaving the error without info.
    if (details.isDictionary()) info = std::make_shared<const platform::Value>(details);
    return platform::Error(errorDomain(), code, std::move(info));
}

MOK2Operation::MOK2Operation(std::string name) : platform::Operation(std::move(name)) {}

platform::Error MOK2Operation::operationErrorWithCode(long long code, const platform::Value& details) const {
    // Works on a copy, so the caller's details stay unchanged; an entry already under the
    // operation key is replaced.
    platform::Value info = details.isDictionary() ? details : platform::Value(platform::Dictionary());
    info.set(errorKeyMok2Operation(), platform::Value(identity()));
    return errorWithCode(code, info);
}

std::string MOK2Operation::identity() const {
    // A 64-bit pointer printed as 0x and 16 digits needs 19 bytes with the terminator.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string out = std::string("<") + className() + " " + address + ">";
    if (auto n = name(); !n.empty()) out += " " + n;
    return out;
}

std::optional<platform::Error> MOK2Operation::error() const {
    std::lock_guard lock(resultMutex_);
    return error_;
}

void MOK2Operation::setError(std::optional<platform::Error> error) {
    std::lock_guard lock(resultMutex_);
    error_ = std::move(error);
}

platform::Dictionary MOK2Operation::result() const {
    std::lock_guard lock(resultMutex_);
    return result_;
}

void MOK2Operation::addResult(platform::Value object, const std::string& key) {
    std::lock_guard lock(resultMutex_);
    result_.set(key, std::move(object));
}

}  // namespace tonaric
