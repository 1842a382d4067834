#pragma once
// An absolute URL: the text exactly as given (its absolute string) and the positions of its
// parts (RFC 3986 generic syntax). Parts are returned as they stand in the text, still
// percent-encoded. Like the phone's URL type, a text with spaces, control characters,
// non-ASCII bytes or a broken percent escape is not a URL.
//
// Immutable; safe to share between threads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Url {
public:
    struct QueryItem {
        std::string_view name;                  // before the first "="
        std::optional<std::string_view> value;  // after it; nothing when there is no "="
    };

    // Nothing when the text is not an absolute URL (a scheme followed by ":").
    static std::optional<Url> parse(std::string_view text);
    // "file://" followed by the absolute path, percent-encoding what a URL cannot hold.
    static Url fileUrl(std::string_view absolutePath);

    const std::string& absoluteString() const { return text_; }
    std::string_view scheme() const { return part(scheme_); }
    bool hasAuthority() const { return authority_.present; }
    std::optional<std::string_view> user() const { return optionalPart(user_); }
    std::optional<std::string_view> password() const { return optionalPart(password_); }
    bool hasUserInfo() const { return user_.present; }
    std::string_view host() const { return part(host_); }
    std::optional<int> port() const { return port_; }
    std::string_view path() const { return part(path_); }
    std::optional<std::string_view> query() const { return optionalPart(query_); }
    std::optional<std::string_view> fragment() const { return optionalPart(fragment_); }
    bool isFileUrl() const;
    // The path with its percent escapes decoded (for file URLs).
    std::string decodedPath() const;

    // The query split at "&", each item at its first "=", in order; empty without a query.
    std::vector<QueryItem> queryItems() const;

    // A copy without the user-info part ("user:password@").
    Url withoutUserInfo() const;
    // A copy without the query items whose name equals one of `names` (case-sensitive); the
    // "?" goes too when no item is left.
    Url withoutQueryItems(const std::vector<std::string_view>& names) const;

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }
    friend bool operator!=(const Url& a, const Url& b) { return !(a == b); }

private:
    struct Range {
        bool present = false;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    Url() = default;
    std::string_view part(const Range& r) const {
        return r.present ? std::string_view(text_).substr(r.begin, r.end - r.begin) : std::string_view();
    }
    std::optional<std::string_view> optionalPart(const Range& r) const {
        if (!r.present) return std::nullopt;
        return part(r);
    }

    std::string text_;
    Range scheme_, authority_, user_, password_, host_, path_, query_, fragment_;
    std::optional<int> port_;
};

// Decodes %XX escapes; nothing when an escape is broken.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace platform
