/*
 * Makes the page the data source and delegate of the table that its base class builds. Row count,
 * row height and card height are fixed here in terms of one another, so a change to one must be
 * carried to the others.
 */
#pragma once
// The options card's page for a partly cached item: fetch the rest, cancel the pending
// downloads, remove the cached tracks (the last two ask first), each row saying its count.
//
// Threads: main thread only.

#include "Cache/status/CacheStatus.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuBaseViewController.h"

namespace tonaric {

class AudioEntityOptionsMenuCachingStatusViewController : public AudioEntityOptionsMenuBaseViewController,
                                                          public platform::ui::TableViewDataSource,
                                                          public platform::ui::TableViewDelegate {
public:
    TONARIC_UI_CLASS("AudioEntityOptionsMenuCachingStatusViewController", AudioEntityOptionsMenuBaseViewController)
    static constexpr const char* kSceneIdentifier = "aeCachingStatusVC";
    // The header and four rows at the default text size: 88 + 4 * 44 = 264.
    static constexpr double kHeight = 264;

    using AudioEntityOptionsMenuBaseViewController::AudioEntityOptionsMenuBaseViewController;

    // Hides the base overload with three parameters for callers that hold this type; calls through
    // the base class still reach that one.
    void configureForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container, ContextMenuType type,
                                 const std::shared_ptr<CacheStatus>& cacheStatus, const platform::graphics::ImagePtr& coverImage);
    std::shared_ptr<CacheStatus> cacheStatus() const { return cacheStatus_.lock(); }
    // Adds the growth of the four rows at larger text: a row height of 50 gives 264 + 4 * 6 = 288.
    // A height set through setFullContentHeight is not used here.
    double fullContentHeight() override { return kHeight + 4 * (rowHeight() - kRowHeight); }
    // 43, 17, 19, 18; 44 past them.
    static ContextMenuCellType cellTypeForRow(int row);

    void viewDidLoad() override;
    // Must match the rows that cellTypeForRow maps and the factor in fullContentHeight.
    int numberOfRows(platform::ui::TableView&, int) override { return 4; }
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return rowHeight(); }
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableViewCell& cell,
                         const platform::ui::IndexPath& indexPath) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    // Not owned: whoever configures the page must keep the status alive, or the rows are drawn
    // without it.
    std::weak_ptr<CacheStatus> cacheStatus_;
};

}  // namespace tonaric
