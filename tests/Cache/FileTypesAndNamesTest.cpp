#include <gtest/gtest.h>

#include "Cache/AudioFileTypeHelper.h"
#include "Cache/CacheFileNames.h"
#include "Cache/StoredUrl.h"

using tonaric::AudioFileTypeHelper;

TEST(AudioFileTypeHelper, ExtensionsComeOnlyFromTheTable) {
    struct Row {
        const char* mime;
        std::optional<std::string> extension;
    };
    const Row rows[] = {
        {"audio/mpeg", "mp3"},
        {"Audio/MPEG; charset=binary", "mp3"},
        {"audio/flac", "flac"},
        {"audio/x-flac", "flac"},
        {"audio/mp4", "m4a"},
        {"audio/ogg", "ogg"},
        {"audio/opus", "opus"},
        {"image/jpeg", "jpeg"},
        {"image/png", "png"},
        {"audio/x-ms-wma", "wma"},  // only in the additions
        {"", std::nullopt},
        {"audio/x-made-up", std::nullopt},
        {"audio/../../etc", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(AudioFileTypeHelper::fileExtensionForMimeType(row.mime), row.extension) << row.mime;
    EXPECT_EQ(AudioFileTypeHelper::mimeToExtAdditions().at("audio/x-ms-wma"), "wma");
    EXPECT_EQ(AudioFileTypeHelper::cacheFileExtensionForMimeType(""), "audio");
    EXPECT_EQ(AudioFileTypeHelper::cacheFileExtensionForMimeType("text/x-evil;/"), "audio");
    EXPECT_EQ(AudioFileTypeHelper::cacheFileExtensionForMimeType("audio/flac"), "flac");
}

TEST(AudioFileTypeHelper, MimeTypeFromThePathsExtension) {
    EXPECT_EQ(AudioFileTypeHelper::mimeTypeForFileAtPath("/logs/tonaric 2024.log"), "text/plain");
    EXPECT_EQ(AudioFileTypeHelper::mimeTypeForFileAtPath("a/b/track.MP3"), "audio/mpeg");
    EXPECT_EQ(AudioFileTypeHelper::mimeTypeForFileAtPath("a.wma"), "audio/x-ms-wma");
    EXPECT_EQ(AudioFileTypeHelper::mimeTypeForFileAtPath("a/noextension"), std::nullopt);
    EXPECT_EQ(AudioFileTypeHelper::mimeTypeForFileAtPath("a.dir/file"), std::nullopt);
    EXPECT_EQ(AudioFileTypeHelper::mimeTypeForFileAtPath("x.unknown"), std::nullopt);
}

TEST(CacheFileNames, OnlyPlainNamesAndShortAlphanumericExtensions) {
    for (const char* ok : {"3c8f012bc8a5a82e4f032002f49a55a6.mp3", "a", "key.audio"})
        EXPECT_TRUE(tonaric::isSafeCacheFileName(ok)) << ok;
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", "/etc/passwd", ".hidden", ".cache.plist.tmp", std::string(256, 'a'),
                            std::string("a\0b", 3)})
        EXPECT_FALSE(tonaric::isSafeCacheFileName(bad)) << bad;

    EXPECT_EQ(tonaric::sanitizedCacheFileExtension("MP3"), "mp3");
    EXPECT_EQ(tonaric::sanitizedCacheFileExtension("audio"), "audio");
    EXPECT_EQ(tonaric::sanitizedCacheFileExtension("12345678"), "12345678");
    for (const char* bad : {"", "123456789", "mp 3", "m/3", "..", "ä"})
        EXPECT_EQ(tonaric::sanitizedCacheFileExtension(bad), "") << bad;

    EXPECT_EQ(tonaric::pathExtension("/a.b/c.flac"), "flac");
    EXPECT_EQ(tonaric::pathExtension("/a.b/c"), "");
    EXPECT_EQ(tonaric::pathExtension("/a/.hidden"), "");
    EXPECT_EQ(tonaric::lastPathComponent("/a/b/c.mp3"), "c.mp3");
    EXPECT_EQ(tonaric::cacheFileName("k", ""), "k");
    EXPECT_EQ(tonaric::cacheFileName("k", "mp3"), "k.mp3");
}

TEST(StoredUrl, CredentialsNeverReachTheStoredAddress) {
    EXPECT_EQ(tonaric::storableUrlString("https://bob:secret@h:4040/rest/stream.view?u=bob&p=enc:736563726574&id=9"
                                         "&t=tok&s=salt&v=1.9.0&c=Tonaric&maxBitRate=192"),
              "https://h:4040/rest/stream.view?id=9&v=1.9.0&c=Tonaric&maxBitRate=192");
    EXPECT_EQ(tonaric::storableUrlString("http://h/rest/getCoverArt.view?p=pw&u=bob"), "http://h/rest/getCoverArt.view");
    EXPECT_EQ(tonaric::storableUrlString("not a url"), std::nullopt);
}
