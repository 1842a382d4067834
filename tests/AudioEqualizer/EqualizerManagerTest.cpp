// The equalizer manager: selection and the order of recent use, switching on and off, stored
// edits and resets, and the deep link's words.
#include "AudioEqualizer/EqualizerManager.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

namespace {

using tonaric::Equalizer;
using tonaric::EqualizerManager;

// Runs the manager over in-memory UserDefaults. A second EqualizerManager built over the same
// defaults stands for the app after a restart, so what it shows must have come from storage. Two
// kinds of entry matter: kEqualizerMRUKey holds uuids with the latest used first, and "eq:" plus a
// uuid holds one edited preset. The tests fetch presets by uuid, change them in place and hand
// them back to the manager to be saved or reset.
const std::string kRock = "A69C27D0-9EC3-4BB5-8AC2-BA19987FE663";
const std::string kJazz = "D32B1669-2789-483E-9CE7-09AB6E08C169";
const std::string kDance = "42D4A30E-49C9-4EE7-B563-059C07C94C60";
const std::string kUser1 = "C7FB46D3-6DFF-4D5F-8FDC-754655DDF8E7";

// Gives null for an unknown uuid. The callers dereference the result unchecked, so the constants
// above have to match presets the manager makes.
Equalizer::Ptr byUuid(EqualizerManager& m, const std::string& uuid) {
    for (const Equalizer::Ptr& eq : m.equalizers())
        if (eq->equalizerUuid() == uuid) return eq;
    return nullptr;
}

std::vector<std::string> names(const std::vector<Equalizer::Ptr>& list) {
    std::vector<std::string> out;
    for (const auto& eq : list) out.push_back(eq->name());
    return out;
}

TEST(EqualizerManager, RecentUseAndSelectionSurviveARestart) {
    auto defaults = platform::UserDefaults::inMemory();
    {
        EqualizerManager m(defaults);
        // With nothing stored yet, the order of recent use falls back to the order by name.
        EXPECT_EQ(names(m.equalizersByLastUseDate()), names(m.equalizersByName()));
        EXPECT_EQ(m.equalizersByName().front()->name(), "Acoustic");
        // plain string order: "R&B" before "Rock", lower-case names after every upper-case one
        EXPECT_EQ(m.equalizersByName()[11]->name(), "R&B");
        EXPECT_EQ(m.equalizersByName()[12]->name(), "Rock");
        // The twenty built-in names start with a capital and fill places 0 to 19, so the first
        // user preset lands at 20.
        EXPECT_EQ(m.equalizersByName()[20]->name(), "user 1");
        EXPECT_FALSE(m.activeEqualizer());
        int notified = 0;
        auto token = m.observe("activeEqualizer", [&](const platform::ObservedChange&) { ++notified; });
        m.setEqualizerEnabled(true);
        ASSERT_TRUE(m.activeEqualizer());
        EXPECT_EQ(m.activeEqualizer()->name(), "Acoustic");  // the first by name
        EXPECT_TRUE(m.activeEqualizer()->isActive());
        // Only that observers hear of it is checked, not how many notifications one switch sends.
        EXPECT_GT(notified, 0);

        m.setSelectedEqualizer(byUuid(m, kRock));
        m.setSelectedEqualizer(byUuid(m, kJazz));
        const platform::Value stored = defaults->object("kEqualizerMRUKey");
        // Three entries after two explicit selections: switching on had already put Acoustic in
        // the list, then came Rock and Jazz.
        ASSERT_EQ(stored.size(), 3u);
        EXPECT_EQ(stored[0].string(), kJazz);
        EXPECT_EQ(stored[1].string(), kRock);
        int writes = 0;
        auto watch = defaults->observe("kEqualizerMRUKey", [&](std::string_view, const platform::Value&) { ++writes; });
        // Selecting the preset that already heads the list must not touch the defaults.
        m.setSelectedEqualizer(byUuid(m, kJazz));
        EXPECT_EQ(writes, 0);  // already first
        EXPECT_EQ(names(m.equalizersByLastUseDate()).front(), "Jazz");
        EXPECT_EQ(names(m.equalizersByLastUseDate())[1], "Rock");
        EXPECT_FALSE(byUuid(m, kRock)->isSelectedEqualizer());
    }
    // The first manager is gone by now, so the selection and the switch can only come from the
    // defaults.
    EqualizerManager again(defaults);
    ASSERT_TRUE(again.selectedEqualizer());
    EXPECT_EQ(again.selectedEqualizer()->name(), "Jazz");
    EXPECT_TRUE(again.equalizerEnabled());

    // A stored uuid that matches no preset gives no selection at all; the first preset by name
    // does not step in here.
    defaults->set("kEqualizerMRUKey", platform::Value::array({"not-a-uuid"}));
    EXPECT_FALSE(EqualizerManager(defaults).selectedEqualizer());
}

TEST(EqualizerManager, EditsAreStoredUntilBackAtTheBuiltInValues) {
    auto defaults = platform::UserDefaults::inMemory();
    EqualizerManager m(defaults);
    Equalizer::Ptr rock = byUuid(m, kRock);
    const std::string key = "eq:" + kRock;
    rock->setGainForBandAtIndex(1.5f, 0);
    m.saveEqualizer(rock);
    ASSERT_TRUE(defaults->dataForKey(key));
    {
        // Built while the edit is stored: band 0 reads 1.5 instead of Rock's built-in 5.
        EqualizerManager after(defaults);
        EXPECT_EQ(byUuid(after, kRock)->gainForBandAtIndex(0), 1.5f);
    }
    // within 0.005 dB of the preamp and 0.04 dB of every band: the stored form goes
    rock->setGain(4.505f);
    // The built-in gains are taken from a newly made table because rock itself was edited above.
    // Band 0 goes from 1.5 to 5.04, for example.
    for (int b = 0; b < 10; ++b) rock->setGainForBandAtIndex(m.createDefaultEqualizersDict().at(kRock)->gainForBandAtIndex(b) + 0.04f, b);
    m.saveEqualizer(rock);
    EXPECT_FALSE(defaults->dataForKey(key));

    // Reset puts Dance's 6.5 dB band back and drops its stored form.
    Equalizer::Ptr dance = byUuid(m, kDance);
    dance->setGainForBandAtIndex(2, 1);
    m.saveEqualizer(dance);
    ASSERT_TRUE(defaults->dataForKey("eq:" + kDance));
    // Taken after the edit and the save, so the rise checked below is due to the reset alone.
    const uint64_t version = dance->version();
    m.resetEqualizerToDefaultValues(dance);
    // 6.5 dB is more than the band setter accepts (EqualizerTest sees 6.01 refused), so a reset
    // made of ordinary band edits would leave the 2 here.
    EXPECT_EQ(dance->gainForBandAtIndex(1), 6.5f);
    EXPECT_GT(dance->version(), version);  // players hear the reset
    EXPECT_FALSE(defaults->dataForKey("eq:" + kDance));
}

TEST(EqualizerManager, StoredPresetsReadBackAsTheirKind) {
    auto defaults = platform::UserDefaults::inMemory();
    {
        EqualizerManager m(defaults);
        Equalizer::Ptr user = byUuid(m, kUser1);
        user->setName("Evening");
        m.saveEqualizer(user);
    }
    EqualizerManager m(defaults);
    Equalizer::Ptr user = byUuid(m, kUser1);
    EXPECT_EQ(user->name(), "Evening");
    EXPECT_TRUE(user->isUserEqualizer());  // still renamable after the restart

    // stored data of a preset that is not valid is removed; data that is no preset stays
    Equalizer::Ptr broken = Equalizer::make("Rock", kRock, std::vector<double>(10, 0.0), 0, false);
    // A preset needs ten bands, so an empty list makes it invalid while the data still decodes as
    // a preset.
    broken->setBands({});
    const std::string bytes = *platform::serializePropertyList(broken->encode(), platform::PropertyListFormat::Binary);
    defaults->set("eq:" + kRock, platform::Data(bytes.begin(), bytes.end()));
    defaults->set("eq:" + kJazz, platform::Data{1, 2, 3});
    EqualizerManager fresh(defaults);
    // Rock's built-in 5 shows that the zeros passed to make above were not taken over.
    EXPECT_EQ(byUuid(fresh, kRock)->gainForBandAtIndex(0), 5.0f);
    EXPECT_FALSE(defaults->dataForKey("eq:" + kRock));
    EXPECT_TRUE(defaults->dataForKey("eq:" + kJazz));
}

TEST(EqualizerManager, DeepLinkWords) {
    EqualizerManager m(platform::UserDefaults::inMemory());
    m.setSelectedEqualizer(byUuid(m, kJazz));
    EXPECT_FALSE(m.equalizerEnabled());
    Equalizer::Ptr on = m.activateEqualizerNamed("yes");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->name(), "Jazz");  // switched on, the selection kept
    // Names match whatever their case, and a match replaces the selected Jazz.
    EXPECT_EQ(m.activateEqualizerNamed("rock")->name(), "Rock");
    // An unknown name changes nothing and returns the preset already active.
    EXPECT_EQ(m.activateEqualizerNamed("no such preset")->name(), "Rock");
    EXPECT_EQ(m.activateEqualizerNamed("ON")->name(), "Rock");  // matches nothing
    EXPECT_TRUE(m.equalizerEnabled());
    // Null here means switched off, not failure: the selection is still Rock below.
    EXPECT_FALSE(m.activateEqualizerNamed("off"));
    EXPECT_FALSE(m.equalizerEnabled());
    EXPECT_EQ(m.selectedEqualizer()->name(), "Rock");
}

}  // namespace
