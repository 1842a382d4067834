/*
 * Gives the storyboard a maker for each of three screens and links them with segues, so that the
 * path runs from the caller's home scene to the settings, on to the equalizer presets and then to
 * the editor. The makers hold the application state weakly, so registering the scenes does not
 * keep it alive, and each call builds a new controller.
 */
#include "ViewControllers/Settings/GeneralSettingsScenes.h"

#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"
#include "ViewControllers/Settings/Equalizer/EditEqualizerViewController.h"
#include "ViewControllers/Settings/Equalizer/EqualizerPresetsTableViewController.h"
#include "ViewControllers/Settings/GeneralSettingsViewController.h"

namespace tonaric {

namespace ui = platform::ui;

void registerGeneralSettingsScenes(ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state, const std::string& homeScene) {
    storyboard.registerScene(GeneralSettingsViewController::kSceneIdentifier, [state] {
        // The state is locked when the scene is made, not at registration; if it is gone by then,
        // fromState receives a null pointer.
        return std::static_pointer_cast<ui::ViewController>(
            std::make_shared<GeneralSettingsViewController>(AppearanceSettingsEnvironment::fromState(state.lock())));
    });
    storyboard.registerScene(EqualizerPresetsTableViewController::kSceneIdentifier, [state] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<EqualizerPresetsTableViewController>(state));
    });
    storyboard.registerScene(EditEqualizerViewController::kSceneIdentifier, [state] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<EditEqualizerViewController>(state));
    });
    storyboard.registerSegue(homeScene, {"generalSettingsSegue", ui::SegueKind::Show, GeneralSettingsViewController::kSceneIdentifier});
    storyboard.registerSegue(GeneralSettingsViewController::kSceneIdentifier,
                             {GeneralSettingsViewController::kEqualizerPresetSegue, ui::SegueKind::Show,
                              EqualizerPresetsTableViewController::kSceneIdentifier});
    storyboard.registerSegue(EqualizerPresetsTableViewController::kSceneIdentifier,
                             {EqualizerPresetsTableViewController::kEditSegue, ui::SegueKind::Show, EditEqualizerViewController::kSceneIdentifier});
}

}  // namespace tonaric
