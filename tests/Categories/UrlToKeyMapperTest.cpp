#include <gtest/gtest.h>

#include "Categories/UrlToKeyMapper.h"
#include "platform/foundation/Digest.h"

using tonaric::SubsonicUrlToKeyMapper;

namespace {

platform::Url url(const std::string& text) {
    auto u = platform::Url::parse(text);
    EXPECT_TRUE(u) << text;
    return u.value_or(*platform::Url::parse("x:"));
}

TEST(SubsonicUrlToKeyMapper, HashesTheAddressWithoutVolatileItems) {
    SubsonicUrlToKeyMapper mapper;
    // A known MD5 (from md5sum) of the canonical text, so the digest itself is checked too.
    const std::string base = "http://music.local:4040/rest/stream.view";
    EXPECT_EQ(mapper.keyForUrl(url(base + "?id=42")), "3c8f012bc8a5a82e4f032002f49a55a6");
    EXPECT_EQ(mapper.keyForUrl(url(base + "?u=alice&t=26719a1196d2a940705a59634eb18eab&s=c19b2d&v=1.9.0&c=Tonaric"
                                          "&f=json&id=42&maxBitRate=128")),
              "3c8f012bc8a5a82e4f032002f49a55a6");

    struct Row {
        const char* address;
        const char* hashed;
    };
    const Row rows[] = {
        // same track, other salt, token, client version and limit: one key
        {"http://h/rest/stream.view?id=7&u=a&p=enc:61&v=1.16.1&c=x&format=raw&timeOffset=30&estimateContentLength=true",
         "http://h/rest/stream.view?id=7"},
        // names are compared case-sensitively
        {"http://h/rest/stream.view?id=7&maxbitrate=128&maxBitRate=128", "http://h/rest/stream.view?id=7&maxbitrate=128"},
        // kept items are sorted; values take part
        {"http://h/x?b=2&a=1", "http://h/x?a=1&b=2"},
        {"http://h/x?a=1&b=2", "http://h/x?a=1&b=2"},
        // ASCII case folding first, then bytes, so the order never depends on the locale
        {"http://h/x?b=2&b=1&B=1&a=1", "http://h/x?a=1&B=1&b=1&b=2"},
        // every item ignorable: nothing after the "?"
        {"http://h/rest/getCoverArt.view?u=a&p=b", "http://h/rest/getCoverArt.view?"},
        // no "?": the address is both the base and the only item
        {"http://h/rest/x", "http://h/rest/x?http://h/rest/x"},
        // two "?": base before the first, items after the last
        {"http://h/a?junk=1?id=9&u=x", "http://h/a?id=9"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mapper.canonicalText(row.address), row.hashed) << row.address;
        EXPECT_EQ(mapper.keyForUrl(url(row.address)), platform::md5Hex(row.hashed)) << row.address;
    }
    EXPECT_EQ(mapper.keyForUrl(url("http://h/x?b=1&b=2&a=1&B=1")), "f1c105f6407faeff05924d82f21a51ef");
    EXPECT_NE(mapper.keyForUrl(url("http://h/x?id=1")), mapper.keyForUrl(url("http://h/x?id=2")));
}

TEST(SubsonicUrlToKeyMapper, IgnorableKeysCanBeReplaced) {
    auto mapper = SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper();
    EXPECT_EQ(mapper->ignorableKeys(),
              (std::vector<std::string>{"p", "u", "s", "t", "v", "f", "c", "maxBitRate", "format", "timeOffset",
                                        "estimateContentLength"}));
    mapper->setIgnorableKeys({"id"});
    EXPECT_EQ(mapper->canonicalText("http://h/x?id=1&u=a"), "http://h/x?u=a");
}

TEST(IdentityUrlToKeyMapper, KeyIsTheAddress) {
    tonaric::IdentityUrlToKeyMapper mapper;
    EXPECT_EQ(mapper.keyForUrl(url("http://h/x?b=1&a=2")), "http://h/x?b=1&a=2");
}

}  // namespace
