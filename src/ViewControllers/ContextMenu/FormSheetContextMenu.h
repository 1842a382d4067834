#pragma once
// The segue set-ups a presenting screen calls from its `prepareForSegue`: each configures
// the destination page and the form sheet that shows it. The options menus, the route
// picker and the sleep timer accept as destination the page itself or a navigation
// controller whose first page it is; the others take the page itself.
//
// Sheet kinds:
//   standard: closes on a background tap (running the completion first), fades, centred,
//             288 points wide at the page's height, corners of 4, moves above the keyboard;
//   filter:   closes on a background tap (completion first), fades, under the presenter's
//             navigation bar (its height less 10) or centred, the page's width at its height
//             up to 480, square corners, stays put when the keyboard shows;
//   progress: does not close on a background tap, fades, at the top inset, 288 wide, corners of 4;
//   plain:    as progress but closes on a background tap.
// A destination that is not the expected page, a page without a height, or a segue without
// a form sheet is an error (logged and returned), and nothing is configured.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "ViewControllers/ContextMenu/SheetPages.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

inline constexpr const char* kSheetPresentationErrorDomain = "SheetPresentation";
// The destination is not the page the operation configures.
inline constexpr long long kSheetUnexpectedDestination = 1;
// The page does not report its height.
inline constexpr long long kSheetPageWithoutHeight = 2;
// The segue does not present in a form sheet.
inline constexpr long long kSheetSegueWithoutFormSheet = 3;

inline constexpr double kSheetCardWidth = 288;
inline constexpr double kSheetCornerRadius = 4;
inline constexpr int kSheetFadeTransitionStyle = 6;
inline constexpr double kFilterSheetMaxHeight = 480;

using SheetResult = std::optional<platform::Error>;
// Runs with the page before a background tap closes the sheet.
using SheetCompletion = std::function<void(platform::ui::ViewController& content)>;

SheetResult configureContextMenuForAudioEntity(platform::ui::ViewController& presenter,
                                               const std::shared_ptr<AudioEntity>& entity,
                                               const std::shared_ptr<AudioEntity>& container, ContextMenuType menuType,
                                               platform::ui::StoryboardSegue& segue, SheetCompletion completion);
SheetResult configureContextMenuForAddingRadioStation(platform::ui::ViewController& presenter,
                                                      const platform::Value& station, ContextMenuType menuType,
                                                      platform::ui::StoryboardSegue& segue, SheetCompletion completion);
SheetResult configureContextMenuForSelectingPlaybackPointForAudioEntity(
    platform::ui::ViewController& presenter, const std::shared_ptr<AudioEntity>& entity,
    const std::shared_ptr<AudioEntity>& container, platform::ui::StoryboardSegue& segue, SheetCompletion completion);
SheetResult configureEqualizerSelectorForAudioEntity(platform::ui::ViewController& presenter,
                                                     const std::shared_ptr<AudioEntity>& entity,
                                                     const std::shared_ptr<EqualizerManager>& equalizerManager,
                                                     const std::shared_ptr<AudioPlayerBase>& audioPlayer,
                                                     platform::ui::StoryboardSegue& segue, SheetCompletion completion);
SheetResult configureContextMenuForAudioRouteSelection(platform::ui::ViewController& presenter,
                                                       platform::ui::StoryboardSegue& segue,
                                                       std::function<void()> localRouteSelectionBlock,
                                                       SheetCompletion completion);
SheetResult configureForSleepTimerSegue(platform::ui::ViewController& presenter, platform::ui::StoryboardSegue& segue,
                                        SheetCompletion completion);
SheetResult configureFilterMenuForDataSource(platform::ui::ViewController& presenter,
                                             const std::shared_ptr<BrowseViewControllerDataSource>& dataSource,
                                             bool showFromNavigationBar, platform::ui::StoryboardSegue& segue,
                                             SheetCompletion completion);
SheetResult configureTipInProgressHudSegue(platform::ui::ViewController& presenter, platform::ui::StoryboardSegue& segue);
SheetResult configureMediaFilterSegue(platform::ui::ViewController& presenter, platform::ui::StoryboardSegue& segue);
SheetResult configureServerSelectorSegue(platform::ui::ViewController& presenter, platform::ui::StoryboardSegue& segue);

}  // namespace tonaric
