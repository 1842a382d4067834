#pragma once
// Reading Subsonic replies: the envelope's status and error, records at a key path, the scan
// status and lyrics replies, and the failed download that left an error reply (or nothing)
// where audio was expected.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tonaric {

inline constexpr const char* kMediaHarvesterErrorDomain = "MediaHarvesterError";

namespace harvestererror {
inline constexpr long long kGeneric = 0;
inline constexpr long long kMissingParameter = 10;
inline constexpr long long kClientMustUpgrade = 20;
inline constexpr long long kServerMustUpgrade = 30;
inline constexpr long long kWrongCredentials = 40;
inline constexpr long long kTokenAuthNotSupported = 41;
inline constexpr long long kNotAuthorized = 50;
inline constexpr long long kTrialExpired = 60;
inline constexpr long long kNotFound = 70;
inline constexpr long long kOffline = 1000;
inline constexpr long long kHarvestCancelled = 1001;
inline constexpr long long kFailedDownload = 1003;
inline constexpr long long kFeatureUnsupported = 3328;
}  // namespace harvestererror

// The integer value of a reply's error code (a number or a decimal text); 0 for none.
long long mapErrorToMediaHarvesterErrorDomain(const platform::Value& code);

// The reply of an XML view read into a dictionary; None when it is not UTF-8 or not XML.
platform::Value readSubsonicXmlReply(std::string_view bytes);

// A folder's songs handed over a slice at a time: `take` gets each slice of at most `slice`
// songs, in reply order; an error when they could not all be read (those taken stay taken).
using SubsonicFileSlices = std::function<std::optional<platform::Error>(
    std::size_t slice, const std::function<void(platform::Array& songs)>& take)>;

// A folder's XML reply (getMusicDirectory) read as readSubsonicXmlReply reads it, except that
// its songs (the children that are not folders) stay in its text, which the dictionary keeps
// for subsonicDirectoryFiles: the reply's tree is the size of its folders, not of its songs.
// The whole text is read through once here, so a damaged reply is None as it is there.
platform::Value readSubsonicDirectoryReply(std::string&& bytes);
// The songs of a reply read by readSubsonicDirectoryReply; empty for any other reply.
SubsonicFileSlices subsonicDirectoryFiles(const platform::Value& reply);

// Nothing when "subsonic-response.status" is "ok"; otherwise the server's error as an error
// of "MediaHarvesterError" whose details are the reply (none when the reply is None).
std::optional<platform::Error> subsonicReplyError(const platform::Value& reply);

// "subsonic-response.version" of a reply, "" when there is none.
std::string subsonicReplyVersion(const platform::Value& reply);

// The records at a dotted key path: arrays are flattened one level, a single dictionary
// becomes a one-element list, anything else gives an empty list.
platform::Array arrayFromKeyPath(std::string_view keyPath, const platform::Value& reply);

// The array itself when its first element is a string; otherwise the text of every element
// that has one.
platform::Array stringArrayFromArray(const platform::Value& array);

// The "scanStatus" of a getScanStatus or startScan reply: {"scanning": the flag (false when
// absent), "count": items scanned (0 when absent or negative)}.
platform::Value subsonicScanStatus(const platform::Value& reply);

// The text of a getLyrics reply, JSON ("lyrics.value") or XML (the element's character data);
// None when it holds no text.
platform::Value subsonicLyricsText(const platform::Value& reply);

// What a download that wrote a file instead of audio means: code 1003 when the file is
// missing or empty; the reply's error when it holds a Subsonic error reply (JSON or XML);
// otherwise nothing, as the server said nothing.
std::optional<platform::Error> interpretFailedDownloadToFile(const std::string& path);

}  // namespace tonaric
