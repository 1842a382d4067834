/*
 * Takes a link apart into its command and decoded query items, decides whether the player can
 * carry it out, and turns the item texts into values. linkProblem is the gate: it checks the
 * scheme, the address, the command and then each item, leaning on the small validators of the
 * unnamed namespace and leaving a "server" link to serverLink. The readers (stringBoolValue,
 * integerValue, countedValue) return some value for whatever text they get, so malformed text has
 * to be turned down by the gate and not by them. Item names are compared in lower case throughout.
 * No state is kept between calls.
 */
#include "DeepLinks/DeepLinkGrammar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "platform/foundation/Url.h"

namespace tonaric::deeplink {

std::optional<std::vector<QueryItem>> queryItems(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return std::nullopt;
    std::vector<QueryItem> out;
    // An item without a value is treated as one with an empty value, so "?shuffle" and "?shuffle="
    // come out alike. Name and value fall back to their raw text separately: a broken escape in
    // one leaves the other decoded.
    for (const auto& item : parsed->queryItems()) {
        auto name = platform::percentDecode(item.name);
        std::string_view rawValue = item.value.value_or(std::string_view());
        auto value = platform::percentDecode(rawValue);
        out.push_back({name ? *name : std::string(item.name), value ? *value : std::string(rawValue)});
    }
    return out;
}

std::string command(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    // Empty text matches no command, so linkProblem reports a link without a host as an unknown
    // command.
    return parsed ? lowercased(parsed->host()) : std::string();
}

bool isAppLink(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    // The scheme is folded to lower case before the comparison, so kScheme itself has to stay in
    // lower case.
    return parsed && lowercased(parsed->scheme()) == kScheme;
}

namespace {

// The text with the value of every query item whose name holds "password" replaced by "***",
// whether or not the text parses as a URL.
std::string withPasswordsMasked(std::string_view url) {
    std::string out;
    std::size_t i = 0;
    const auto query = url.find('?');
    if (query == std::string_view::npos) return std::string(url);
    out.append(url.substr(0, query + 1));
    i = query + 1;
    // Walks the query item by item and copies the separators, so the rest of the text keeps its
    // form: "x?password=ab&b=1" becomes "x?password=***&b=1". After a trailing '&' i equals the
    // size, which substr still accepts, and the empty item adds nothing.
    while (i <= url.size()) {
        auto end = url.find_first_of("&#", i);
        if (end == std::string_view::npos) end = url.size();
        const std::string_view item = url.substr(i, end - i);
        const auto eq = item.find('=');
        // Matching a part of the name covers "httpbasicpassword" as well as "password".
        if (eq != std::string_view::npos && lowercased(item.substr(0, eq)).find("password") != std::string::npos) {
            out.append(item.substr(0, eq + 1));
            out.append("***");
        } else {
            out.append(item);
        }
        if (end >= url.size()) break;
        out.push_back(url[end]);
        if (url[end] == '#') {
            out.append(url.substr(end + 1));
            break;
        }
        i = end + 1;
    }
    return out;
}

bool isKnownName(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// What of an outside text an error repeats: enough to recognise it, never a whole long link.
std::string shortened(std::string_view text) {
    // Counted in bytes: a text of 40 is repeated whole, one of 41 becomes its first 40 followed by
    // "...".
    constexpr std::size_t kShown = 40;
    return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "...";
}

// The value of a setting that must be a number: a finite one ("nan" and "inf" parse as floats).
bool isFiniteNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end has to be the end of the whole
    // text: "1.5x" is refused. An overflowing number such as "1e999" comes back infinite and is
    // refused as well.
    return end == text.c_str() + text.size() && std::isfinite(v);
}

// A switch's value the player reads as on or off: on/off, yes/no, true/false (or their first
// letters) or a whole number (0 is off). Anything else would silently read as off.
bool isSwitchValue(std::string_view text) {
    const std::string v = lowercased(text);
    if (isKnownName(v, {"on", "off", "yes", "no", "true", "false", "y", "n", "t", "f"})) return true;
    std::size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
    // At least one digit must follow the sign, so "+1" and "-0" pass while "+", "-" and the empty
    // text do not. The length needs no limit, because stringBoolValue looks at characters and
    // never computes the number.
    return i < v.size() && v.find_first_not_of("0123456789", i) == std::string::npos;
}

// The sleep timer takes "endoftrack", "off" or whole minutes from 5 on.
bool isSleepTimerValue(std::string_view text) {
    const std::string v = lowercased(text);
    if (v == "endoftrack" || v == "off") return true;
    // The limit of six digits keeps std::stoi in range (at most 999999); without it a long run of
    // digits would throw. A sign is no digit, so "-5" and "+5" are refused here.
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoi(v) >= 5;
}

// A year is a whole number from 1 to 9999.
bool isYear(std::string_view text) {
    // Four digits at most give the upper end, 9999; the last test refuses texts made of zeros
    // alone, such as "0" or "0000".
    return !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string_view::npos &&
           text.find_first_not_of('0') != std::string_view::npos;
}

// "1990", "1990-1999", "1990-" or "-1999": a year, or a span open at one end at most.
bool isYearSpan(std::string_view text) {
    // Splits at the first dash. A second one stays in the right half, where isYear refuses it:
    // "1990-1995-1999" leaves "1995-1999", which is no year.
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return isYear(text);
    const auto from = text.substr(0, dash), to = text.substr(dash + 1);
    if (from.empty() && to.empty()) return false;
    return (from.empty() || isYear(from)) && (to.empty() || isYear(to));
}

// The count after a counted value's comma: a whole number, 0 for the kind's usual count.
std::optional<std::string> countProblem(std::string_view name, std::string_view value) {
    // Looks behind the last comma, the same place countedValue reads the count from, so that the
    // text checked is the text used. A value without a comma has no count and no problem.
    const auto comma = value.rfind(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto count = value.substr(comma + 1);
    if (!count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;
    // "-5" gets a message of its own. A bare "-" and the empty count of "albums," go on to the
    // general one.
    if (count.size() > 1 && count[0] == '-' && count.find_first_not_of("0123456789", 1) == std::string_view::npos)
        return "the count of " + shortened(name) + " cannot be negative (" + shortened(count) + ")";
    return "the count of " + shortened(name) + " is a whole number (0 for the usual count), not \"" + shortened(count) + "\"";
}

// The settings of "set", also taken by "play".
bool isLinkSettingItem(std::string_view name) {
    // linkProblem uses this list twice: to let a setting pass and to see that "set" names one. A
    // new setting also needs its own value check there, ahead of the place where settings are let
    // through, or any value will be accepted.
    return isKnownName(name, {"shuffle", "repeat", "replaygain", "crossfade", "eq", "rate", "offlinemode", "sleeptimer"});
}

}  // namespace

std::string loggableLink(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return "(not a URL)";
    // A user part stands before the query, where the masking below does not reach, so such a link
    // is cut down to scheme and host like a server link.
    if (lowercased(parsed->host()) == "server" || parsed->hasUserInfo())
        return std::string(parsed->scheme()) + "://" + std::string(parsed->host());
    return withPasswordsMasked(url);
}

std::string shownLink(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed) return "(not a URL)";
    return std::string(parsed->scheme()) + "://" + std::string(parsed->host());
}

std::optional<std::string> linkProblem(std::string_view url) {
    // Text that does not parse as a URL also ends here, because isAppLink needs a parsed one. That
    // is why parsed can be used further down without another test.
    if (!isAppLink(url)) return std::string("not a link of the player (") + kScheme + "://...)";
    auto items = queryItems(url);
    if (!items) return std::string("the link is not a valid address");
    // A command is its host and its query: a user part or a fragment is no part of one (and
    // "user:pw@next" must not run "next").
    const auto parsed = platform::Url::parse(url);
    if (parsed->hasUserInfo()) return std::string("a link of the player has no user part");
    if (parsed->fragment()) return std::string("a link of the player has no fragment (#...)");
    const std::string cmd = command(url);
    if (cmd == "server") {
        // serverLink judges all the items itself and the loop below is not reached, so "sender",
        // which that loop skips, counts as an unknown name in a server link.
        if (!serverLink(*items))
            return std::string("a server link needs an http or https address (url), a username and a password, "
                               "and takes only name, httpbasicusername, httpbasicpassword, selfsigned and tokenauth besides");
        return std::nullopt;
    }
    const bool play = cmd == "play", set = cmd == "set";
    if (!play && !set && !isKnownName(cmd, {"pause", "toggleplaying", "next", "prev", "developerinfomode"}))
        return "unknown link command \"" + shortened(parsed->host()) + "\"";
    // The first item with a problem decides the answer. For commands other than "play" and "set"
    // every item except "sender" falls through to the unknown parameter at the end.
    for (const auto& item : *items) {
        const std::string name = lowercased(item.name);
        if (name == "sender") continue;
        // This has to come before the range check: strtod gives 0 for a word, which would be
        // reported as out of range, and "nan" would pass because both comparisons with it are
        // false. The limits 0.5 and 2 themselves are allowed.
        if ((play || set) && name == "rate" && !isFiniteNumber(item.value))
            return "the rate \"" + shortened(item.value) + "\" is not a number";
        if ((play || set) && name == "rate" && (std::strtod(item.value.c_str(), nullptr) < 0.5 ||
                                                std::strtod(item.value.c_str(), nullptr) > 2.0))
            return "the rate " + shortened(item.value) + " is outside 0.5 to 2";
        if ((play || set) && name == "sleeptimer" && !isSleepTimerValue(item.value))
            return "the sleep timer takes endoftrack, off or whole minutes from 5, not \"" + shortened(item.value) + "\"";
        if ((play || set) && isKnownName(name, {"shuffle", "repeat", "replaygain", "crossfade", "offlinemode"}) &&
            !isSwitchValue(item.value))
            return shortened(item.name) + " is on or off, not \"" + shortened(item.value) + "\"";
        // The values have been checked by now; moving this up would skip those checks. Only "eq"
        // arrives here with its text unexamined.
        if ((play || set) && isLinkSettingItem(name)) continue;
        if (play && name == "years" && !isYearSpan(item.value))
            return "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"" +
                   shortened(item.value) + "\"";
        // These take free text, even an empty one. "years" is in the list because a malformed span
        // has already returned above.
        if (play && isKnownName(name, {"artist", "album", "playlist", "genre", "folder", "folderid", "podcast", "radio",
                                       "years", "morelikethis"}))
            continue;
        if (play && isKnownName(name, {"newest", "favourite", "random", "cached"})) {
            const std::string kind = countedValue(lowercased(item.value)).kind;
            // The last branch stands for "cached", which has no radios. A counted name added to
            // the condition above but not here would be judged by the kinds of "cached".
            const bool known = name == "newest"      ? isKnownName(kind, {"albums", "podcasts"})
                               : name == "favourite" ? isKnownName(kind, {"albums", "artists", "songs", "radios", "playlists"})
                               : name == "random"    ? isKnownName(kind, {"albums", "artists", "songs", "radios", "playlists"})
                                                     : isKnownName(kind, {"albums", "artists", "songs", "playlists"});
            if (!known) return "unknown kind \"" + shortened(item.value) + "\" for " + shortened(item.name);
            // A count above kMaxLinkCount is no problem here: "albums,800" passes, and
            // effectiveCount brings it down to 500.
            if (auto problem = countProblem(item.name, item.value)) return problem;
            continue;
        }
        return "unknown parameter \"" + shortened(item.name) + "\" for the link command \"" + cmd + "\"";
    }
    // "sender" alone does not make a "set" link. A "play" link without items passes.
    if (set && std::none_of(items->begin(), items->end(), [](const QueryItem& item) {
            return isLinkSettingItem(lowercased(item.name));
        }))
        return std::string("a set link names at least one setting (shuffle, repeat, replaygain, crossfade, eq, rate, "
                           "offlinemode or sleeptimer)");
    return std::nullopt;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 127, hence the cast to unsigned char.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool stringBoolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Nothing left after the zeros means off, as for "", "-" or "000". Otherwise the one character
    // reached decides: " -007" stops at '7' and is on, "0.5" stops at '.' and is off.
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool linkBoolValue(std::string_view text) {
    // Expects lower case: other spellings of "on" go to stringBoolValue, which reads a leading 'O'
    // as off.
    if (text == "on") return true;
    if (text == "off") return false;
    return stringBoolValue(text);
}

std::int64_t integerValue(std::string_view text) {
    std::string s(text);
    // strtoll needs a terminated string, which a string_view does not promise, hence the copy. A
    // number too large for 64 bits comes back as the nearest limit, so a huge count still ends at
    // kMaxLinkCount.
    return std::strtoll(s.c_str(), nullptr, 10);
}

CountedValue countedValue(std::string_view value) {
    CountedValue out;
    // The kind ends at the first comma and the count starts after the last: "albums,20" gives
    // "albums" and 20. Without a comma the whole text is the kind and the count stays 0.
    auto comma = value.find(',');
    out.kind = std::string(value.substr(0, comma));
    if (comma != std::string_view::npos) {
        auto last = value.substr(value.rfind(',') + 1);
        out.count = integerValue(last);
        // Kept as a flag because effectiveCount treats a negative count like 0 and would hand out
        // the default; a caller that wants to refuse it has to look here first.
        if (out.count < 0) out.refused = true;
    }
    return out;
}

std::int64_t effectiveCount(const CountedValue& value, std::int64_t defaultCount) {
    // defaultCount is returned as given; the upper limit applies only to a count from the link.
    if (value.count <= 0) return defaultCount;
    return value.count > kMaxLinkCount ? kMaxLinkCount : value.count;
}

std::string ServerLink::host() const {
    auto parsed = platform::Url::parse(url);
    return parsed ? lowercased(parsed->host()) : std::string();
}

std::optional<ServerLink> serverLink(const std::vector<QueryItem>& items) {
    ServerLink link;
    // These record that an item was present, not that it had content: an empty username or
    // password is accepted, while an empty url fails the address check below. When a name is
    // repeated, the last value wins.
    bool hasUrl = false, hasUser = false, hasPassword = false;
    auto flag = [](const std::string& v) {
        auto l = lowercased(v);
        // "on" needs its own test, since stringBoolValue would read its 'o' as off. Unrecognised
        // text is off, which also turns off token authentication although it is on by default.
        return l == "1" || l == "true" || l == "yes" || l == "on" || stringBoolValue(l);
    };
    for (const auto& item : items) {
        auto name = lowercased(item.name);
        if (name == "url") {
            link.url = item.value;
            hasUrl = true;
        } else if (name == "username") {
            link.username = item.value;
            hasUser = true;
        } else if (name == "password") {
            link.password = item.value;
            hasPassword = true;
        } else if (name == "name") {
            link.name = item.value;
        } else if (name == "httpbasicusername") {
            link.httpBasicUsername = item.value;
        } else if (name == "httpbasicpassword") {
            link.httpBasicPassword = item.value;
        } else if (name == "selfsigned") {
            link.allowSelfSignedCerts = flag(item.value);
        } else if (name == "tokenauth") {
            link.allowTokenBasedAuth = flag(item.value);
        } else {
            return std::nullopt;
        }
    }
    if (!hasUrl || !hasUser || !hasPassword) return std::nullopt;
    // Only a web address, as the server forms take; a password in it would be stored as is.
    auto address = platform::Url::parse(link.url);
    if (!address || (lowercased(address->scheme()) != "http" && lowercased(address->scheme()) != "https") ||
        address->host().empty() || address->hasUserInfo())
        return std::nullopt;
    return link;
}

}  // namespace tonaric::deeplink
