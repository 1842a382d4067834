/*
 * Pins down how Subsonic requests are put together, from parameter values to the finished POST
 * body, GET address, operation name and stored address. The tests call free functions directly and
 * compare exact strings, so parameter order and the choice of escaped characters are part of what
 * is checked. No request is sent, and each test builds its own parameters and settings.
 */
#include "Model/server/SubsonicRequest.h"

#include <gtest/gtest.h>

using namespace tonaric;
using platform::Value;

TEST(SubsonicRequest, FormBodyEncodesEveryKeyAndValueAndRepeatsListItems) {
    // Inside a list, the dictionary item is skipped and true is written as 1, so four items give
    // id=a1&id=2&id=1. A dictionary as a direct value drops its whole key. In the marks value,
    // only / ? : @ are escaped.
    Value params = Value::dictionary({
        {"query", "rock & roll"},
        {"id", Value::array({"a1", 2, Value::dictionary({{"x", 1}}), true})},
        {"dropped", Value::dictionary({{"x", 1}})},
        {"plus", "1+1=2"},
        {"name", "Bj\xC3\xB6rk"},
        {"count", 20},
        {"marks", "-._~!'()*/?:@"},
    });
    EXPECT_EQ(encodeSubsonicFormBody(params),
              "query=rock%20%26%20roll&id=a1&id=2&id=1&plus=1%2B1%3D2&name=Bj%C3%B6rk&count=20"
              "&marks=-._~!'()*%2F%3F%3A%40");
    // Anything that is not a dictionary gives an empty body, the same as an empty dictionary.
    EXPECT_EQ(encodeSubsonicFormBody(Value("not a dictionary")), "");
    EXPECT_EQ(encodeSubsonicFormBody(Value::dictionary({})), "");
}

TEST(SubsonicRequest, ScrobbleBodyPairsIdsWithTimesAndEncodesIds) {
    // The fractions here and in the second time show that seconds are cut to whole numbers before
    // becoming milliseconds: 1700000000.75 gives 1700000000000, not 1700000000750. There are three
    // ids but two times, so the last id falls back to now.
    platform::Date now(1700000000.75);
    Value params = Value::dictionary({
        {"id", Value::array({"tr&1", "tr 2", "tr3"})},
        {"time", Value::array({1600000000000LL, platform::Date(1650000000.9)})},
        {"submission", "true"},
        {"u", "admin"},
        {"list", Value::array({"x"})},
    });
    // An id with "&" must not split the body into a forged parameter.
    EXPECT_EQ(encodeScrobbleFormBody(params, now),
              "submission=true&u=admin"
              "&id=tr%261&time=1600000000000&id=tr%202&time=1650000000000&id=tr3&time=1700000000000");
    // Only a list of ids yields id and time pairs; a plain string id is left out of the body.
    Value noIds = Value::dictionary({{"id", "single"}, {"submission", "false"}});
    EXPECT_EQ(encodeScrobbleFormBody(noIds, now), "submission=false");
}

TEST(SubsonicRequest, BaseSetWinsOverViewParametersAndXmlViewsSendNoFormat) {
    SubsonicParams base;
    base.set("u", "admin");
    base.set("v", "1.9.0");
    base.set("f", "json");
    // Both v and f clash with the base set on purpose, while id exists only here and must survive
    // the merge.
    Value viewParams = Value::dictionary({{"id", "7"}, {"v", "9.9"}, {"f", "xml"}});
    Value sent = subsonicRequestParams("getAlbum", viewParams, base);
    EXPECT_EQ(sent["v"].string(), "1.9.0");
    EXPECT_EQ(sent["f"].string(), "json");
    EXPECT_EQ(sent["id"].string(), "7");
    // Here f must be absent although both the base set and the view parameters supply it.
    EXPECT_FALSE(subsonicRequestParams("getMusicDirectory", viewParams, base).contains("f"));
    EXPECT_FALSE(subsonicRequestParams("getPlaylist", viewParams, base).contains("f"));
    // Without a base set the view parameters come back unchanged, and an empty Value stays empty
    // instead of becoming a dictionary.
    EXPECT_EQ(subsonicRequestParams("getAlbum", viewParams, std::nullopt), viewParams);
    EXPECT_TRUE(subsonicRequestParams("ping", Value(), std::nullopt).isNone());
    EXPECT_EQ(subsonicRequestParams("ping", Value(), base)["u"].string(), "admin");
}

TEST(SubsonicRequest, ViewRequestIsAFormPostWithTheServersTransportSettings) {
    SubsonicServerSettings s;
    s.username = "admin";
    s.password = "sesame";
    s.httpBasicAuthEnabled = true;
    s.pinnedCertificateKeySha256 = std::string(64, 'a');
    auto r = makeSubsonicViewRequest("https://music.example/", "getAlbum", Value::dictionary({{"id", "1"}}), s);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, "https://music.example/rest/getAlbum.view");
    EXPECT_EQ(r.body, "id=1");
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(r.timeoutSeconds, 180);
    EXPECT_EQ(r.totalTimeoutSeconds, 0);  // no total bound unless the settings ask for one
    s.requestDeadlineSeconds = 15;
    EXPECT_EQ(makeSubsonicViewRequest("x/", "ping", Value(), s).totalTimeoutSeconds, 15);
    // ASSERT stops the test on a null header, because the next line dereferences the pointer.
    ASSERT_NE(r.header("Authorization"), nullptr);
    EXPECT_EQ(*r.header("Authorization"), platform::net::basicAuthorization("admin", "sesame"));
    EXPECT_EQ(r.trust.pinnedKeySha256, s.pinnedCertificateKeySha256);
    EXPECT_EQ(r.acceptableContentTypes.size(), 3u);
    // getPlaylist carries an empty list of content types, where getAlbum carries three.
    EXPECT_TRUE(makeSubsonicViewRequest("x/", "getPlaylist", Value(), s).acceptableContentTypes.empty());
    s.httpBasicAuthEnabled = false;
    EXPECT_EQ(makeSubsonicViewRequest("x/", "ping", Value(), s).header("Authorization"), nullptr);
}

TEST(SubsonicRequest, OperationNamesShowViewParametersOnOneLine) {
    // The line break is removed, not replaced by a space, so "a\nb" shows as "ab".
    EXPECT_EQ(subsonicOperationName("search3", Value::dictionary({{"query", "a\nb"}, {"count", 5}})),
              "search3(query=ab, count=5)");
    EXPECT_EQ(subsonicOperationName("ping", Value()), "ping()");
}

TEST(SubsonicRequest, GetQueryKeepsWhatAQueryMayHoldAndNeedsABaseSet) {
    SubsonicParams base;
    base.set("u", "admin");
    base.set("p", "enc:AB");
    SubsonicParams extra;
    extra.set("id", "a+b c&d");
    extra.set("u", "other");
    // The extra u replaces the base value but keeps its place at the front. Unlike in the form
    // body, + and : stay as they are, while space and & are escaped.
    EXPECT_EQ(buildSubsonicQueryString(base, extra), "u=other&p=enc:AB&id=a+b%20c%26d");
    EXPECT_EQ(buildSubsonicQueryString(std::nullopt, extra), "");
    SubsonicServerSettings s;
    EXPECT_EQ(makeSubsonicGetUrl("http://h/", "stream", "id=1", s), "http://h/rest/stream.view?id=1");
    s.httpBasicAuthEnabled = true;
    s.username = "us er";
    s.password = "p@ss";
    // With basic authentication on, the credentials go before the host. The @ in the password
    // becomes %40, so the only bare @ is the one that ends the credentials.
    EXPECT_EQ(makeSubsonicGetUrl("http://h/", "stream", "id=1", s), "http://us%20er:p%40ss@h/rest/stream.view?id=1");
}

TEST(SubsonicRequest, TrackIdIsTheFirstIdItemOfAUrl) {
    // The value is returned decoded, and the later id=2 is ignored.
    EXPECT_EQ(subsonicTrackId("http://h/rest/stream.view?u=a&id=tr%201&id=2"), "tr 1");
    EXPECT_EQ(subsonicTrackId("http://h/rest/stream.view?u=a"), std::nullopt);
    EXPECT_EQ(subsonicTrackId("not a url"), std::nullopt);
    EXPECT_EQ(subsonicTrackId(""), std::nullopt);
}

TEST(SubsonicRequest, AddressesLoseTheirCredentialsBeforeTheyAreLoggedOrStored) {
    // The user part before the host goes, as do u, t, s and p wherever they stand in the query;
    // the port and id remain.
    EXPECT_EQ(subsonicUrlWithoutCredentials("https://bob:pw@h:4040/rest/stream.view?u=bob&t=x&s=y&id=1&p=enc:41"),
              "https://h:4040/rest/stream.view?id=1");
    EXPECT_EQ(subsonicUrlWithoutCredentials("http://h/rest/ping.view"), "http://h/rest/ping.view");
}
