/*
 * Stands in for the real sheet pages, so that the sheet tests can check sizes and set-up calls
 * without any real content. Sheet code asks the page for an interface by name through
 * adoptedInterface(), then configures it through the pointer it gets. Most set-up calls leave a
 * line of text in calls, while the source controller and the route block are kept in fields of
 * their own. The height follows from rows alone, and a test may change rows at any time.
 */
#pragma once
// A sheet page for the sheet tests: a list of 44-point rows under an 88-point header that
// reports its height from its row count, adopts every page interface the sheet operations
// recognise and records what they configure on it.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "platform/ui/ViewController.h"

namespace tonaric::test {

class RecordingSheetPage : public platform::ui::ViewController,
                           public IViewControllerFullContentHeight,
                           public AudioEntityOptionsMenuPage,
                           public EqualizerSelectorPage,
                           public AudioRouteSelectorPage,
                           public BrowseContentFilterPage,
                           public SleepTimerPage,
                           public TipInProgressPage,
                           public MediaFilterPage,
                           public ServerSelectorPage {
public:
    TONARIC_UI_CLASS("RecordingSheetPage", ViewController)
    explicit RecordingSheetPage(int rows, std::vector<std::string> interfaces = {}) : rows(rows), interfaces_(std::move(interfaces)) {}

    // Public and mutable, so a test can grow or shrink the page after it has been shown.
    int rows;
    // One text per recorded call, in call order, so tests compare both the content and the order.
    std::vector<std::string> calls;
    // Kept but not run by the page. A test only looks at whether it was set.
    std::function<void()> localRouteBlock;
    // Held weakly, so the page does not keep the controller that opened it alive.
    std::weak_ptr<platform::ui::ViewController> source;

    // Computed afresh on each call: 2 rows give 176 points, 3 give 220, 10 give 528 and 12 give
    // 616.
    double fullContentHeight() override { return rows * 44.0 + 88; }
    // Ignored on purpose of the fixed rule above: a height set from outside cannot make the page
    // disagree with its row count.
    void setFullContentHeight(double) override {}

    // Notes only whether each object was given, plus the type as a number. Null arguments and type
    // 0 give "menu none none type 0".
    void configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity, const std::shared_ptr<AudioEntity>& container,
                                 ContextMenuType type) override {
        calls.push_back("menu " + std::string(entity ? "entity" : "none") + " " + std::string(container ? "container" : "none") +
                        " type " + std::to_string(type));
    }
    void configureForRadioStation(const platform::Value& station, ContextMenuType type) override {
        calls.push_back("station " + station.string() + " type " + std::to_string(type));
    }
    void configureForAudioEntity(const std::shared_ptr<AudioEntity>&, const std::shared_ptr<EqualizerManager>&,
                                 const std::shared_ptr<AudioPlayerBase>&) override {
        calls.push_back("equalizer");
    }
    void setSourceViewController(std::weak_ptr<platform::ui::ViewController> s) override { source = std::move(s); }
    // Leaves no entry in calls, so a test for the route page expects an empty list and checks the
    // block instead.
    void setLocalAudioRouteSelectorBlock(std::function<void()> block) override { localRouteBlock = std::move(block); }
    void configureForDataSource(const std::shared_ptr<BrowseViewControllerDataSource>&) override { calls.push_back("filter"); }
    // Tests expect this text after "filter", which pins the order of the two set-up calls.
    void setShowFromNavigationBar(bool fromBar) override { calls.push_back(fromBar ? "from bar" : "centred"); }
    double fullContentWidth() override { return 200; }

    void* adoptedInterface(std::string_view name) override {
        // An empty list adopts everything below. With only "SleepTimerPage" in it, a request for
        // the height interface goes to the base class, as it would for a page that lacks it.
        if (!interfaces_.empty() && std::find(interfaces_.begin(), interfaces_.end(), name) == interfaces_.end())
            return ViewController::adoptedInterface(name);
// The cast matters: with several base classes each interface sits at its own address in the
// object. Returning plain this as void* would give the caller a pointer to the wrong part.
#define TONARIC_TEST_ADOPT(I) \
    if (name == I::kInterfaceName) return static_cast<I*>(this);
        TONARIC_TEST_ADOPT(IViewControllerFullContentHeight)
        TONARIC_TEST_ADOPT(AudioEntityOptionsMenuPage)
        TONARIC_TEST_ADOPT(EqualizerSelectorPage)
        TONARIC_TEST_ADOPT(AudioRouteSelectorPage)
        TONARIC_TEST_ADOPT(BrowseContentFilterPage)
        TONARIC_TEST_ADOPT(SleepTimerPage)
        TONARIC_TEST_ADOPT(TipInProgressPage)
        TONARIC_TEST_ADOPT(MediaFilterPage)
        TONARIC_TEST_ADOPT(ServerSelectorPage)
#undef TONARIC_TEST_ADOPT
        return ViewController::adoptedInterface(name);
    }

private:
    // When not empty, the only interfaces the page adopts.
    std::vector<std::string> interfaces_;
};

}  // namespace tonaric::test
