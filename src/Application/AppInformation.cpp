/*
 * Supplies the app's identity strings and a built-in history of versions with their features. The
 * identity comes from one process-wide dictionary behind a mutex, filled with defaults at the
 * first read unless it was set before. The history functions all derive from one constant table,
 * whose row order serves as release order, and look versions up by their first two components. A
 * separate comparison orders version strings by the numbers in them.
 */
#include "Application/AppInformation.h"

#include "AppStore/TipsAndTricksManager.h"
#include "platform/foundation/UserDefaults.h"

#include <cctype>
#include <mutex>

namespace tonaric {

#ifndef TONARIC_VERSION
// Used only when the build defines no version of its own.
#define TONARIC_VERSION "0.0.0"
#endif

namespace {

// Guards the slot below. infoSlot takes no lock itself, so its callers must hold this one for as
// long as they use the reference.
std::mutex infoMutex;
std::optional<platform::Dictionary>& infoSlot() {
    static std::optional<platform::Dictionary> info;
    return info;
}

// Works on a copy of the dictionary, so the lock is not held during the lookup. The text is copied
// out before that dictionary goes away. A missing key and a value that is no string both give
// nothing.
std::optional<std::string> infoString(std::string_view key) {
    platform::Dictionary info = appBundleInfo();
    const platform::Value* v = info.find(key);
    if (!v) return std::nullopt;
    if (const std::string* s = v->getString()) return *s;
    return std::nullopt;
}

struct VersionRow {
    const char* version;
    std::vector<const char*> features;
};

// Rows run from oldest to newest, and versionsSince and latestVersion rely on that: a new version
// goes at the end. Keys have at most two components, because lookups shorten the version first.
const std::vector<VersionRow>& table() {
    static const std::vector<VersionRow> rows = {
        {"1.0", {"Original version"}},
        {"1.1", {"iPad support", "Search"}},
        {"1.2", {"Playlists"}},
        {"1.3", {"Genres", "Artist Radio", "Top songs"}},
        {"1.4", {"UI themes", "Scrobbling"}},
        {"1.5", {"Lossless", "Gapless", "Equalizer", "Crossfade"}},
        {"1.6", {"Podcasts", "Audiobooks", "Landscape", "Lyrics"}},
        {"1.7", {"Bookmarks", "Play next"}},
        {"1.8", {"Chromecast", "Jukebox"}},
        {"1.9", {"Hi-rez audio", "Replay gain"}},
        {"1.10", {"Mediafolders", "Decades"}},
        {"1.11", {"Internet Radio", "Funkwhale"}},
        {"2019.2", {"Multiple servers", "Variable playback speed", "Deep linking", "App shortcuts"}},
    };
    return rows;
}

}  // namespace

platform::Dictionary appBundleInfo() {
    std::lock_guard lock(infoMutex);
    if (!infoSlot()) {
        infoSlot() = platform::Dictionary{{"CFBundleDisplayName", "Tonaric"},
                                          {"CFBundleShortVersionString", TONARIC_VERSION},
                                          {"CFBundleVersion", "1"},
                                          {"CFBundleIdentifier", "app.tonaric"}};
    }
    return *infoSlot();
}

// Replaces the whole dictionary and merges nothing: a key left out here has no default afterwards,
// and its accessor returns nothing.
void setAppBundleInfo(platform::Dictionary info) {
    std::lock_guard lock(infoMutex);
    infoSlot() = std::move(info);
}

std::optional<std::string> AppDisplayName() { return infoString("CFBundleDisplayName"); }
std::optional<std::string> AppShortVersionString() { return infoString("CFBundleShortVersionString"); }
std::optional<std::string> AppBuildVersion() { return infoString("CFBundleVersion"); }
std::string AppSupportEmailAddress() { return "support@tonaric.app"; }
std::string AppContactFormUrl() { return "https://tonaric.app/contact"; }
// The tips addresses are settings: the maker's own domain is not this build's to name.
std::string AppTipsAndTricksPageUrl() {
    return platform::UserDefaults::standard()->stringForKey(TipsAndTricksManager::kPageUrlKey).value_or("");
}
std::string AppTipsAndTricksConfigUrl() {
    return platform::UserDefaults::standard()->stringForKey(TipsAndTricksManager::kConfigUrlKey).value_or("");
}

// Walks both strings together, comparing digit runs by value and other characters one by one. For
// "1.9" and "1.10" the parts "1" and "." match, then "9" is shorter than "10", so the result is -1
// where a plain text comparison would say the opposite. "1.05" and "1.5" are equal.
int compareVersionsNumerically(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // Compare the runs as numbers of any length: strip leading zeros, then length, then text.
            std::string ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
            // A run of zeros only has no other digit to find, so the minimum picks its full length
            // and it becomes empty; "0" and "00" thus compare equal.
            ra.erase(0, std::min(ra.find_first_not_of('0'), ra.size()));
            rb.erase(0, std::min(rb.find_first_not_of('0'), rb.size()));
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            if (ra != rb) return ra < rb ? -1 : 1;
            i = ie;
            j = je;
        } else {
            // A digit against a non-digit also ends here, as the two always differ. Stepping on by
            // one therefore happens only past equal non-digits, and never into the middle of a
            // number.
            if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // With an equal beginning the longer string is the greater one, even if only zeros follow:
    // "1.0" comes after "1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Cuts at the second dot: "1.6.3" becomes "1.6", while "2019.2" and "7" stay as they are.
std::string TonaricVersionHistory::shortVersion(const std::string& version) {
    const std::size_t first = version.find('.');
    if (first == std::string::npos) return version;
    const std::size_t second = version.find('.', first + 1);
    return second == std::string::npos ? version : version.substr(0, second);
}

std::vector<std::string> TonaricVersionHistory::versions() {
    std::vector<std::string> out;
    for (const auto& row : table()) out.emplace_back(row.version);
    return out;
}

// The map sorts its keys as text, which puts "1.10" before "1.2"; take the release order from
// versions() instead.
std::map<std::string, std::vector<std::string>> TonaricVersionHistory::majorFeatures() {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& row : table()) out[row.version] = std::vector<std::string>(row.features.begin(), row.features.end());
    return out;
}

std::optional<std::vector<std::string>> TonaricVersionHistory::featuresForVersion(const std::string& version) {
    auto features = majorFeatures();
    auto it = features.find(shortVersion(version));
    if (it == features.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> TonaricVersionHistory::versionsSince(const std::string& version, bool include) {
    const auto all = versions();
    const std::string shortForm = shortVersion(version);
    std::size_t i = 0;
    while (i < all.size() && all[i] != shortForm) ++i;
    // A version that is not in the table gives an empty list, not the whole history.
    if (i == all.size()) return {};
    // Without include, "1.9" gives 1.10, 1.11 and 2019.2. For the last row the start equals the
    // table's size, which yields a valid empty range.
    const std::size_t start = include ? i : i + 1;
    // Up to the end of the table: the newest version is one the user has received too.
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
}

// Newest version first, with each version's features in table order. From "1.10.2", shortened to
// "1.10", the list starts with the four features of 2019.2 and ends with "Internet Radio" and
// "Funkwhale". The given version's own features are left out.
std::vector<std::string> TonaricVersionHistory::featuresSinceVersion(const std::string& version) {
    std::vector<std::string> out;
    auto since = versionsSince(version, false);
    for (auto it = since.rbegin(); it != since.rend(); ++it) {
        if (auto features = featuresForVersion(*it)) out.insert(out.end(), features->begin(), features->end());
    }
    return out;
}

// Takes the last row, not the highest number, and needs the table to hold at least one row.
std::string TonaricVersionHistory::latestVersion() { return versions().back(); }

bool TonaricVersionHistory::appIsLatestVersion() {
    return compareVersionsNumerically(latestVersion(), AppShortVersionString().value_or("")) > 0;
}

}  // namespace tonaric
