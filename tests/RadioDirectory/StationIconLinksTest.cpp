// Picking a station's icon from its home page: which tags count, their order, and how their
// addresses become absolute.
#include "RadioDirectory/Stations/RadioStationIconResolver.h"
#include "Categories/WebAddress.h"

#include <gtest/gtest.h>

using namespace tonaric;

namespace {

using Urls = std::vector<std::string>;

// An og:image comes first wherever it stands in the page, then the touch icons from widest to
// narrowest. Relative addresses are put below the home page's path, which counts as a folder even
// without a final slash: "b.png" on /live becomes /live/b.png. The home page's query stays on the
// result, as with ?lang=en, and "//cdn.example/x.png" takes the page's scheme. A tag without a
// content address comes back as its own text, so an entry of this list is not always an address.
TEST(StationIconLinks, TheBestImagesComeFirstAsAbsoluteAddresses) {
    struct Case {
        const char* what;
        std::string page;
        std::string home;
        Urls expected;
    } cases[] = {
        {"og:image, then the widest icon",
         "<html><head>\n<link rel=\"apple-touch-icon\" sizes=\"120x120\" href=\"/icon-120.png\"/>\n"
         "<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/icon-180.png\"/>\n"
         "<meta property=\"og:image\" content=\"https://cdn.example/og.jpg\">\n</head></html>",
         "http://radio.example/",
         {"https://cdn.example/og.jpg", "http://radio.example/icon-180.png", "http://radio.example/icon-120.png"}},
        {"relative addresses below the home page's folder",
         "<link rel=\"apple-touch-icon\" sizes=\"60x60\" href=\"img/logo.png\"/>"
         "<link rel=\"apple-touch-icon\" sizes=\"57x57\" href=\"/logo.png\"/>",
         "https://radio.example:8443/radio/?lang=en",
         {"https://radio.example:8443/radio/img/logo.png?lang=en", "https://radio.example:8443/logo.png?lang=en"}},
        {"a minified page: each tag ends at its own '>' and takes one quoted value",
         "<html><head><meta property=\"og:image\" content=\"/a.png\"><title>x</title><link rel=\"stylesheet\" "
         "href=\"s.css\"/><link rel=\"apple-touch-icon\" href=\"b.png\" data-x=\"y\"/><p>\"quoted\"</p></head>",
         "http://radio.example/live",
         {"http://radio.example/a.png", "http://radio.example/live/b.png"}},
        {"no size counts as 0; equals keep page order",
         "<link rel=\"apple-touch-icon\" href=\"/first.png\"/><link rel=\"apple-touch-icon\" href=\"/second.png\"/>"
         "<LINK REL=\"APPLE-TOUCH-ICON\" sizes=\"76x76\" HREF=\"/big.png\"/>",
         "http://radio.example/",
         {"http://radio.example/big.png", "http://radio.example/first.png", "http://radio.example/second.png"}},
        {"scheme-relative and tags without an address",
         "<meta property=\"og:image\" content=\"//cdn.example/x.png\"><meta property=\"og:image\" name=\"empty\">",
         "https://radio.example/", {"https://cdn.example/x.png", "<meta property=\"og:image\" name=\"empty\">"}},
        {"links that are no touch icons, or not closed with '/>'",
         "<link rel=\"icon\" href=\"/f.ico\"/><link rel=\"apple-touch-icon\" href=\"/open.png\">",
         "http://radio.example/", {}},
    };
    // An expectation that fails does not end the loop, so the remaining cases still run and each
    // names itself.
    for (const auto& c : cases)
        EXPECT_EQ(RadioStationIconResolver::imageUrlsFromHtml(c.page, c.home), c.expected) << c.what;
}

// The sizes attribute decides when there is one, and otherwise a number pair in the file name. In
// "icon2-x3-144x144" the lone 2 and the x3 are passed over, since only digits on both sides of an
// x make a size, which gives 144.
TEST(StationIconLinks, TheWidthOfAnIconLink) {
    struct Case {
        const char* tag;
        // Empty means that the tag holds no size at all, while 0 stands for a sizes attribute
        // without numbers, such as "any".
        std::optional<std::int64_t> width;
    } cases[] = {
        {"<link rel=\"apple-touch-icon\" sizes=\"152x152\" href=\"/a.png\"/>", 152},
        {"<link rel=\"apple-touch-icon\" sizes=\"any\" href=\"/a.png\"/>", 0},
        {"<link rel=\"apple-touch-icon\" href=\"/icon-72x72.png\"/>", 72},
        {"<link rel=\"apple-touch-icon\" href=\"/icon2-x3-144x144.png\"/>", 144},
        {"<link rel=\"apple-touch-icon\" href=\"/icon.png\"/>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RadioStationIconResolver::widthFromAppleTouchIconLink(c.tag), c.width) << c.tag;
}

TEST(StationIconLinks, OnlyWebAddressesServeAsIcons) {
    for (const char* yes : {"http://a.example/x.png", "HTTPS://a.example:8443/x.png"}) EXPECT_TRUE(isWebAddress(yes)) << yes;
    for (const char* no : {"javascript:alert(1)", "file:///etc/passwd", "data:image/png;base64,AAAA", "/x.png", "",
                           "ftp://a.example/x.png", "http:///x.png"})
        EXPECT_FALSE(isWebAddress(no)) << no;
}

}  // namespace
