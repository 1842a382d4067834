// Equalizer presets: the built-in table, the edit thresholds, the stored form, and the picture
// of the gain curve.
#include "AudioEqualizer/EqualizerManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageCodecs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using tonaric::Equalizer;
using tonaric::EqualizerManager;

// Checks the presets themselves: the built-in table, which edits count, the stored form and the
// drawn curve. Each row of kExpected is compared with the preset at the same index of
// equalizers(), so a preset added, removed or moved in the manager needs the same change here. The
// user rows leave their gains as {}, which fills all ten with 0. Edits are followed through
// version(), which observers can watch and which starts at 0 again for a decoded preset.
struct Row {
    const char* name;
    const char* uuid;
    float gains[10];
    float preamp;
    bool user;
};

// The table as the product states it, checked against what the manager makes.
const Row kExpected[] = {
    {"Acoustic", "057E7E91-03A2-486F-9434-A42F1A3095E0", {5, 4.9f, 3.9f, 1, 2.1f, 1.7f, 3.5f, 4.1f, 3.5f, 2.1f}, 2, false},
    {"Tonal Booster", "DBEF726F-D5CA-4D7A-8528-2A8EC3CD1DA0", {5.5f, 4.2f, 3.5f, 2.5f, 1.2f, 0, 0, 0, 0, 0}, 4.5f, false},
    {"Tonal Reducer", "3D4EC1C1-97C9-4BE1-904A-C0319B2F20BD", {-5.5f, -4.2f, -3.5f, -2.5f, -1.2f, 0, 0, 0, 0, 0}, 0, false},
    {"Classical", "4A8CA85C-5B2A-40BB-887D-6C33C5F43309", {4.7f, 3.7f, 3, 2.5f, -1.5f, -1.5f, 0, 2.2f, 3.2f, 3.7f}, 3.5f, false},
    {"Dance", "42D4A30E-49C9-4EE7-B563-059C07C94C60", {3.5f, 6.5f, 5, 0, 1.9f, 3.6f, 5.1f, 4.5f, 3.6f, 0}, 4.5f, false},
    {"Electronic", "6D9E441E-F610-46BF-960D-30F674E1EFDC", {4.2f, 3.8f, 1.2f, 0, -2.1f, 2.2f, 0.8f, 1.2f, 3.9f, 4.8f}, 4, false},
    {"Hip Hop", "1AEFB5A1-4C49-4E89-AE79-57716A4486A5", {5, 4.2f, 1.5f, 3, -1, -1, 1.5f, -0.5f, 2, 3}, 4, false},
    {"Jazz", "D32B1669-2789-483E-9CE7-09AB6E08C169", {4, 3, 1.5f, 2.2f, -1.5f, -1.5f, 0, 1.5f, 3, 3.7f}, 4, false},
    {"Latin", "C1A35C57-070F-4E48-A6F8-9B66D7F02764", {4.5f, 3, 0, 0, -1.5f, -1.5f, -1.5f, 0, 3, 4.5f}, 4.5f, false},
    {"Loudness", "6BEEE7BB-9FB8-4AE6-A049-43890C550B06", {6, 4, 0, 0, -2, 0, -1, -5, 5, 1}, 6, false},
    {"Lounge", "A6A1FECB-96FD-469E-A29C-1679E8D066EB", {-3, -1.5f, -0.5f, 1.5f, 4, 2.5f, 0, -1.5f, 2, 1}, 4, false},
    {"Piano", "E6E851B3-CB14-4A10-AE18-E9FFC6B10077", {3, 2, 0, 2.5f, 3, 1.5f, 3.5f, 4.5f, 3, 3.5f}, 3.5f, false},
    {"Pop", "66FED542-BEF2-4561-8DB4-551830D81FF2", {-1.5f, -1, 0, 2, 4, 4, 2, 0, -1, -1.5f}, 3.5f, false},
    {"R&B", "9464E694-E7BB-4165-8BFB-43D6523842DF", {2.6f, 6, 5.6f, 1.3f, -2.2f, -1.5f, 2.3f, 2.6f, 3, 3.7f}, 3.5f, false},
    {"Rock", "A69C27D0-9EC3-4BB5-8AC2-BA19987FE663", {5, 4, 3, 1.5f, -0.5f, -1, 0.5f, 2.5f, 3.5f, 4.5f}, 4.5f, false},
    {"Small Speakers", "49985E88-D8DB-41E6-800D-03E1F06639FA", {5.5f, 4.2f, 3.5f, 2.5f, 1.2f, 0, -1.2f, -2.5f, -3.5f, -4.2f}, 5, false},
    {"Spoken Word", "66F49459-49A1-4179-8846-4C0BAFAD4922", {-3.4f, -0.5f, 0, 0.7f, 3.4f, 4.6f, 4.8f, 4.3f, 2.5f, 0}, 3.5f, false},
    {"Treble Booster", "6A433412-8EAF-4E9E-A0FC-8AB5EB3B9B5C", {0, 0, 0, 0, 0, 1.2f, 2.5f, 3.5f, 4.2f, 5.5f}, 4.5f, false},
    {"Treble Reducer", "CAEB2DCF-9C70-470E-8314-735CCA1E8507", {0, 0, 0, 0, 0, -1.2f, -2.5f, -3.5f, -4.2f, -5.5f}, 0, false},
    {"Vocal Booster", "056C1E71-F2F1-4ED2-990D-027BF7D80283", {-1.5f, -3, -3, 1.5f, 3.7f, 3.7f, 3, 1.5f, 0, -1.5f}, 3, false},
    {"user 1", "C7FB46D3-6DFF-4D5F-8FDC-754655DDF8E7", {}, 0, true},
    {"user 2", "7A13C36C-7E8B-4421-B27B-ABFEC8A24287", {}, 0, true},
    {"user 3", "91E7CFC2-7E1F-4077-82BB-E283F936D8FE", {}, 0, true},
    {"user 4", "E201427D-2DDA-42BF-98A8-A639E0CF825A", {}, 0, true},
};

TEST(EqualizerPresets, BuiltInTableIsReproducedExactly) {
    // The defaults are empty, so no stored edit can stand in for a built-in value.
    EqualizerManager manager(platform::UserDefaults::inMemory());
    const std::vector<Equalizer::Ptr> presets = manager.equalizers();
    // Stops the test on a mismatch, since the loop below indexes kExpected by the preset's place.
    ASSERT_EQ(presets.size(), std::size(kExpected));
    const float freqs[10] = {31, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    // Each width is about 0.7 of its centre frequency, such as 710 for 1000.
    const float widths[10] = {22, 44, 88, 176, 355, 710, 1420, 2840, 5680, 11360};
    for (size_t p = 0; p < presets.size(); ++p) {
        const Row& r = kExpected[p];
        const Equalizer& eq = *presets[p];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(eq.name(), r.name);
        EXPECT_EQ(eq.equalizerUuid(), r.uuid);
        EXPECT_EQ(eq.gain(), r.preamp);
        EXPECT_EQ(eq.isUserEqualizer(), r.user);
        // Building a preset from the table does not count as an edit.
        EXPECT_EQ(eq.version(), 0u);
        // Must hold before the loop below, which indexes bands() up to 9.
        ASSERT_TRUE(eq.isValid());
        for (int b = 0; b < 10; ++b) {
            // Compared without tolerance: 4.9f in the table has to come out as the very same
            // float.
            EXPECT_EQ(eq.gainForBandAtIndex(b), r.gains[b]) << b;
            EXPECT_EQ(eq.bands()[b]->frequency(), freqs[b]);
            EXPECT_EQ(eq.bands()[b]->bandWidth(), widths[b]);
        }
    }
}

TEST(EqualizerPresets, EditThresholds) {
    Equalizer::Ptr eq = Equalizer::make("x", "C7FB46D3-6DFF-4D5F-8FDC-754655DDF8E7", std::vector<double>(10, 0.0), 3.0f, true);
    uint64_t bumps = 0;
    // Counts notifications, to be held against the version number at the end.
    auto token = eq->observe("version", [&](const platform::ObservedChange&) { ++bumps; });
    // 0.005 away from the current 3.0 is too small a step and is dropped, while 3.02, 0.02 away,
    // is taken below. Neither the value nor the version moves for a dropped step.
    eq->setGain(3.005f);
    EXPECT_EQ(eq->gain(), 3.0f);
    EXPECT_EQ(eq->version(), 0u);
    eq->setGain(3.02f);
    EXPECT_EQ(eq->gain(), 3.02f);
    EXPECT_EQ(eq->version(), 1u);
    // Exactly 6 is still accepted; the 6.01 tried below is not.
    eq->setGainForBandAtIndex(6.0f, 2);
    EXPECT_EQ(eq->gainForBandAtIndex(2), 6.0f);
    EXPECT_EQ(eq->version(), 2u);
    eq->setGainForBandAtIndex(6.0f, 2);  // the same value still counts
    EXPECT_EQ(eq->version(), 3u);
    // Four edits that must be refused whole: a gain just too high, one too low, an index one past
    // the last band and a negative index. None is clamped to the nearest allowed value.
    for (auto [gain, index] : {std::pair{6.01f, 2}, std::pair{-6.5f, 3}, std::pair{1.0f, 10}, std::pair{1.0f, -1}})
        eq->setGainForBandAtIndex(gain, index);
    EXPECT_EQ(eq->gainForBandAtIndex(2), 6.0f);
    EXPECT_EQ(eq->gainForBandAtIndex(3), 0.0f);
    // Reading a band that does not exist gives 0 instead of failing.
    EXPECT_EQ(eq->gainForBandAtIndex(10), 0.0f);
    EXPECT_EQ(eq->version(), 3u);
    // Setting the same name again is no edit, unlike setting the same band gain above.
    eq->setName("x");
    EXPECT_EQ(eq->version(), 3u);
    eq->setName("y");
    EXPECT_EQ(eq->version(), 4u);
    // One notification for each rise of the version: the preamp, the two band edits and the new
    // name.
    EXPECT_EQ(bumps, 4u);
    // With nine gains make still returns an object, so callers have to ask isValid() and cannot
    // rely on null.
    EXPECT_FALSE(Equalizer::make("short", "u", std::vector<double>(9, 0.0), 0, false)->isValid());
}

TEST(EqualizerPresets, StoredFormReadsBack) {
    Equalizer::Ptr eq = EqualizerManager::createDefaultEqualizersDict().at("A69C27D0-9EC3-4BB5-8AC2-BA19987FE663");
    eq->setGain(0.004f);  // within the step of 4.5: ignored
    // Moves the band away from Rock's -0.5, so the reading below proves that the edit was stored
    // and not the built-in value.
    eq->setGainForBandAtIndex(-2.5f, 4);
    const platform::Value stored = eq->encode();
    // The bands are a property list of their own, packed as data inside the outer one; the damage
    // done below has to unpack and repack it.
    EXPECT_TRUE(stored["Bands"].isData());
    Equalizer::Ptr back = Equalizer::decode(stored);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isIdenticalToEqualizer(*eq));
    EXPECT_EQ(back->gainForBandAtIndex(4), -2.5f);
    // The band edit raised the version of eq, but the count is not carried over to the decoded
    // preset.
    EXPECT_EQ(back->version(), 0u);
    EXPECT_FALSE(back->isUserEqualizer());
    // A value of the wrong kind gives null, whereas the damaged preset below gives an object that
    // is not valid.
    EXPECT_FALSE(Equalizer::decode(platform::Value("not a preset")));

    // A stored band list whose entry is no band (anything may have written the defaults)
    // reads back as a preset with too few bands: invalid, and safe to describe and write.
    platform::Array bands = platform::parsePropertyList(std::string_view(
        reinterpret_cast<const char*>(stored["Bands"].getData()->data()), stored["Bands"].getData()->size())).arrayItems();
    // Nine real bands are left, the same shortage as the nine gains in EditThresholds.
    bands[3] = platform::Value("not a band");
    auto packed = platform::serializePropertyList(platform::Value(bands), platform::PropertyListFormat::Binary);
    ASSERT_TRUE(packed);
    // Only Bands is replaced, so whatever decode makes of the result is down to the band list.
    platform::Dictionary damaged = stored.dictionaryItems();
    damaged.set("Bands", platform::Data(packed->begin(), packed->end()));
    Equalizer::Ptr odd = Equalizer::decode(platform::Value(damaged));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->isValid());
    EXPECT_FALSE(odd->description().empty());
    // The invalid preset can be written out again, and what it writes still decodes.
    EXPECT_TRUE(Equalizer::decode(odd->encode()));
}

// A flat preset draws its curve on the axis rows; +8 dB lies beyond the top and is drawn on
// the top row; the dashed axis shows through where the curve leaves it.
TEST(EqualizerPresets, GainCurvePicture) {
    using platform::graphics::Color;
    const Color red = Color::rgb255(255, 0, 0), blue = Color::rgb255(0, 0, 255);
    Equalizer::Ptr flat = Equalizer::newFlatEq();
    EXPECT_TRUE(flat->isUserEqualizer());
    auto image = flat->imageWithSize({90, 40}, red, blue, false);
    ASSERT_TRUE(image);
    const platform::graphics::Bitmap& flatPixels = image->bitmap();
    ASSERT_EQ(flatPixels.width(), 90);
    ASSERT_EQ(flatPixels.height(), 40);
    for (int x = 0; x < 90; ++x) {
        // Rows 19 and 20 meet at the middle of a picture 40 high, which is 0 dB. Rows 18 and 21
        // must stay clear, so the line is exactly two pixels thick over the whole width.
        EXPECT_EQ(flatPixels.colorAt(x, 19), red) << x;
        EXPECT_EQ(flatPixels.colorAt(x, 20), red) << x;
        EXPECT_EQ(flatPixels.colorAt(x, 18).alpha(), 0) << x;
        EXPECT_EQ(flatPixels.colorAt(x, 21).alpha(), 0) << x;
    }

    Equalizer::Ptr loud = Equalizer::make("loud", "u", {8, 8, 8, 8, 8, 8, 8, 8, 8, 8}, 0, true);
    // The bitmap is kept by value because the image it comes from is a temporary that ends with
    // this statement. flatPixels above can be a reference since image lives on.
    const platform::graphics::Bitmap pixels = loud->imageWithSize({90, 40}, red, blue, true)->bitmap();
    int axisDashes = 0;
    for (int x = 0; x < 90; ++x) {
        EXPECT_EQ(pixels.colorAt(x, 0), red) << x;
        // Only one row is red here, against two for the flat curve, as fits a line centred on the
        // top edge with its other half outside the picture.
        EXPECT_EQ(pixels.colorAt(x, 1).alpha(), 0) << x;
        // Adds 1 for each pixel of row 20 in the axis colour.
        axisDashes += pixels.colorAt(x, 20) == blue;
    }
    // 90 pixels in steps of 5 make 18 dashes.
    EXPECT_EQ(axisDashes, 18);  // one pixel on, four off
    // Runs only when the variable names a file to write. Nothing is asserted, and a failed
    // encoding leaves the file empty.
    if (const char* path = std::getenv("TONARIC_EQ_CURVE_PNG")) {
        // a picture to look at by eye
        std::ofstream(path, std::ios::binary)
            << platform::graphics::encodePng(Equalizer::make("Rock", "u", {5, 4, 3, 1.5, -0.5, -1, 0.5, 2.5, 3.5, 4.5}, 0, false)
                                                 ->imageWithSize({200, 80}, red, blue, false)
                                                 ->bitmap())
                   .value_or("");
    }
}

}  // namespace
