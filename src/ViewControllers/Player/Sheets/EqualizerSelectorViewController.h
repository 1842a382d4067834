#pragma once
// The equalizer card: "Equalizer", the "Use Equalizer" switch and the presets with their
// gain curves, ordered "Recently used" or "By Name" by a control in the list's header (the
// order chosen last holds for the whole process). Picking a preset selects it and switches
// the equalizer on; the switch turns it on or off and keeps the selected preset. The card
// talks only to the equalizer manager (the player follows it).
//
// Threads: main thread only.

#include <memory>
#include <vector>

#include "AudioEqualizer/Equalizer.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/ContextMenu/IViewControllerFullContentHeight.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class TNThemeManager;

class EqualizerSelectorViewController : public platform::ui::ViewController,
                                        public platform::ui::TableViewDataSource,
                                        public platform::ui::TableViewDelegate,
                                        public IViewControllerFullContentHeight,
                                        public EqualizerSelectorPage {
public:
    TONARIC_UI_CLASS("EqualizerSelectorViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "equalizerSelectorVC";
    static constexpr const char* kHeaderReuseIdentifier = "hdr-reuse-id";
    static constexpr double kRowHeight = 44;
    static constexpr double kHeaderHeight = 88;
    static constexpr double kSectionHeaderHeight = 40;

    explicit EqualizerSelectorViewController(std::shared_ptr<TNThemeManager> themeManager = nullptr);

    // The order the next card opens in (0 "Recently used", 1 "By Name"); lives as long as the process.
    static int rememberedSortingIndex();
    static void setRememberedSortingIndex(int index);

    void configureForAudioEntity(const std::shared_ptr<AudioEntity>& entity,
                                 const std::shared_ptr<EqualizerManager>& equalizerManager,
                                 const std::shared_ptr<AudioPlayerBase>& audioPlayer) override;
    void setSourceViewController(std::weak_ptr<platform::ui::ViewController> source) override { source_ = std::move(source); }

    const std::vector<Equalizer::Ptr>& equalizers() const { return equalizers_; }
    std::vector<Equalizer::Ptr> equalizersForCurrentSorting() const;
    std::shared_ptr<platform::ui::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<platform::ui::Switch> enableEqualizerSwitch() const { return switch_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_; }
    std::shared_ptr<platform::ui::SegmentedControl> sortingControl() const { return sorting_.lock(); }

    void updateEqualizerSwitch();
    void equalizerSortingSegmentedControlChangedValue(platform::ui::SegmentedControl& control);
    void equalizerEnabledSwitchChangedValue(platform::ui::Switch& control);

    double fullContentHeight() override;
    void setFullContentHeight(double) override {}
    void* adoptedInterface(std::string_view name) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;

    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    bool implementsHeightForHeader() const override { return true; }
    double heightForHeader(platform::ui::TableView&, int) override { return kSectionHeaderHeight; }
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);

    std::shared_ptr<TNThemeManager> themeManager_;
    std::weak_ptr<AudioEntity> audioEntity_;
    std::weak_ptr<AudioPlayerBase> audioPlayer_;
    std::weak_ptr<EqualizerManager> manager_;
    std::weak_ptr<platform::ui::ViewController> source_;
    std::vector<Equalizer::Ptr> equalizers_;
    std::shared_ptr<platform::ui::View> headerBar_;
    std::shared_ptr<platform::ui::Label> titleLabel_, enableLabel_;
    std::shared_ptr<platform::ui::Switch> switch_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::View> sectionHeader_;
    std::weak_ptr<platform::ui::SegmentedControl> sorting_;
};

}  // namespace tonaric
