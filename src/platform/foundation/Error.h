#pragma once
// A failure as a value: a domain string, an integer code and a dictionary of details.
// Passed to completions and delegate calls; nothing throws across an interface.

#include <memory>
#include <string>

namespace platform {

class Value;

struct Error {
    std::string domain;
    long long code = 0;
    // Details, a dictionary Value. Shared so that copying an error stays cheap.
    std::shared_ptr<const Value> userInfo;

    Error() = default;
    Error(std::string d, long long c) : domain(std::move(d)), code(c) {}
    Error(std::string d, long long c, std::shared_ptr<const Value> info)
        : domain(std::move(d)), code(c), userInfo(std::move(info)) {}

    bool is(const std::string& d, long long c) const { return domain == d && code == c; }
    // "Domain code" for logs and assertions.
    std::string description() const;
};

}  // namespace platform
