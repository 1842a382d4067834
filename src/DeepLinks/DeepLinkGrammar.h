#pragma once
// The pieces of the link grammar that need no app: query items as decoded text, the
// boolean rule, counted values ("albums,20") and the server grammar.
//
// Threads: any (pure functions).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonaric::deeplink {

inline constexpr const char* kScheme = "tonaricapp";
// Counts from links: at most this many; 0 selects the kind's default, negatives are refused.
inline constexpr std::int64_t kMaxLinkCount = 500;

struct QueryItem {
    std::string name;
    std::string value;
};

// The query items in link order, percent escapes resolved ("+" stays "+"); an item whose
// escapes are broken keeps its raw text. Nothing for text that is not a URL.
std::optional<std::vector<QueryItem>> queryItems(std::string_view url);
// The command: the URL's host in lower case, as a host is read in any case ("PLAY" is
// "play"); empty when there is none.
std::string command(std::string_view url);
// Whether the text is a link of the app's scheme.
bool isAppLink(std::string_view url);
// What may be logged of a link: a server link only as scheme and command (it carries a
// password), any other link with the values of its password items masked.
std::string loggableLink(std::string_view url);
// What may be kept and shown of any text given as a link: its scheme and command only.
std::string shownLink(std::string_view url);
// Why the player cannot carry out this link: not one of its links, a command or an item
// name it does not know, a count of a kind it does not know, a server link without an
// address, user or password. Nothing for a link it understands.
std::optional<std::string> linkProblem(std::string_view url);

std::string lowercased(std::string_view text);

// After optional white space, an optional sign and leading zeros: YES when the next
// character is Y, y, T, t or a digit 1 to 9.
bool stringBoolValue(std::string_view text);
// "on" YES, "off" NO, otherwise the rule above.
bool linkBoolValue(std::string_view text);
// The leading integer of a text (white space, sign, digits); 0 when there is none.
std::int64_t integerValue(std::string_view text);

// A counted value of the play grammar: kind[,count].
struct CountedValue {
    std::string kind;
    std::int64_t count = 0;  // 0: the kind's default
    bool refused = false;    // a negative count
};
CountedValue countedValue(std::string_view value);
// The count a request gets: the default for 0, at most kMaxLinkCount.
std::int64_t effectiveCount(const CountedValue& value, std::int64_t defaultCount);

// A server link's contents; texts keep their case.
struct ServerLink {
    std::string url, username, password, name, httpBasicUsername, httpBasicPassword;
    bool allowSelfSignedCerts = false;  // never on unless the link asks for it
    bool allowTokenBasedAuth = true;
    // The host of the server address, for showing the request to the owner.
    std::string host() const;
};
// Nothing when an item name is unknown, the address, user or password is missing, or the
// address is not an http or https address with a host and no user information.
std::optional<ServerLink> serverLink(const std::vector<QueryItem>& items);

}  // namespace tonaric::deeplink
