#pragma once
// Finding a station's icon on its home page: the og:image meta tags and the
// apple-touch-icon links of the page, best first, as absolute addresses.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonaric::station_icons {

// The tags `<meta property="og:image" ...>` and `<link ... rel="apple-touch-icon" .../>`
// (letter case ignored, each ending at its own ">"), in page order.
std::vector<std::string> iconTagsInPage(std::string_view html);

// Image addresses of the page, best first: og:image tags first, then the links by their
// width, widest first (a link without a size counts as 0), page order among equals. Each
// tag's first href="..." or content="..." value, made absolute against the home page
// (keeping its scheme, host, port and query; "/x" replaces the path, "x" is appended to it
// as a path component, "//host/x" keeps the scheme); a tag without such a value stays as
// its text.
std::vector<std::string> imageUrlsFromHtml(std::string_view html, const std::string& baseUrl);

// The width of an icon link: the number after `sizes="`, else the first number of an
// "NxM" text; nothing when there is neither.
std::optional<std::int64_t> widthFromAppleTouchIconLink(std::string_view tag);

}  // namespace tonaric::station_icons
