#pragma once
// MIME types and file extensions: names cached files after the type the server reported,
// and types files for mail attachments. The table is compiled in and fixed, so an extension
// that reaches a file name never comes from outside input.
//
// Stateless; any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tonaric {

class AudioFileTypeHelper {
public:
    // The preferred extension for the type (parameters such as "; charset=" and letter case are
    // ignored): the built-in table first, then the additions. Nothing for an empty or unknown
    // type.
    static std::optional<std::string> fileExtensionForMimeType(std::string_view mimeType);
    // The preferred type for the path's extension (any letter case); nothing without one or
    // for an unknown one.
    static std::optional<std::string> mimeTypeForFileAtPath(std::string_view path);
    // Types the built-in table lacks, mapped to their extension.
    static const std::map<std::string, std::string>& mimeToExtAdditions();

    // The extension for a cached audio file: the type's extension, else "audio".
    static std::string cacheFileExtensionForMimeType(std::string_view mimeType);
};

}  // namespace tonaric
