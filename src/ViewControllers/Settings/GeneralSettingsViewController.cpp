/*
 * Runs the general settings screen around one form object that is created when the view loads.
 * Each appearance copies the skips, cache limits and used space from the application state into
 * the form, and each disappearance writes the skips and limits back. Clearing a cache goes through
 * a confirmation sheet, after which progress reports change the form's text and rebuild the rows.
 * Handlers that may run later hold the controller weakly and do nothing once it is gone.
 */
#include "ViewControllers/Settings/GeneralSettingsViewController.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "Cache/FileCache.h"
#include "ViewControllers/Settings/GeneralSettingsTexts.h"
#include "Logging/Log.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"

namespace tonaric {

namespace ui = platform::ui;

// The base class is constructed before env_, so themeManager is read while the parameter is still
// intact; the move empties it only afterwards.
GeneralSettingsViewController::GeneralSettingsViewController(AppearanceSettingsEnvironment environment)
    : SettingsFormViewController(environment.themeManager), env_(std::move(environment)) {
    setTitle("Settings");
}

void GeneralSettingsViewController::viewDidLoad() {
    SettingsFormViewController::viewDidLoad();
    // shared_from_this works only once a shared_ptr owns the controller, which is why this is done
    // here and not in the constructor. Capturing a strong pointer instead would keep the
    // controller alive for as long as the handlers are stored.
    std::weak_ptr<GeneralSettingsViewController> weak = std::static_pointer_cast<GeneralSettingsViewController>(shared_from_this());
    registerFormAction("clearCacheAction", [weak](ui::forms::FormBaseCell&) {
        if (auto self = weak.lock()) self->clearCacheAction();
    });
    registerFormAction("clearImageCacheAction", [weak](ui::forms::FormBaseCell&) {
        if (auto self = weak.lock()) self->clearImageCacheAction();
    });
    form_ = std::make_shared<GeneralSettingsForm>(env_);
    setForm(form_);
}

void GeneralSettingsViewController::viewWillAppear(bool animated) {
    SettingsFormViewController::viewWillAppear(animated);
    // This comes before the values are loaded and the table is reloaded, so the rows are not drawn
    // again with a sub-form that belongs to another server.
    if (form_) form_->forgetSubFormsOfOtherServers();
    loadFormData();
    // A clearing still deleting its files (asked for on an earlier visit) shows how it goes.
    if (auto state = env_.state)
        for (bool images : {false, true})
            if (auto cache = images ? state->imageCache() : state->fileCache(); cache && form_)
                if (auto going = cache->clearingInProgress()) {
                    (images ? form_->imageCacheClearing : form_->audioCacheClearing) = cacheClearingText(*going);
                    // The text set just above shows the present count at once; the handler
                    // replaces it with each later report.
                    cache->followClearing(clearingShown(images));
                }
    // The rows were built before the values came in.
    if (auto table = tableView()) table->reloadData();
}

void GeneralSettingsViewController::viewWillDisappear(bool animated) {
    SettingsFormViewController::viewWillDisappear(animated);
    saveFormData();
}

void GeneralSettingsViewController::loadFormData() {
    auto state = env_.state;
    // Without a form, as before viewDidLoad, or without a state there is nothing to copy, and the
    // form keeps what it holds.
    if (!form_ || !state) return;
    form_->spaceUsed = static_cast<std::int64_t>(state->fileCacheUsedSpace());
    form_->maxCacheSize = static_cast<std::int64_t>(state->fileCacheMaxSize());
    form_->minFreeSpace = static_cast<std::int64_t>(state->fileCacheMinFreeSpace());
    form_->forwardSkip = state->playerForwardSkipSeconds();
    form_->backwardSkip = state->playerBackwardSkipSeconds();
    form_->spaceUsedImages = static_cast<std::int64_t>(state->imageCacheUsedSpace());
    form_->maxCacheSizeImages = static_cast<std::int64_t>(state->imageCacheMaxSize());
    TN_LOG("settings", kLogInfo, "Load settings: %s", form_->debugDescription().c_str());
}

void GeneralSettingsViewController::saveFormData() {
    auto state = env_.state;
    if (!form_ || !state) return;
    // A skip that is no option reads as the row's default once its row was shown; one never
    // shown is still written as the default.
    auto skip = [](std::int64_t s) {
        // For example, 10 is kept, while 45 or 0 becomes 30.
        static const std::int64_t kSkips[] = {5, 10, 20, 30, 60, 120};
        return std::find(std::begin(kSkips), std::end(kSkips), s) != std::end(kSkips) ? s : std::int64_t{30};
    };
    // The corrected skips go back into the form first, so the state and the log line below get the
    // same numbers.
    form_->forwardSkip = skip(form_->forwardSkip);
    form_->backwardSkip = skip(form_->backwardSkip);
    // Clamping has to come before the cast: -1 cast directly would become 18446744073709551615, an
    // enormous limit, whereas here it becomes 0. The form keeps its own value, so the log can
    // still show the negative number.
    auto bytes = [](std::int64_t v) { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, v)); };
    state->setFileCacheMaxSize(bytes(form_->maxCacheSize));
    state->setFileCacheMinFreeSpace(bytes(form_->minFreeSpace));
    state->setPlayerForwardSkipSeconds(form_->forwardSkip);
    state->setPlayerBackwardSkipSeconds(form_->backwardSkip);
    state->setImageCacheMaxSize(bytes(form_->maxCacheSizeImages));
    // The one "Min Free Space" serves both caches.
    state->setImageCacheMinFreeSpace(bytes(form_->minFreeSpace));
    // The save function may be unset, in which case the values stay in the state without a save
    // being asked for here. The result handed to the callback is ignored.
    if (const auto& save = state->environment().saveMainContext) save([](bool) {});
    TN_LOG("settings", kLogInfo, "Save settings: %s", form_->debugDescription().c_str());
}

// Makes the progress handler used both for a clearing started here and for one found running when
// the screen appears. The flag is captured by value, so each handler keeps writing to the text of
// its own cache.
ClearProgressHandler GeneralSettingsViewController::clearingShown(bool images) {
    std::weak_ptr<GeneralSettingsViewController> weak = std::static_pointer_cast<GeneralSettingsViewController>(shared_from_this());
    return [weak, images](const ClearProgress& progress) {
        auto self = weak.lock();
        if (!self || !self->form_) return;
        (images ? self->form_->imageCacheClearing : self->form_->audioCacheClearing) = cacheClearingText(progress);
        // Changing the string alone does not redraw anything, so the rows are built again for
        // every report.
        self->formController()->rebuild();
    };
}

void GeneralSettingsViewController::clearCacheAction() { confirmClearCache("Confirm Clear Audio Cache?", false); }
void GeneralSettingsViewController::clearImageCacheAction() { confirmClearCache("Confirm Clear Image Cache?", true); }

// Both clear buttons share this path, and the flag picks the cache and the matching progress text.
// Nothing is cleared until the destructive action is chosen; the other two actions have no
// handler.
void GeneralSettingsViewController::confirmClearCache(const std::string& title, bool images) {
    auto sheet = ui::AlertController::make(title, std::nullopt, ui::AlertControllerStyle::ActionSheet);
    std::weak_ptr<GeneralSettingsViewController> weak = std::static_pointer_cast<GeneralSettingsViewController>(shared_from_this());
    sheet->addAction({"Cancel", ui::AlertActionStyle::Cancel, nullptr});
    sheet->addAction({"Clear cache", ui::AlertActionStyle::Destructive, [weak, images](const ui::AlertAction&) {
                          auto self = weak.lock();
                          auto state = self ? self->env_.state : nullptr;
                          // The state is null either when the controller has gone while the sheet
                          // was open or when the environment has none, so this one test covers
                          // both.
                          if (!state) return;
                          // The cache is empty at once; its old files go in the background,
                          // and their count shows under the button as they go.
                          if (auto cache = images ? state->imageCache() : state->fileCache()) {
                              (images ? self->form_->imageCacheClearing : self->form_->audioCacheClearing) =
                                  cacheClearingText(ClearProgress{});
                              // The starting text is set before this call, so a report that
                              // arrives while clearCache is still running replaces it and is not
                              // overwritten by it.
                              cache->clearCache(self->clearingShown(images));
                          }
                          self->loadFormData();
                          self->formController()->rebuild();
                      }});
    sheet->addAction({"Get me out of here", ui::AlertActionStyle::Default, nullptr});
    // On a regular-width screen the sheet is a popover pointing at the row that asked.
    if (auto table = tableView()) {
        // The table itself is the fallback anchor, used when no row is selected or the selected
        // row has no cell at the moment.
        std::shared_ptr<ui::View> anchor = table;
        if (auto selected = table->indexPathForSelectedRow())
            if (auto cell = table->cellForRow(*selected)) anchor = cell->contentView();
        sheet->popoverAnchor().sourceView = anchor;
        sheet->popoverAnchor().sourceRect = anchor->frame();
    }
    present(sheet, true);
}

}  // namespace tonaric
