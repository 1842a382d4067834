#pragma once
// What the app says about itself: its name, versions and the maker's addresses, and the table
// of released versions with the features each brought.
//
// Threads: any; the bundle information is set once at start (or by tests) before it is read.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace tonaric {

// The app's information dictionary ("CFBundleDisplayName", "CFBundleShortVersionString",
// "CFBundleVersion"); built from the build's version unless replaced.
platform::Dictionary appBundleInfo();
void setAppBundleInfo(platform::Dictionary info);

std::optional<std::string> AppDisplayName();
std::optional<std::string> AppShortVersionString();
std::optional<std::string> AppBuildVersion();
std::string AppSupportEmailAddress();
std::string AppContactFormUrl();
// The tips addresses: settings of the standard defaults, empty unless set.
std::string AppTipsAndTricksPageUrl();
std::string AppTipsAndTricksConfigUrl();

// Compares version strings by their runs of digits as numbers: -1, 0 or 1.
int compareVersionsNumerically(const std::string& a, const std::string& b);

class TonaricVersionHistory {
public:
    static std::vector<std::string> versions();
    static std::map<std::string, std::vector<std::string>> majorFeatures();
    // The features of the version's first two parts ("1.10.2" -> "1.10"); nothing when unknown.
    static std::optional<std::vector<std::string>> featuresForVersion(const std::string& version);
    // The versions after the given one (from it with `include`), up to and including the newest.
    static std::vector<std::string> versionsSince(const std::string& version, bool include);
    // Features of the versions after the given one, newest version first.
    static std::vector<std::string> featuresSinceVersion(const std::string& version);
    static std::string latestVersion();
    // YES when the table knows a version newer than the running app's.
    static bool appIsLatestVersion();
    static std::string shortVersion(const std::string& version);
};

}  // namespace tonaric
