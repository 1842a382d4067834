// The files the app shares with its widget: configuration records as property lists in the
// group container, and the widget images beside them.
#include "WidgetData/WidgetCoordinator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageCodecs.h"

namespace {

using platform::graphics::Color;
using tonaric::TNWidgetConfiguration;
using tonaric::TNWidgetCoordinator;
namespace fs = std::filesystem;

// The command goes through the shell and only its standard output is collected, so a caller who
// wants the errors too must add 2>&1. The deleter closes the pipe and drops the exit status: a
// pipe that could not be opened and a command that printed nothing both give an empty string.
std::string runForOutput(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    return out;
}

// Title and supportsMoreLikeThis are left unset on purpose, and the first test depends on both.
// The name is also the stem of the file the record is saved in.
TNWidgetConfiguration playingRecord() {
    TNWidgetConfiguration c;
    c.setName("org.tonaric.widget.nowplaying");
    c.setUuid("1714A69E-A426-4814-8134-01DF10D6F0E9");
    c.setDisplayName("Now Playing");
    c.setBackgroundColor(Color::rgb255(255, 128, 0));
    c.setSubTitle("Artist");
    c.setImageName("now_playing_image");
    c.setIsPlaying(true);
    c.setDuration(200);
    c.setProgress(0.25);
    c.setExpectedEndOfPlayback(platform::Date(800000000));
    return c;
}

TEST(WidgetConfigurationFiles, ARecordKeepsItsValuesAndMissingOnesHaveNoKey) {
    TNWidgetCoordinator coordinator("group.test.records");
    ASSERT_TRUE(fs::is_directory(coordinator.baseFolder()));
    EXPECT_EQ(coordinator.baseFolder(), platform::files::dataFolder() / "AppGroups" / "group.test.records" / "widgetdata");
    const TNWidgetConfiguration record = playingRecord();  // no title
    ASSERT_TRUE(coordinator.saveWidgetConfiguration(record));

    const fs::path file = coordinator.baseFolder() / "org.tonaric.widget.nowplaying.widgetconfig";
    const platform::Value stored = platform::readPropertyListFile(file);
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.dictionaryItems()) keys.push_back(key);
    // Sorted so that the comparison does not depend on the order in which the dictionary hands out
    // its items.
    std::sort(keys.begin(), keys.end());
    // The whole key list is compared, so an extra key fails as well as a lost one. An unset title
    // leaves no key, while supportsMoreLikeThis, equally unset, is written because it is a plain
    // flag that reads as false.
    EXPECT_EQ(keys, (std::vector<std::string>{"backgroundColor", "displayName", "duration", "expectedEndOfPlayback", "imageName",
                                              "isPlaying", "name", "progress", "subTitle", "supportsMoreLikeThis", "uuid"}));
    EXPECT_EQ(stored["backgroundColor"].string(), "rgb(255,128,0)");
    EXPECT_EQ(stored["isPlaying"].getBool(), true);
    // Another property-list reader takes the file as it is.
    const std::string xml = runForOutput("plistutil -f xml -i '" + file.string() + "' -o - 2>&1");
    // This check also guards the next one: if plistutil were absent or failed, its output would
    // lack the title key too, and the absence alone would prove nothing. The error text is in xml
    // because of 2>&1, so the failure message shows it.
    EXPECT_NE(xml.find("<key>subTitle</key>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<key>title</key>"), std::string::npos) << xml;

    auto back = coordinator.getConfiguration("org.tonaric.widget.nowplaying");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->title());
    EXPECT_EQ(back->subTitle(), "Artist");
    EXPECT_EQ(back->uuid(), record.uuid());
    EXPECT_EQ(back->displayName(), "Now Playing");
    EXPECT_EQ(back->backgroundColor()->toCss(), "rgb(255,128,0)");
    EXPECT_TRUE(back->isPlaying());
    EXPECT_FALSE(back->supportsMoreLikeThis());
    EXPECT_EQ(back->duration(), 200);
    EXPECT_EQ(back->progress(), 0.25);
    EXPECT_EQ(back->expectedEndOfPlayback(), platform::Date(800000000));
}

// What the other program wrote is read with care: a value of the wrong type is absent, a
// colour that is no colour text is dark grey, and nothing but a dictionary is a record.
TEST(WidgetConfigurationFiles, ValuesOfTheWrongTypeCountAsAbsent) {
    // The group identifier is part of the folder's path, so a group of its own keeps each test's
    // files apart from the others'.
    TNWidgetCoordinator coordinator("group.test.types");
    const fs::path file = coordinator.baseFolder() / "w.widgetconfig";
    // Written straight to the file because the record's typed setters could not produce these
    // values. The title is a number, isPlaying and duration are texts, and the expected end is a
    // number instead of a date.
    ASSERT_TRUE(platform::writePropertyListFile(
        file, platform::Value::dictionary({{"name", "w"}, {"title", 12}, {"isPlaying", "YES"}, {"supportsMoreLikeThis", 1},
                                           {"duration", "200"}, {"backgroundColor", "#ff8000"}, {"expectedEndOfPlayback", 5.0}})));
    auto c = coordinator.getConfiguration("w");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->title());
    EXPECT_FALSE(c->isPlaying());
    // A number is accepted for a flag, so 1 reads as true, whereas the text "YES" above does not
    // count and leaves isPlaying false.
    EXPECT_TRUE(c->supportsMoreLikeThis());
    EXPECT_EQ(c->duration(), 0);
    // Unlike the other unusable values, the colour does not become absent: "#ff8000" is not in the
    // rgb(...) form that the record writes, so the fallback colour is returned.
    EXPECT_EQ(c->backgroundColor(), Color::darkGrayColor());
    EXPECT_FALSE(c->expectedEndOfPlayback());
    EXPECT_FALSE(c->uuid());

    ASSERT_TRUE(platform::writePropertyListFile(coordinator.baseFolder() / "list.widgetconfig", platform::Value::array({"w"})));
    EXPECT_FALSE(coordinator.getConfiguration("list")) << "not a dictionary";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the next line reads it.
    std::ofstream(coordinator.baseFolder() / "junk.widgetconfig") << "not a property list";
    EXPECT_FALSE(coordinator.getConfiguration("junk"));
    EXPECT_FALSE(coordinator.getConfiguration("never-saved"));
}

TEST(WidgetConfigurationFiles, NamesNeverLeaveTheFolder) {
    TNWidgetCoordinator coordinator("group.test.names");
    // Saving, building the path and reading must each refuse these names, since each of them turns
    // a name into a path on its own call.
    for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
        SCOPED_TRACE(name);
        TNWidgetConfiguration c = playingRecord();
        c.setName(std::string(name));
        EXPECT_FALSE(coordinator.saveWidgetConfiguration(c));
        EXPECT_FALSE(coordinator.urlForConfigurationNamed(name));
        EXPECT_FALSE(coordinator.getConfiguration(name));
    }
    // An absent name is a different case from the empty one in the loop, and it must not fall back
    // to some default file.
    TNWidgetConfiguration unnamed = playingRecord();
    unnamed.setName(std::nullopt);
    EXPECT_FALSE(coordinator.saveWidgetConfiguration(unnamed));
    EXPECT_TRUE(fs::is_empty(coordinator.baseFolder())) << "nothing was written";
    // The emptiness check sees only the folder itself. "../escape" would have landed one level up,
    // so that place is looked at separately.
    EXPECT_FALSE(fs::exists(coordinator.baseFolder().parent_path() / "escape.widgetconfig"));
}

platform::graphics::ImagePtr filledImage(int w, int h, const Color& color) {
    platform::graphics::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, color.packedPremultiplied());
    return platform::graphics::Image::withBitmap(std::move(b));
}

// The image is stored asynchronously, so the main run loop is turned until the completion sets the
// flag. The callback holds a reference to the local flag, which is why the wait belongs in here. A
// null image asks for deletion and completes in the same way.
void storeAndWait(TNWidgetCoordinator& c, platform::graphics::ImagePtr image, const std::string& name) {
    bool done = false;
    c.setImage(std::move(image), name, [&] { done = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }));
}

// A newer image under a name replaces the file (a widget started later sees it); no image
// deletes it, and a name that is no file name stores nothing and never completes.
TEST(WidgetImages, TheNewestImageIsTheOneOnDisk) {
    TNWidgetCoordinator writer("group.test.images");
    // The two pictures differ in size and colour, so a width of 40 or a blue pixel shows that the
    // second one was kept.
    storeAndWait(writer, filledImage(80, 60, Color::redColor()), "now_playing_image");
    storeAndWait(writer, filledImage(40, 40, Color::blueColor()), "now_playing_image");
    EXPECT_EQ(writer.imageNamed("now_playing_image")->pixelWidth(), 40) << "from the memory cache";

    TNWidgetCoordinator reader("group.test.images");  // another program, an empty cache
    auto read = reader.imageNamed("now_playing_image");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixelWidth(), 40);
    EXPECT_EQ(read->bitmap().colorAt(5, 5), Color::blueColor());

    storeAndWait(writer, nullptr, "now_playing_image");
    EXPECT_FALSE(fs::exists(writer.imageFolder() / "now_playing_image"));
    // A fresh coordinator has nothing in memory, so its answer can only come from the disk.
    EXPECT_FALSE(TNWidgetCoordinator("group.test.images").imageNamed("now_playing_image"));

    bool called = false;
    writer.setFileCacheImage(filledImage(2, 2, Color::redColor()), "../outside", [&] { called = true; });
    // There is no completion to wait for here, so the loop is drained until idle. Only then does
    // an unset flag mean that the callback is not still queued.
    EXPECT_TRUE(platform::RunLoop::main().runUntilIdle());
    EXPECT_FALSE(called);
    EXPECT_FALSE(fs::exists(writer.baseFolder() / "outside"));
}

TEST(WidgetImages, AnOversizedOrDamagedFileReadsAsNoImage) {
    TNWidgetCoordinator coordinator("group.test.bounds");
    // No image is stored through the coordinator in this test, so the folder is made by hand
    // before files are put in it.
    fs::create_directories(coordinator.imageFolder());
    // One pixel over the limit in width and only one pixel high: the file is a valid PNG and
    // small, so nothing but the limit on a side can reject it.
    const std::string big = *platform::graphics::encodePng(platform::graphics::Bitmap(tonaric::kMaximumWidgetImageSide + 1, 1));
    ASSERT_TRUE(platform::files::writeFileAtomically(coordinator.imageFolder() / "big", big));
    EXPECT_FALSE(coordinator.imageNamed("big"));
    // The bytes begin with the genuine PNG signature, so a check of the signature alone would let
    // them pass; the decoding has to fail cleanly.
    ASSERT_TRUE(platform::files::writeFileAtomically(coordinator.imageFolder() / "junk", "\x89PNG\r\n\x1a\nrest"));
    EXPECT_FALSE(coordinator.imageNamed("junk"));
    // The limit is inclusive: a side of exactly the maximum is still read. The height of 3 shows
    // that the picture returned is the one written.
    const std::string fine = *platform::graphics::encodePng(platform::graphics::Bitmap(tonaric::kMaximumWidgetImageSide, 3));
    ASSERT_TRUE(platform::files::writeFileAtomically(coordinator.imageFolder() / "fine", fine));
    ASSERT_TRUE(coordinator.imageNamed("fine"));
    EXPECT_EQ(coordinator.imageNamed("fine")->pixelHeight(), 3);
}

}  // namespace
