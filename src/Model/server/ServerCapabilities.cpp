/*
 * Works out which features a Subsonic-compatible server offers. A capability object starts as the
 * row whose range holds the server's REST API level; the later rows are built from the earlier
 * ones by adding flags. Once the server software is known, updateVariant stores it, and
 * updateVariantVersion then switches flags on or off for that software and version. The variant
 * has to be set before the version, because the adaptation chooses by the variant number and a
 * repeated version is ignored. The remaining methods turn the result into texts for users and
 * logs.
 */
#include "Model/server/ServerCapabilities.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace tonaric {

namespace {

// The text must be lower case: variantIdForText lower-cases its input and then looks for an exact
// match.
struct VariantRow {
    const char* text;
    std::uint64_t id;
    const char* displayName;
};

constexpr VariantRow kVariants[] = {
    {"subsonic", kServerVariantSubsonic, "Subsonic"},       {"madsonic", kServerVariantMadsonic, "Madsonic"},
    {"airsonic", kServerVariantAirsonic, "AirSonic"},       {"libresonic", kServerVariantLibresonic, "LibreSonic"},
    {"ampache", kServerVariantAmpache, "Ampache"},          {"funkwhale", kServerVariantFunkwhale, "Funkwhale"},
    {"booksonic", kServerVariantBooksonic, "BookSonic"},    {"navidrome", kServerVariantNavidrome, "Navidrome"},
    {"gonic", kServerVariantGonic, "Gonic"},
};

std::string lowerCasedAscii(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Makes a new object on each call, so callers may change the flags of the result without affecting
// another server's row.
SubsonicServerCapabilities::Ptr row(const char* version, const char* apiLevel, ServerCapabilityFlags flags) {
    auto c = std::make_shared<SubsonicServerCapabilities>();
    c->setVersion(version);
    c->setApiLevel(apiLevel);
    c->flags = flags;
    return c;
}

// Relabels the given object in place and returns it with its flags kept. This needs a base that
// nobody else holds, which is why the rows are functions and not shared constants.
SubsonicServerCapabilities::Ptr derived(SubsonicServerCapabilities::Ptr base, const char* version, const char* apiLevel) {
    base->setVersion(version);
    base->setApiLevel(apiLevel);
    return base;
}

}  // namespace

// ---- requirement texts (the English texts are the keys of the localized strings)

std::string ServerCapabilityProtocol::similarSongsServerRequirement() const {
    // The versions in these texts repeat by hand the row that first sets the matching flag, here
    // subsonic51. Moving a flag to another row means changing its text too.
    return "Similar Songs requires Subsonic 5.1 (API 1.11.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::similarArtistsServerRequirement() const {
    return "Similar Artists requires Subsonic 5.1 (API 1.11.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::topSongsServerRequirement() const {
    return "Top Songs requires Subsonic 5.3 (API 1.13.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::artistInfoServerRequirement() const {
    return "Artist Information requires Subsonic 5.1 (API 1.11.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::serverPlayQueueServerRequirement() const {
    return "Server Based Play Queue requires Subsonic 5.2 (API 1.12.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::authByMd5OfPassworAndSaltServerRequirement() const {
    return "Secure Auth requires Subsonic 5.3 (API 1.13.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::albumInfoServerRequirement() const {
    return "Album Information requires Subsonic 6.0 (API 1.14.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::artistsFilteredByMusicFolderServerRequirement() const {
    return "Artists filtered by Music Folder requires Subsonic 6.0 (API 1.14.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::scanStatusServerRequirement() const {
    return "Server scan requires Subsonic 6.1 (API 1.15.0) or a compatible server.";
}
std::string ServerCapabilityProtocol::internetRadioAPIServerRequirement() const {
    return "Internet radio API requires Subsonic 6.1.2 (API 1.16.0) or a compatible server.";
}

// ---- rows

SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic47() {
    ServerCapabilityFlags f;
    f.podcastsAPI = f.foldersAPI = f.lyricsAPI = true;
    return row("4.7", "1.8.0", f);
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic48() {
    ServerCapabilityFlags f;
    // getInternetRadioAPI is set from this row on, while internetRadioAPI is a separate flag that
    // first appears in subsonic612.
    f.podcastsAPI = f.bookmarksAPI = f.genresAPI = f.foldersAPI = f.lyricsAPI = f.getInternetRadioAPI = true;
    return row("4.8", "1.9.0", f);
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic49() { return derived(subsonic48(), "4.9", "1.10.2"); }
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic51() {
    // The calls nest: subsonic49 relabels the object of subsonic48, and this row relabels it
    // again. A flag changed in an early row therefore reaches all rows derived from it.
    auto c = derived(subsonic49(), "5.1", "1.11.0");
    c->flags.similarArtists = c->flags.similarSongs = c->flags.artistInfo = true;
    return c;
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic52() {
    auto c = derived(subsonic51(), "5.2", "1.12.0");
    c->flags.serverPlayQueue = true;
    return c;
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic53() {
    auto c = derived(subsonic52(), "5.3", "1.13.0");
    c->flags.topSongs = c->flags.authByMd5OfPassworAndSalt = true;
    return c;
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic6() {
    auto c = derived(subsonic53(), "6.0", "1.14.0");
    c->flags.albumInfo = c->flags.artistsFilteredByMusicFolder = c->flags.clientsideAlbumPlayCount = true;
    return c;
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic61() {
    auto c = derived(subsonic6(), "6.1/6.1.1", "1.15.0");
    c->flags.scanStatus = true;
    return c;
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic612() {
    auto c = derived(subsonic61(), "6.1.2", "1.16.0");
    c->flags.internetRadioAPI = true;
    return c;
}
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonic614() { return derived(subsonic612(), "6.1.4", "1.16.1"); }

// A missing level fails every range test, so the loop ends in nullptr and *apiLevel is read only
// when there is a value.
SubsonicServerCapabilities::Ptr SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel(
    const std::optional<std::string>& apiLevel) {
    struct Range {
        const char* low;
        const char* high;
        Ptr (*make)();
    };
    // Each range includes its low end and excludes its high end, so 1.16.1 belongs to the first
    // entry and not the second. "99999" serves as an open end: its five-digit run is larger than
    // the 1 that begins a level such as 1.16.1. The function pointer lets only the matching row be
    // built.
    static const Range kRanges[] = {
        {"1.16.1", "99999", subsonic614}, {"1.16.0", "1.16.1", subsonic612}, {"1.15.0", "1.16", subsonic61},
        {"1.14.0", "1.15", subsonic6},    {"1.13", "1.14", subsonic53},       {"1.12", "1.13", subsonic52},
        {"1.11", "1.12", subsonic51},     {"1.10", "1.11", subsonic49},       {"1.9", "1.10", subsonic48},
        {"1.8", "1.9", subsonic47},
    };
    for (const Range& r : kRanges) {
        if (!isVersionBetween(apiLevel, r.low, r.high)) continue;
        Ptr c = r.make();
        // Level 1.10.1 falls in 1.10 to 1.11 and gets the 4.9 row, whose own level is 1.10.2. The
        // result has version "~4.9", level "1.10.1" and compatible server "Subsonic 4.9/1.10.2".
        if (c->apiLevel() != *apiLevel) {
            // Must run before the two setters, since it records the row's own version and level.
            c->updateCompatibleServer();
            c->setVersion("~" + c->version());
            c->setApiLevel(*apiLevel);
        }
        return c;
    }
    return nullptr;
}

// Walks both texts in step, taking a run of digits as one number and other characters singly. So
// 1.9 is below 1.10, although a plain text comparison would say the opposite.
int SubsonicServerCapabilities::compareVersions(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the digit runs as numbers without overflow: skip leading zeros, then
            // the longer run is larger, then the text decides.
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            // Stops at the last digit of a run, so that "00" is still compared as "0".
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // With the leading zeros gone, more digits mean a larger number; at equal length the
            // text order is the numeric order.
            if (ie - is != je - js) return (ie - is) < (je - js) ? -1 : 1;
            int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        // Compared as unsigned bytes, so the order does not depend on whether char is signed on
        // the platform.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up and everything before was equal, so the one that continues is larger:
    // 1.16 sorts below 1.16.0, and 0.47.0-beta above 0.47.0.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool SubsonicServerCapabilities::isVersionBetween(const std::optional<std::string>& version, const std::string& low,
                                                  const std::string& high) {
    if (!version) return false;
    return compareVersions(*version, low) >= 0 && compareVersions(*version, high) < 0;
}

// Only the whole text matches: "Navidrome" gives 8, but "Navidrome server" gives 0.
std::uint64_t SubsonicServerCapabilities::variantIdForText(const std::string& text) {
    std::string lower = lowerCasedAscii(text);
    for (const VariantRow& v : kVariants)
        if (lower == v.text) return v.id;
    return 0;
}

// Gives an empty string for a number not in the table, including the initial 0.
std::string SubsonicServerCapabilities::displayNameForVariantId(std::uint64_t id) {
    for (const VariantRow& v : kVariants)
        if (v.id == id) return v.displayName;
    return {};
}

std::string SubsonicServerCapabilities::friendlyName() const {
    // Prefers the stored text, in the spelling it was given. As the variant starts as "Subsonic",
    // the table is used only after setVariant has stored an empty text.
    if (!variant_.empty()) return variant_;
    return displayNameForVariantId(variantId_);
}

std::string SubsonicServerCapabilities::serverId() const {
    // Uses the row's version until the software's own is known, so the result changes once
    // updateVariantVersion has run: for example from "navidrome 6.1.4 (API 1.16.1)" to "navidrome
    // 0.49.0 (API 1.16.1)".
    return variant_ + " " + variantVersion_.value_or(version_) + " (API " + apiLevel_ + ")";
}

std::string SubsonicServerCapabilities::description() const {
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<const void*>(this));
    std::string out = std::string("<ServerCapabilities ") + self + ": " + variant_ + " " +
                      variantVersion_.value_or(version_) + "/" + apiLevel_;
    if (compatibleServer_) out += " (capabilities based on " + *compatibleServer_ + ")";
    out += "\n";
    // The entries are written by hand, so a new flag shows up in the log only after it is added
    // here.
    const std::pair<const char*, bool> lines[] = {
        {"similarSongs", flags.similarSongs},
        {"similarArtists", flags.similarArtists},
        {"topSongs", flags.topSongs},
        {"artistInfo", flags.artistInfo},
        {"serverPlayQueue", flags.serverPlayQueue},
        {"authByMd5OfPassworAndSalt", flags.authByMd5OfPassworAndSalt},
        {"albumInfo", flags.albumInfo},
        {"artistsFilteredByMusicFolder", flags.artistsFilteredByMusicFolder},
        {"clientsideAlbumPlayCount", flags.clientsideAlbumPlayCount},
        {"scanStatus", flags.scanStatus},
        {"internetRadioAPI", flags.internetRadioAPI},
        {"podcastsAPI", flags.podcastsAPI},
        {"bookmarksAPI", flags.bookmarksAPI},
        {"genresAPI", flags.genresAPI},
        {"foldersAPI", flags.foldersAPI},
        {"lyricsAPI", flags.lyricsAPI},
    };
    for (const auto& [name, on] : lines) out += std::string("  ") + name + " = " + (on ? "YES" : "NO") + "\n";
    out += ">";
    return out;
}

// updateVariant records a compatible server even for a variant text it then refuses. In that case
// the recorded text equals the server's own, and the comparison below keeps "treated as" out of
// the sentence.
std::string SubsonicServerCapabilities::describedInWords() const {
    std::string out = "Server: " + variant_ + " " + variantVersion_.value_or(version_) + " (API " + apiLevel_ + ")";
    // Only a row other than the server's own says what it is taken for.
    if (compatibleServer_ && *compatibleServer_ != variant_ + " " + version_ + "/" + apiLevel_)
        out += ", treated as " + *compatibleServer_;
    const std::pair<const char*, bool> features[] = {
        {"token authentication", flags.authByMd5OfPassworAndSalt},
        {"folders", flags.foldersAPI},
        {"genres", flags.genresAPI},
        {"podcasts", flags.podcastsAPI},
        {"internet radio", flags.internetRadioAPI},
        {"bookmarks", flags.bookmarksAPI},
        {"lyrics", flags.lyricsAPI},
        {"similar songs", flags.similarSongs},
        {"similar artists", flags.similarArtists},
        {"top songs", flags.topSongs},
        {"artist information", flags.artistInfo},
        {"album information", flags.albumInfo},
        {"saved play queue", flags.serverPlayQueue},
        {"artists by music folder", flags.artistsFilteredByMusicFolder},
        {"album play counts kept by the app", flags.clientsideAlbumPlayCount},
        {"scan status", flags.scanStatus},
    };
    std::string has, lacks;
    for (const auto& [name, on] : features) {
        // The reference picks the list to extend, so each feature lands in exactly one of the two,
        // in table order.
        std::string& list = on ? has : lacks;
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    out += "\nSupports: " + (has.empty() ? std::string("nothing beyond browsing and playing") : has);
    out += "\nLacks: " + (lacks.empty() ? std::string("nothing") : lacks);
    return out;
}

// ---- variant and version

void SubsonicServerCapabilities::updateCompatibleServer() {
    // The first record wins. Later calls come after the version, level or variant may have
    // changed, and would replace the original row's name with the altered one.
    if (compatibleServer_) return;
    compatibleServer_ = variant_ + " " + version_ + "/" + apiLevel_;
}

bool SubsonicServerCapabilities::updateVariantId(const std::string& variantText) {
    std::uint64_t id = variantIdForText(variantText);
    // The number can only rise, so unknown texts (0) and lower numbers are refused: after
    // Navidrome (8), "subsonic" (1) changes nothing, while "gonic" (9) would take over. The values
    // of the variant constants thus decide precedence.
    if (id <= variantId_) return false;
    variantId_ = id;
    return true;
}

void SubsonicServerCapabilities::updateVariant(const std::string& variantText) {
    if (variantText == variant_) return;
    // Has to come before variant_ changes, so that the record names the row the flags came from.
    updateCompatibleServer();
    if (updateVariantId(variantText)) variant_ = variantText;
}

// The result tells whether an adaptation was applied, not whether the version was new. An
// unchanged version returns early and leaves the flags as they are.
bool SubsonicServerCapabilities::updateVariantVersion(const std::string& version) {
    if (variantVersion_ && *variantVersion_ == version) return false;
    variantVersion_ = version;
    return adaptToVariantAndVersion();
}

bool SubsonicServerCapabilities::adaptToVariantAndVersion() {
    switch (variantId_) {
        case kServerVariantFunkwhale:
            // Tested first because the next range also covers 1.2.0 up to 1.16.0; in the other
            // order 1.3.0 would lose genres and folders.
            if (isVersionBetween(variantVersion_, "1.2.0", "99999")) {
                adaptToFunkwhale1_2_0();
                return true;
            }
            if (isVersionBetween(variantVersion_, "0.17", "1.16.0")) {
                adaptToFunkwhale017();
                return true;
            }
            // A missing version or one below 0.17 keeps the flags of the API level row.
            return false;
        case kServerVariantNavidrome:
            // A missing version counts as an old one here. Version 0.9.1 is also below 0.47, since
            // 9 and 47 are compared as numbers.
            if (isVersionBetween(variantVersion_, "0.47", "99999"))
                adaptToNavidrome_0_47_0();
            else
                adaptToNavidrome_0_9_1();
            return true;
        case kServerVariantGonic:
            adaptToGonic_0_11_0();
            return true;
        default:
            return false;
    }
}

SubsonicServerCapabilities& SubsonicServerCapabilities::adaptToFunkwhale017() {
    // Flags not named here, such as similarSongs or topSongs, keep the value from the API level
    // row.
    flags.scanStatus = flags.podcastsAPI = flags.bookmarksAPI = flags.genresAPI = flags.foldersAPI = false;
    flags.internetRadioAPI = flags.getInternetRadioAPI = flags.lyricsAPI = flags.clientsideAlbumPlayCount = false;
    return *this;
}

SubsonicServerCapabilities& SubsonicServerCapabilities::adaptToFunkwhale1_2_0() {
    // Must come first: it clears genres and folders, which the next line switches back on.
    adaptToFunkwhale017();
    flags.genresAPI = flags.foldersAPI = true;
    return *this;
}

// Assigns the same set of flags as adaptToNavidrome_0_47_0, so applying one after the other leaves
// nothing behind from the first.
SubsonicServerCapabilities& SubsonicServerCapabilities::adaptToNavidrome_0_9_1() {
    flags.genresAPI = flags.foldersAPI = true;
    flags.scanStatus = flags.podcastsAPI = flags.bookmarksAPI = flags.internetRadioAPI = false;
    flags.getInternetRadioAPI = flags.lyricsAPI = flags.clientsideAlbumPlayCount = false;
    return *this;
}

SubsonicServerCapabilities& SubsonicServerCapabilities::adaptToNavidrome_0_47_0() {
    // These are switched on even if the API level row lacks them, as scanStatus is in rows before
    // 1.15.0.
    flags.scanStatus = flags.genresAPI = flags.foldersAPI = flags.lyricsAPI = flags.clientsideAlbumPlayCount = true;
    flags.podcastsAPI = flags.bookmarksAPI = flags.internetRadioAPI = flags.getInternetRadioAPI = false;
    return *this;
}

SubsonicServerCapabilities& SubsonicServerCapabilities::adaptToGonic_0_11_0() {
    flags.internetRadioAPI = flags.getInternetRadioAPI = false;
    return *this;
}

}  // namespace tonaric
