#pragma once
// The base parameter sets that authenticate every Subsonic request, and the rule that picks
// one. Pure functions of a settings snapshot: safe on any thread.

#include "Model/server/SubsonicServerSettings.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <utility>

namespace tonaric {

// Parameter name -> text value, in the order they are sent.
using SubsonicParams = platform::Dictionary;

inline constexpr const char* kSubsonicProtocolVersion = "1.9.0";
inline constexpr const char* kSubsonicDefaultClientName = "Tonaric";
// The API level from which servers accept token authentication.
inline constexpr const char* kSubsonicTokenAuthApiLevel = "1.13.0";

enum class SubsonicAuthMode { Probe, Password, Token };

// "v", "c", "f" only: what a client that does not know the server's API level sends first.
SubsonicParams subsonicProbeParams(const std::string& clientName);
// "u", "s" (a new random salt at every call), "t" = md5(password + salt), "v", "c", "f";
// nothing when the user name or the password is empty.
std::optional<SubsonicParams> subsonicTokenParams(const std::string& user, const std::string& password,
                                                  const std::string& clientName);
// "u", "p" = encEncodePassword(password), "v", "c", "f"; nothing when either is empty.
std::optional<SubsonicParams> subsonicPasswordParams(const std::string& user, const std::string& password,
                                                     const std::string& clientName);
// "enc:" followed by two upper-case hex digits per UTF-8 byte.
std::string encEncodePassword(const std::string& password);

// Token authentication when the server supports it and authScheme has no bit set but 2.
SubsonicAuthMode chooseSubsonicAuthMode(bool tokenAuthSupported, int authScheme);

// The set for a mode with the snapshot's credentials. For Google Cast: the Cast account's set,
// else the server user's token set; nothing when the server takes passwords only and no Cast
// account is set (a Cast device's addresses never carry the user's password).
std::optional<SubsonicParams> subsonicParams(SubsonicAuthMode mode, const SubsonicServerSettings& settings,
                                             const std::string& clientName, bool forGoogleCast = false);

// The HTTP basic authentication for a reverse proxy in front of the server: its own user
// name and password, each falling back to the server's; nothing when it is switched off or
// either part is empty.
std::optional<std::pair<std::string, std::string>> subsonicBasicAuthCredentials(
    const SubsonicServerSettings& settings);

// Dotted version comparison ("1.13.0" >= "1.9.0"); missing parts count as 0.
bool subsonicApiLevelAtLeast(const std::string& level, const std::string& minimum);

}  // namespace tonaric
