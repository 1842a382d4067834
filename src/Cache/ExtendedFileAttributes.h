#pragma once
// String values in a file's extended attributes, stored as UTF-8 bytes without a terminating
// zero. Names are full attribute names, including the namespace ("user." for ours).
//
// Where the file system refuses user attributes (ENOTSUP), writes fail and reads find
// nothing; callers treat that like any failed write.
//
// Holds only the path; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tonaric {

class ExtendedFileAttributes {
public:
    explicit ExtendedFileAttributes(std::string path) : path_(std::move(path)) {}
    virtual ~ExtendedFileAttributes() = default;

    const std::string& path() const { return path_; }

    // Nothing when the name is empty, the attribute is missing or empty, or not UTF-8.
    std::optional<std::string> valueForAttribute(std::string_view name) const;
    // An empty name fails; no value removes the attribute (success when it is gone).
    bool setValue(const std::optional<std::string>& value, std::string_view name) const;
    // Whether an existing attribute was removed.
    bool removeAttribute(std::string_view name) const;

private:
    std::string path_;
};

}  // namespace tonaric
