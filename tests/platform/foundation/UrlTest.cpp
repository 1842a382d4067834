#include <gtest/gtest.h>

#include "platform/foundation/Url.h"

using platform::Url;

TEST(Url, SplitsTheParts) {
    auto url = Url::parse("https://alice:s%40cret@music.example.org:4040/rest/stream.view?id=7&u=alice&x#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "alice");
    EXPECT_EQ(url->password(), "s%40cret");
    EXPECT_EQ(url->host(), "music.example.org");
    EXPECT_EQ(url->port(), 4040);
    EXPECT_EQ(url->path(), "/rest/stream.view");
    EXPECT_EQ(url->query(), "id=7&u=alice&x");
    EXPECT_EQ(url->fragment(), "frag");
    auto items = url->queryItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, "id");
    EXPECT_EQ(items[0].value, "7");
    EXPECT_EQ(items[2].name, "x");
    EXPECT_EQ(items[2].value, std::nullopt);

    auto bare = Url::parse("http://[::1]:8080");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host(), "[::1]");
    EXPECT_EQ(bare->port(), 8080);
    EXPECT_EQ(bare->path(), "");
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_FALSE(bare->hasUserInfo());

    auto empty = Url::parse("http://h/p?");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->query(), "");
}

TEST(Url, RejectsWhatIsNotAnAbsoluteUrl) {
    for (const char* text : {"", "no-scheme", "/just/a/path", "1http://h/", "http://h/a b", "http://h/%zz",
                             "http://h/%4", "http://h/\xc3\xa4", "http://h:99999/", "http://h:12x/", "http://[::1/",
                             "http://h/\n"}) {
        EXPECT_EQ(Url::parse(text), std::nullopt) << text;
    }
}

TEST(Url, DropsUserInfoAndNamedQueryItems) {
    auto url = *Url::parse("http://bob:pw@h:80/rest/stream?u=bob&id=1&p=enc:70&t=abc&s=xyz&maxBitRate=128#f");
    EXPECT_EQ(url.withoutUserInfo().absoluteString(), "http://h:80/rest/stream?u=bob&id=1&p=enc:70&t=abc&s=xyz&maxBitRate=128#f");
    EXPECT_EQ(url.withoutUserInfo().withoutQueryItems({"u", "p", "t", "s"}).absoluteString(),
              "http://h:80/rest/stream?id=1&maxBitRate=128#f");
    // Names match exactly; the "?" goes with the last item.
    EXPECT_EQ(Url::parse("http://h/x?U=1&u=2")->withoutQueryItems({"u"}).absoluteString(), "http://h/x?U=1");
    EXPECT_EQ(Url::parse("http://h/x?u=1&p")->withoutQueryItems({"u", "p"}).absoluteString(), "http://h/x");
    EXPECT_EQ(Url::parse("http://u@h/x")->withoutUserInfo().absoluteString(), "http://h/x");
}

TEST(Url, FileUrlsEscapeThePath) {
    auto url = Url::fileUrl("/tmp/a b/ä%.mp3");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b/%C3%A4%25.mp3");
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.decodedPath(), "/tmp/a b/ä%.mp3");
    EXPECT_EQ(platform::percentDecode("%41%4a%4A"), "AJJ");
    EXPECT_EQ(platform::percentDecode("%4"), std::nullopt);
}
