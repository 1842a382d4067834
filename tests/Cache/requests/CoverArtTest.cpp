// Covers fetched beside the tracks, converted to PNG for the image cache.

#include "CacheRequestFixture.h"

#include "Cache/requests/PngConversion.h"
#include "TestJpeg.h"
#include "support/PeakHeap.h"

#include <algorithm>
#include <cstring>

#include <png.h>

using namespace tonaric;
using namespace tonaric::test;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

// Width and height of a PNG file; nothing when it is not one.
std::optional<std::pair<unsigned, unsigned>> pngSize(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    std::pair<unsigned, unsigned> size{image.width, image.height};
    png_image_free(&image);
    return size;
}

// The files of a cache folder, without the cache's own index and its temporary copies.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.rfind("cache.plist", 0) != 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(PngConversionTest, JpegAndPngBecomePngAndAnythingElseLeavesNothing) {
    std::filesystem::path dir = std::getenv("TONARIC_HOME");
    writeFile((dir / "in.jpg").string(), makeJpeg(7, 5));
    ASSERT_TRUE(convertImageFileToPng((dir / "in.jpg").string(), (dir / "a.png").string()));
    EXPECT_EQ(pngSize((dir / "a.png").string()), (std::pair<unsigned, unsigned>{7, 5}));
    ASSERT_TRUE(convertImageFileToPng((dir / "a.png").string(), (dir / "b.png").string()));
    EXPECT_EQ(pngSize((dir / "b.png").string()), (std::pair<unsigned, unsigned>{7, 5}));

    for (const std::string& bad : {std::string("<html>not found</html>"), makeJpeg(7, 5).substr(0, 60),
                                   std::string("\x89PNG\r\n\x1a\n garbage", 17)}) {
        writeFile((dir / "bad").string(), bad);
        std::string problem;
        EXPECT_FALSE(convertImageFileToPng((dir / "bad").string(), (dir / "c.png").string(), &problem));
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "c.png"));
        EXPECT_FALSE(std::filesystem::exists(dir / "c.png.part"));
    }
    EXPECT_FALSE(convertImageFileToPng((dir / "missing").string(), (dir / "d.png").string()));

    // A download as large as no cover is, is refused before it is read (a real JPEG in front).
    {
        std::ofstream big((dir / "big.jpg").string(), std::ios::binary);
        big << makeJpeg(7, 5);
        big.seekp(33 << 20);
        big << 'x';
    }
    std::string problem;
    EXPECT_FALSE(convertImageFileToPng((dir / "big.jpg").string(), (dir / "e.png").string(), &problem));
    EXPECT_NE(problem.find("more than 32 MB"), std::string::npos) << problem;
    EXPECT_FALSE(std::filesystem::exists(dir / "e.png"));
}

// A cover whose header declares 8192 x 8192 pixels within the bounds, in 67 KB: read at its
// full size it held 700 MB at once (the decoded rows, the bitmap and the RGBA copy to encode),
// which on a machine short of memory ended the program from the converting worker.
TEST(PngConversionTest, AHugeDeclaredCoverIsConvertedAtScreenSizeInAFewMegabytes) {
    std::filesystem::path dir = std::getenv("TONARIC_HOME");
    writeFile((dir / "huge.jpg").string(), makeJpegDeclaring(8192, 8192, 67813));
    std::string problem;
    const auto run = PeakHeap::within(64 << 20, [&] {
        return convertImageFileToPng((dir / "huge.jpg").string(), (dir / "huge.png").string(), &problem);
    });
    EXPECT_TRUE(run.ok) << "held at most " << run.peakBytes << " bytes; " << problem;
    EXPECT_EQ(pngSize((dir / "huge.png").string()), (std::pair<unsigned, unsigned>{1536, 1536}));
}

TEST_F(CacheRequestFixture, ACoverLargerThanAnyPictureIsStoppedWhileItComes) {
    // 33 MB, one more than any picture we read: announced up front (then held after 1 MB, as a
    // server that has more to send), or with no length, sent until the connection closes.
    const std::string body = std::string("\xFF\xD8\xFF") + std::string((33 << 20) - 3, 'j');
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "close-delimited");
        fake.setViewHandler("getCoverArt", [body, announced, hold = audioHold](const FakeRequest& r) {
            FakeReply reply = FakeReply::ranged(r, body, "image/jpeg");
            reply.closeDelimited = !announced;
            if (announced) {
                reply.holdAfterBodyBytes = 1 << 20;
                reply.hold = [hold] {
                    std::unique_lock<std::mutex> lock(hold->mutex);
                    hold->cv.wait(lock, [&] { return hold->released; });
                };
            }
            return reply;
        });
        auto t = track(announced ? "tr-big" : "tr-endless");
        t->setCoverArt(announced ? "cv-big" : "cv-endless");
        auto coverUrl = *platform::Url::parse(*harvester->getCoverArtURL(t->coverArt()));
        bool filed = false;
        ASSERT_TRUE(manager->startCoverArtDownload(t, [&](std::optional<std::string> path) {
            EXPECT_FALSE(path);
            filed = true;
        }));
        auto download = downloadManager->existingDownloadForURL(coverUrl);
        ASSERT_TRUE(download);
        ASSERT_TRUE(pump([&] { return filed; }));
        EXPECT_EQ(download->status(), DownloadStatus::Cancelled);
        EXPECT_LT(download->progressContentLength(), 33 << 20);
        EXPECT_FALSE(std::filesystem::exists(download->destFilename()));
        EXPECT_FALSE(imageCache->haveEntryForUrl(coverUrl));
    }
}

TEST_F(CacheRequestFixture, CoversEndUpAsPngInTheImageCacheOncePerCover) {
    std::string jpeg = makeJpeg(6, 4);
    fake.setViewHandler("getCoverArt", [jpeg](const FakeRequest& r) { return FakeReply::ranged(r, jpeg, "image/jpeg"); });
    auto a = track("tr-a"), b = track("tr-b");
    a->setCoverArt("cv-1");
    b->setCoverArt("cv-1");
    manager->setEnabled(true);
    manager->addItems({a, b});
    auto coverUrl = *platform::Url::parse(*harvester->getCoverArtURL(std::string("cv-1")));
    ASSERT_TRUE(pump([&] { return imageCache->haveEntryForUrl(coverUrl) && finished.size() == 2; }));
    auto png = imageCache->pathToCachedFileForUrl(coverUrl);
    ASSERT_TRUE(png);
    EXPECT_EQ(std::filesystem::path(*png).extension(), ".png");
    EXPECT_EQ(pngSize(*png), (std::pair<unsigned, unsigned>{6, 4}));
    EXPECT_EQ(fake.requests("getCoverArt").size(), 1u) << "the second track's cover was on its way already";
    for (const auto& name : filesIn(home / "ImageCache")) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST_F(CacheRequestFixture, ACoverThatCannotBeConvertedLeavesNoFileBehind) {
    fake.setViewHandler("getCoverArt",
                        [](const FakeRequest& r) { return FakeReply::ranged(r, "\xFF\xD8\xFF broken", "image/jpeg"); });
    auto a = track("tr-a");
    a->setCoverArt("cv-bad");
    auto before = filesIn(home / "ImageCache");
    manager->setEnabled(true);
    manager->addItems({a});
    ASSERT_TRUE(pump([&] { return finished.size() == 1 && !fake.requests("getCoverArt").empty(); }));
    // The conversion runs off the main thread; wait until its temporary file is gone.
    ASSERT_TRUE(pump([&] { return filesIn(home / "ImageCache") == before; }))
        << "left behind: " << filesIn(home / "ImageCache").size() << " files";
    EXPECT_TRUE(a->isCached()) << "the track itself is cached all the same";
    EXPECT_FALSE(imageCache->haveEntryForUrl(*platform::Url::parse(*harvester->getCoverArtURL(std::string("cv-bad")))));
}
