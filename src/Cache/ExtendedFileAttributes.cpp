#include "Cache/ExtendedFileAttributes.h"

#include <sys/xattr.h>

#include <cerrno>

namespace tonaric {

namespace {

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        std::uint32_t cp = len == 1 ? c : c & (0x7f >> len);
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

}  // namespace

std::optional<std::string> ExtendedFileAttributes::valueForAttribute(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    std::string attr(name);
    // The attribute may change between asking its size and reading it; ask again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t size = ::getxattr(path_.c_str(), attr.c_str(), nullptr, 0);
        if (size <= 0) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        ssize_t got = ::getxattr(path_.c_str(), attr.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got <= 0) return std::nullopt;
        value.resize(static_cast<std::size_t>(got));
        if (!isValidUtf8(value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool ExtendedFileAttributes::setValue(const std::optional<std::string>& value, std::string_view name) const {
    if (name.empty()) return false;
    std::string attr(name);
    if (!value) return ::removexattr(path_.c_str(), attr.c_str()) == 0 || errno == ENODATA;
    return ::setxattr(path_.c_str(), attr.c_str(), value->data(), value->size(), 0) == 0;
}

bool ExtendedFileAttributes::removeAttribute(std::string_view name) const {
    if (name.empty()) return false;
    return ::removexattr(path_.c_str(), std::string(name).c_str()) == 0;
}

}  // namespace tonaric
