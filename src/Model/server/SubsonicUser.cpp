/*
 * Builds the account and licence objects from reply dictionaries, reading fields leniently because
 * the same field can arrive as text, number or flag. Roles live in an array whose order is set by
 * one name table, shared by the parser and the description. A missing account gives a blank user,
 * but a missing licence gives a null pointer.
 */
#include "Model/server/SubsonicUser.h"

#include "Categories/ValueCoercion.h"
#include "platform/foundation/DateFormat.h"

#include <cstdio>

namespace tonaric {

namespace {

// The order is fixed by the getters in the header, which read roles_ by number: "adminRole" is
// entry 4 and adminRole() returns roles_[4]. A new role needs an entry here, a larger roles_ and a
// getter with the matching index.
constexpr const char* kRoleNames[] = {"settingsRole", "podcastRole",  "shareRole",   "scrobblingEnabled",
                                      "adminRole",    "streamRole",   "jukeboxRole", "commentRole",
                                      "uploadRole",   "coverArtRole", "downloadRole"};

// Accepts a ready date or ISO 8601 text; any other type counts as no date.
std::optional<platform::Date> dateAt(const platform::Value& v) {
    if (auto d = v.getDate()) return d;
    if (const std::string* s = v.getString()) return platform::parseIso8601(*s);
    return std::nullopt;
}

std::string dateText(const std::optional<platform::Date>& d) {
    return d ? platform::formatIso8601(*d) : std::string("(null)");
}

}  // namespace

std::shared_ptr<SubsonicUser> SubsonicUser::newSubsonicUserFromDict(const platform::Value& userDict) {
    auto user = std::make_shared<SubsonicUser>();
    if (!userDict.isDictionary()) return user;
    user->userDict_ = userDict;
    if (auto s = stringify(userDict["username"])) user->username_ = *s;
    if (auto s = stringify(userDict["email"])) user->email_ = *s;
    const platform::Value& folders = userDict["folder"];
    if (const platform::Array* list = folders.getArray())
        user->foldersAllowed_ = *list;
    else if (folders.exists() && !folders.isNull())
        user->foldersAllowed_ = {folders};
    for (std::size_t i = 0; i < std::size(kRoleNames); ++i) user->roles_[i] = boolValue(userDict[kRoleNames[i]]);
    return user;
}

std::string SubsonicUser::description() const {
    std::string out = "<SubsonicUser: username=" + username_ + "\n";
    char line[64];
    for (std::size_t i = 0; i < std::size(kRoleNames); ++i) {
        // Names are padded to 18 characters to line up with the foldersAllowed row; a row takes 24
        // characters, well within the buffer.
        std::snprintf(line, sizeof line, "  %-18s= %d\n", kRoleNames[i], roles_[i] ? 1 : 0);
        out += line;
    }
    std::string folders;
    for (const platform::Value& f : foldersAllowed_) {
        if (!folders.empty()) folders += ", ";
        folders += stringify(f).value_or("");
    }
    out += "  foldersAllowed    = [ " + folders + " ]\n>";
    return out;
}

std::shared_ptr<SubsonicServerLicense> SubsonicServerLicense::newWithDictionary(const platform::Value& reply) {
    const platform::Value license = reply.valueForKeyPath("subsonic-response.license");
    if (license.isNone() || license.isNull()) return nullptr;
    auto out = std::make_shared<SubsonicServerLicense>();
    if (auto s = stringify(license["email"])) out->email_ = *s;
    out->valid_ = boolValue(license["valid"]);
    out->trialExpires_ = dateAt(license["trialExpires"]);
    out->licenseExpires_ = dateAt(license["licenseExpires"]);
    // Only a valid licence gets the far end date; an invalid one without a date keeps none and
    // prints as "(null)".
    if (out->valid_ && !out->licenseExpires_) out->licenseExpires_ = platform::Date::distantFuture();
    return out;
}

std::string SubsonicServerLicense::debugDescription() const {
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<const void*>(this));
    return std::string("<SubsonicServerLicense ") + self + ": email=" + email_ + ", valid=" + (valid_ ? "1" : "0") +
           ", expires=" + dateText(licenseExpires_) + ", trialExpires=" + dateText(trialExpires_) + ">";
}

}  // namespace tonaric
