/*
 * Prepares a segue that shows a page in a form sheet. Each public function finds the expected page
 * behind the segue, hands it its data, and then lets configureSheet set the sheet's size, position
 * and closing behaviour for one of four kinds. The page is configured before the sheet because the
 * sheet's size comes from the page's height, which is read once. An empty result means success;
 * the first error ends the set-up and is returned to the caller.
 */
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"

#include <algorithm>

#include "Logging/Log.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

// The kind decides placement, size limit, corners, background tap and whether the completion is
// installed; configureSheet is the one place that interprets it.
enum class SheetKind { Standard, Filter, Progress, Plain };

// Logs the message and wraps it as the error's localized description. The returned optional is
// filled, so a caller's `if (auto error = ...)` is true exactly on failure.
SheetResult sheetFailure(long long code, const std::string& message) {
    TN_LOG("ui", kLogError, "[E] sheet: %s", message.c_str());
    return platform::Error(kSheetPresentationErrorDomain, code,
                           std::make_shared<const platform::Value>(
                               platform::Value::dictionary({{"NSLocalizedDescription", platform::Value(message)}})));
}

// The page a segue leads to: its destination, or the first page of a destination navigation
// controller when `throughNavigation`.
std::shared_ptr<ui::ViewController> sheetPage(ui::StoryboardSegue& segue, bool throughNavigation) {
    auto destination = segue.destination();
    if (!destination || !throughNavigation) return destination;
    if (auto* navigation = destination->asNavigationController()) {
        const auto& pages = navigation->viewControllers();
        // A navigation controller without pages yields null, which findPage reports as leading to
        // "nothing".
        return pages.empty() ? nullptr : pages.front();
    }
    return destination;
}

// Fills two outputs: `controller` shares ownership of the page object and `page` is a raw pointer
// to its interface. The caller has to keep `controller` alive for as long as it uses `page`. On
// failure `page` is null, though `controller` may still hold the unexpected destination.
template <class Page>
SheetResult findPage(ui::StoryboardSegue& segue, bool throughNavigation, std::shared_ptr<ui::ViewController>& controller,
                     Page*& page) {
    controller = sheetPage(segue, throughNavigation);
    page = ui::adopts<Page>(controller);
    if (!page)
        return sheetFailure(kSheetUnexpectedDestination, "the segue \"" + segue.identifier() + "\" does not lead to a " +
                                                             Page::kInterfaceName + " but to " +
                                                             (controller ? controller->className() : "nothing"));
    return std::nullopt;
}

// Checks for a form sheet and for a page that reports its height before writing anything to the
// sheet, so either error leaves the sheet's settings as they were. `width` and `fromNavigationBar`
// have defaults that suit the fixed-width cards; the filter menu passes its own.
SheetResult configureSheet(ui::ViewController& presenter, ui::StoryboardSegue& segue, ui::ViewController& page,
                           SheetKind kind, SheetCompletion completion, double width = kSheetCardWidth,
                           bool fromNavigationBar = false) {
    auto sheet = segue.formSheet();
    if (!sheet) return sheetFailure(kSheetSegueWithoutFormSheet, "the segue \"" + segue.identifier() + "\" shows no form sheet");
    auto* heightSource = ui::adopts<IViewControllerFullContentHeight>(&page);
    if (!heightSource)
        return sheetFailure(kSheetPageWithoutHeight, std::string("the sheet page ") + page.className() + " reports no height");
    // Read once here, so the page must already have received its entity, station or data source;
    // content set later does not resize the sheet.
    const double height = heightSource->fullContentHeight();
    sheet->contentViewControllerTransitionStyle = kSheetFadeTransitionStyle;
    // A progress sheet ignores taps outside it; the other three kinds close on them.
    sheet->shouldDismissOnBackgroundViewTap = kind != SheetKind::Progress;
    switch (kind) {
        case SheetKind::Standard:
            sheet->shouldCenterVertically = true;
            sheet->contentViewSize = {width, height};
            sheet->contentViewCornerRadius = kSheetCornerRadius;
            sheet->movementWhenKeyboardAppears = ui::FormSheetKeyboardMovement::AboveKeyboard;
            break;
        case SheetKind::Filter: {
            auto navigation = presenter.navigationController();
            // Both conditions are needed: without a navigation controller there is no bar to
            // measure, so the sheet is centred even if the caller asked for the bar.
            if (fromNavigationBar && navigation) {
                // The sheet's top overlaps the bar by 10 points: a bar 44 high gives an inset of
                // 34. The inset counts from below the status bar, and centring has to be off for
                // it to decide the position.
                const double inset = navigation->navigationBar()->frame().height() - 10;
                sheet->portraitTopInset = inset;
                sheet->landscapeTopInset = inset;
                sheet->topInsetsBelowStatusBar = true;
                sheet->shouldCenterVertically = false;
            } else {
                sheet->shouldCenterVertically = true;
            }
            // The height is capped, the width is not: a page 600 high gets a sheet of 480, one of
            // 300 keeps its 300.
            sheet->contentViewSize = {width, std::min(height, kFilterSheetMaxHeight)};
            sheet->contentViewCornerRadius = 0;
            sheet->movementWhenKeyboardAppears = ui::FormSheetKeyboardMovement::None;
            break;
        }
        case SheetKind::Progress:
        // Progress and plain sheets share this layout and differ only in the background tap set
        // above. The keyboard movement is not assigned here, so the sheet keeps the value it came
        // with.
        case SheetKind::Plain:
            sheet->shouldCenterVertically = false;
            sheet->contentViewSize = {width, height};
            sheet->contentViewCornerRadius = kSheetCornerRadius;
            break;
    }
    // Only these two kinds run a completion. For the others the argument is dropped, which is why
    // their callers pass nullptr.
    if (kind == SheetKind::Standard || kind == SheetKind::Filter) sheet->willDismissContentViewControllerHandler = std::move(completion);
    return std::nullopt;
}

// The short path for pages that need no data of their own: `Page` serves only to check that the
// segue leads to the right kind of page. The local `controller` keeps that page alive until the
// sheet has been configured.
template <class Page>
SheetResult configureMarkedPage(ui::ViewController& presenter, ui::StoryboardSegue& segue, bool throughNavigation,
                                SheetKind kind, SheetCompletion completion) {
    std::shared_ptr<ui::ViewController> controller;
    Page* page = nullptr;
    if (auto error = findPage(segue, throughNavigation, controller, page)) return error;
    return configureSheet(presenter, segue, *controller, kind, std::move(completion));
}

}  // namespace

SheetResult configureContextMenuForAudioEntity(ui::ViewController& presenter, const std::shared_ptr<AudioEntity>& entity,
                                               const std::shared_ptr<AudioEntity>& container, ContextMenuType menuType,
                                               ui::StoryboardSegue& segue, SheetCompletion completion) {
    std::shared_ptr<ui::ViewController> controller;
    AudioEntityOptionsMenuPage* page = nullptr;
    // `true` accepts the options page either directly or as the first page of a navigation
    // controller.
    if (auto error = findPage(segue, true, controller, page)) return error;
    // The entity and menu type go in before configureSheet asks for the height, since they decide
    // what the menu contains.
    page->configureForAudioEntity(entity, container, menuType);
    return configureSheet(presenter, segue, *controller, SheetKind::Standard, std::move(completion));
}

SheetResult configureContextMenuForAddingRadioStation(ui::ViewController& presenter, const platform::Value& station,
                                                      ContextMenuType menuType, ui::StoryboardSegue& segue,
                                                      SheetCompletion completion) {
    std::shared_ptr<ui::ViewController> controller;
    AudioEntityOptionsMenuPage* page = nullptr;
    if (auto error = findPage(segue, true, controller, page)) return error;
    // The same options page serves radio stations, but through its own entry point, which takes a
    // station record instead of an entity and container.
    page->configureForRadioStation(station, menuType);
    return configureSheet(presenter, segue, *controller, SheetKind::Standard, std::move(completion));
}

SheetResult configureContextMenuForSelectingPlaybackPointForAudioEntity(ui::ViewController& presenter,
                                                                        const std::shared_ptr<AudioEntity>& entity,
                                                                        const std::shared_ptr<AudioEntity>& container,
                                                                        ui::StoryboardSegue& segue,
                                                                        SheetCompletion completion) {
    // The ordinary entity menu with its type fixed, so page lookup, errors and sheet settings are
    // those of configureContextMenuForAudioEntity.
    return configureContextMenuForAudioEntity(presenter, entity, container, kContextMenuTypePlaybackPoint, segue,
                                              std::move(completion));
}

SheetResult configureEqualizerSelectorForAudioEntity(ui::ViewController& presenter,
                                                     const std::shared_ptr<AudioEntity>& entity,
                                                     const std::shared_ptr<EqualizerManager>& equalizerManager,
                                                     const std::shared_ptr<AudioPlayerBase>& audioPlayer,
                                                     ui::StoryboardSegue& segue, SheetCompletion completion) {
    std::shared_ptr<ui::ViewController> controller;
    EqualizerSelectorPage* page = nullptr;
    // `false` means a navigation controller is not looked into: one that merely contains this page
    // fails with kSheetUnexpectedDestination.
    if (auto error = findPage(segue, false, controller, page)) return error;
    page->configureForAudioEntity(entity, equalizerManager, audioPlayer);
    // The page takes its source screen as a weak pointer, so this hand-over does not make the page
    // an owner of the screen that opened it.
    page->setSourceViewController(segue.source());
    return configureSheet(presenter, segue, *controller, SheetKind::Standard, std::move(completion));
}

SheetResult configureContextMenuForAudioRouteSelection(ui::ViewController& presenter, ui::StoryboardSegue& segue,
                                                       std::function<void()> localRouteSelectionBlock,
                                                       SheetCompletion completion) {
    std::shared_ptr<ui::ViewController> controller;
    AudioRouteSelectorPage* page = nullptr;
    if (auto error = findPage(segue, true, controller, page)) return error;
    // Separate from `completion`: this block goes to the page for a tap on the local route, while
    // the completion goes to the sheet and runs as it is dismissed.
    page->setLocalAudioRouteSelectorBlock(std::move(localRouteSelectionBlock));
    return configureSheet(presenter, segue, *controller, SheetKind::Standard, std::move(completion));
}

SheetResult configureForSleepTimerSegue(ui::ViewController& presenter, ui::StoryboardSegue& segue,
                                        SheetCompletion completion) {
    return configureMarkedPage<SleepTimerPage>(presenter, segue, true, SheetKind::Standard, std::move(completion));
}

SheetResult configureFilterMenuForDataSource(ui::ViewController& presenter,
                                             const std::shared_ptr<BrowseViewControllerDataSource>& dataSource,
                                             bool showFromNavigationBar, ui::StoryboardSegue& segue,
                                             SheetCompletion completion) {
    std::shared_ptr<ui::ViewController> controller;
    BrowseContentFilterPage* page = nullptr;
    if (auto error = findPage(segue, false, controller, page)) return error;
    page->configureForDataSource(dataSource);
    page->setSourceViewController(segue.source());
    page->setShowFromNavigationBar(showFromNavigationBar);
    // The width is asked for after configureForDataSource, because it depends on the rows the page
    // will show. The navigation bar flag goes to both sides: to the page above, and here to the
    // sheet, where it selects the inset position.
    return configureSheet(presenter, segue, *controller, SheetKind::Filter, std::move(completion), page->fullContentWidth(),
                          showFromNavigationBar);
}

SheetResult configureTipInProgressHudSegue(ui::ViewController& presenter, ui::StoryboardSegue& segue) {
    // Without a completion and without closing on a background tap, so the sheet stays up until
    // code dismisses it.
    return configureMarkedPage<TipInProgressPage>(presenter, segue, false, SheetKind::Progress, nullptr);
}

SheetResult configureMediaFilterSegue(ui::ViewController& presenter, ui::StoryboardSegue& segue) {
    // Unlike the browse filter above, this is a plain sheet: it has the fixed card width, no
    // height cap, and no completion when it closes.
    return configureMarkedPage<MediaFilterPage>(presenter, segue, false, SheetKind::Plain, nullptr);
}

SheetResult configureServerSelectorSegue(ui::ViewController& presenter, ui::StoryboardSegue& segue) {
    return configureMarkedPage<ServerSelectorPage>(presenter, segue, false, SheetKind::Plain, nullptr);
}

}  // namespace tonaric
