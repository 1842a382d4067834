// The equalizer presets and editor over the real equalizer manager and the local player: what
// the player plays through while the editor is on screen, what a band or the preamp stores,
// names, the reset, and what is saved on leaving.

#include <cmath>

#include "GeneralSettingsFixture.h"
#include "Application/ControllerServices.h"
#include "AudioEqualizer/EqualizerManager.h"
#include "ViewControllers/Settings/Equalizer/EditEqualizerViewController.h"
#include "ViewControllers/Settings/Equalizer/EqualizerPresetsTableViewController.h"

namespace tonaric::test {
namespace {

// Opens the equalizer presets and editor through the settings screen and checks what editing does
// to the live preset, the player and the stored defaults. The helpers find presets by name, and
// the tests hold on to the preset objects, which the manager, the editor and the player share. A
// test that needs special conditions calls launch() and sets them before openEditor; otherwise
// openEditor brings up the settings itself. Leaving the editor is a step of its own, since that is
// when the player is given back its equalizer and an edited preset is stored.
class EqualizerEditorTest : public GeneralSettingsFixture {
protected:
    std::shared_ptr<EqualizerManager> manager() { return state->equalizerManager()->manager(); }
    Equalizer::Ptr preset(const std::string& name) {
        // Takes the first preset with that name and returns null when there is none.
        for (auto& p : manager()->equalizers())
            if (p->name() == name) return p;
        return nullptr;
    }
    // Opens the presets from the settings screen and the editor of the preset of that name.
    std::shared_ptr<EditEqualizerViewController> openEditor(const std::string& name) {
        // Opens the settings when no screen exists yet. Later calls go back to the root instead,
        // so the helper works from wherever the test has got to.
        if (!navigation) openSettings();
        navigation->popToRootViewController(false);
        harness.driver().settle();
        EXPECT_TRUE(tapRow("equalizerPresets"));
        auto list = std::dynamic_pointer_cast<EqualizerPresetsTableViewController>(navigation->topViewController());
        if (!list) return nullptr;
        // Row i of the list shows presets[i], so the index found here serves as the row to tap.
        const auto& presets = list->equalizers();
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presets[i]->name() == name) {
                EXPECT_TRUE(harness.driver().tapRow(*list->tableView(), {0, static_cast<int>(i)}));
                harness.driver().settle();
            }
        // If no preset had the name, the list is still on top, the cast fails and the caller
        // receives null.
        return std::dynamic_pointer_cast<EditEqualizerViewController>(navigation->topViewController());
    }
    void leaveEditor() {
        // Pops whichever screen is on top, so a second call leaves the preset list too.
        navigation->popViewController(false);
        harness.driver().settle();
    }
};

TEST_F(EqualizerEditorTest, ThePresetListShowsEveryPresetByNameWithItsCurve) {
    openSettings();
    ASSERT_TRUE(tapRow("equalizerPresets"));
    auto list = std::dynamic_pointer_cast<EqualizerPresetsTableViewController>(navigation->topViewController());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->equalizers().size(), manager()->equalizersByName().size());
    EXPECT_EQ(list->equalizers(), manager()->equalizersByName());
    auto cell = std::dynamic_pointer_cast<EqualizerPresetTableViewCell>(list->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->equalizerNameLabel()->text(), list->equalizers()[0]->name());
    EXPECT_TRUE(cell->equalizerPreviewImageView()->image());
}

TEST_F(EqualizerEditorTest, WhileOnScreenThePlayerPlaysThroughTheEditedPresetAndGetsItsOwnBackAfter) {
    launch();
    // Switched off so that the player starts without an equalizer. That null is "its own", which
    // it must get back at the end.
    manager()->setEqualizerEnabled(false);
    auto player = state->audioPlayer();
    ASSERT_TRUE(player);
    ASSERT_FALSE(player->equalizer());
    auto editor = openEditor("Rock");
    ASSERT_TRUE(editor);
    // Compares pointers: the player uses the very object being edited, not a copy with equal
    // gains.
    EXPECT_EQ(player->equalizer(), preset("Rock"));
    EXPECT_TRUE(editor->isPreviewing());
    // Something else switching the player away is undone by the next preview tick.
    player->setEqualizer(nullptr);
    // Moves the time on by exactly one interval, enough for the tick that puts the preset back.
    advance(EditEqualizerViewController::kPreviewInterval);
    EXPECT_EQ(player->equalizer(), preset("Rock"));
    leaveEditor();
    EXPECT_FALSE(player->equalizer());
    EXPECT_FALSE(editor->isPreviewing());
}

TEST_F(EqualizerEditorTest, BandsAndPreampStoreTenthsCutTowardZero) {
    auto editor = openEditor("Rock");
    ASSERT_TRUE(editor);
    const auto& bands = editor->equalizerBandSliders();
    ASSERT_EQ(bands.size(), 10u);
    const char* labels[] = {"31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i]->b()->text(), labels[i]);
        EXPECT_EQ(bands[i]->tag(), static_cast<int>(i));
    }
    auto rock = editor->equalizer();
    // 3.97 * 10 = 39.7, cut to 39, gives 3.9; rounding would have given 4.0.
    bands[5]->setValue(3.97f);
    EXPECT_FLOAT_EQ(rock->gainForBandAtIndex(5), 3.9f);
    EXPECT_EQ(bands[5]->t()->text(), "+3.9");
    EXPECT_EQ(bands[5]->s()->accessibilityLabel(), "1k Hertz, +3.9 dB");
    // A gain stored as a float reads as it was set, not a tenth below.
    rock->setGainForBandAtIndex(5.2f, 7);
    EXPECT_EQ(equalizerGainText(rock->gainForBandAtIndex(7)), "+5.2");
    // -12.5 is cut toward zero to -12, which gives -1.2; rounding down would give -1.3.
    bands[2]->setValue(-1.25f);
    EXPECT_FLOAT_EQ(rock->gainForBandAtIndex(2), -1.2f);

    // A drag along the turned slider: upwards raises the gain.
    auto slider = bands[6]->s();
    const double before = slider->value();
    ASSERT_TRUE(harness.driver().slide(*slider, 4.0));
    EXPECT_GT(slider->value(), before);
    // The expected gain is worked out from where the slider really ended, so the check does not
    // rely on the drag landing exactly. The tolerance covers the float storage.
    EXPECT_NEAR(rock->gainForBandAtIndex(6), std::trunc(slider->value() * 10) / 10, 1e-5);

    // Unlike the band text, whole decibels lose their decimal ("+3 dB"), and zero has no sign.
    const std::pair<float, const char*> preamps[] = {{4.5f, "+4.5 dB"}, {3.0f, "+3 dB"}, {0.0f, "0 dB"}, {-1.25f, "-1.2 dB"}};
    for (const auto& [gain, text] : preamps) EXPECT_EQ(EditEqualizerViewController::preampGainText(gain), text);
    editor->preampGainSlider()->setValue(-1.25);
    // The handler is called directly after the value is set, as a move by the user would call it.
    editor->pregainSliderChangedValue();
    EXPECT_EQ(editor->preampGainLabel()->text(), "-1.2 dB");
    // The preamp is stored uncut as -1.25; the cut to tenths affects its label and accessibility
    // text.
    EXPECT_FLOAT_EQ(rock->gain(), -1.25f);
    EXPECT_EQ(editor->preampGainSlider()->accessibilityLabel(), "Equalizer preamp -1.2 dB");
}

TEST_F(EqualizerEditorTest, OnlyUserPresetsTakeANameAndABlankOneKeepsTheOld) {
    auto editor = openEditor("Rock");
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->equalizerNameTextField()->isEnabled());
    leaveEditor();
    // The first call left the editor, and this one leaves the preset list for the settings screen.
    leaveEditor();
    Equalizer::Ptr user;
    // There is no early exit, so the last user preset in name order is the one taken.
    for (auto& p : manager()->equalizersByName())
        if (p->isUserEqualizer()) user = p;
    ASSERT_TRUE(user);
    // A copy, because the preset's own name changes later in the test.
    const std::string name = user->name();
    editor = openEditor(name);
    ASSERT_TRUE(editor);
    auto field = editor->equalizerNameTextField();
    EXPECT_TRUE(field->isEnabled());
    field->setText(" \t ");
    editor->textFieldDidEndEditing(*field);
    EXPECT_EQ(user->name(), name);
    // The blanks at both ends go, while the space between the words stays.
    field->setText("  Late Night\t");
    editor->textFieldDidEndEditing(*field);
    EXPECT_EQ(user->name(), "Late Night");
}

TEST_F(EqualizerEditorTest, ResetBringsBackTheBuiltInValuesAndLeavingAtThemRemovesTheStoredCopy) {
    auto editor = openEditor("Rock");
    ASSERT_TRUE(editor);
    auto rock = editor->equalizer();
    const float builtIn = rock->gainForBandAtIndex(5);
    const std::string key = EqualizerManager::keyForEqualizer(*rock);
    // The sign is chosen opposite to the built-in gain, so the new value is sure to differ: a
    // built-in 4.0 becomes -2.0, and 0 becomes 2.0.
    editor->equalizerBandSliders()[5]->setValue(builtIn > 0 ? -2.0f : 2.0f);
    leaveEditor();
    EXPECT_FALSE(defaults->object(key).isNone()) << "the edited preset is stored on leaving";

    editor = openEditor("Rock");
    ASSERT_TRUE(editor);
    // Makes sure the edit survived closing and reopening, otherwise the reset below would have
    // nothing to undo.
    EXPECT_NE(editor->equalizerBandSliders()[5]->value(), builtIn);
    editor->resetToDefault();
    EXPECT_EQ(harness.driver().alertTitles(), std::vector<std::string>{"Reset equalizer to default"});
    // The reset waits for this answer; resetToDefault() by itself has put up the alert.
    ASSERT_TRUE(harness.driver().answerAlert("OK"));
    EXPECT_FLOAT_EQ(editor->equalizerBandSliders()[5]->value(), builtIn);
    // The label and the name are checked again because a reset that rebuilt the sliders or the
    // preset could lose them.
    EXPECT_EQ(editor->equalizerBandSliders()[5]->b()->text(), "1k");
    EXPECT_EQ(editor->equalizerNameTextField()->text(), "Rock");
    leaveEditor();
    EXPECT_TRUE(defaults->object(key).isNone()) << "a preset at its built-in values is not stored";
}

}  // namespace
}  // namespace tonaric::test
