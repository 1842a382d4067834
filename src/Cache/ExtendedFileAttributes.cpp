/*
 * Passes named text values through to the extended attributes of the file at path_, keeping no
 * copy, and turns away empty names before the file is touched.
 */
#include "Cache/ExtendedFileAttributes.h"

#include <cerrno>

#include "platform/foundation/Files.h"
#include "platform/foundation/Utf8.h"

namespace tonaric {

namespace files = platform::files;

std::optional<std::string> ExtendedFileAttributes::valueForAttribute(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    auto value = files::extendedAttribute(path_, name);
    // An empty string written through setValue therefore reads back as missing.
    if (!value || value->empty() || !platform::utf8::isValid(*value)) return std::nullopt;
    return value;
}

bool ExtendedFileAttributes::setValue(const std::optional<std::string>& value, std::string_view name) const {
    if (name.empty()) return false;
    // ENODATA means the attribute was already absent, so clearing twice succeeds both times,
    // unlike removeAttribute. errno must be read straight after the failed removal, before another
    // call can change it.
    if (!value) return files::removeExtendedAttribute(path_, name) || errno == ENODATA;
    return files::setExtendedAttribute(path_, name, *value);
}

bool ExtendedFileAttributes::removeAttribute(std::string_view name) const {
    if (name.empty()) return false;
    return files::removeExtendedAttribute(path_, name);
}

}  // namespace tonaric
