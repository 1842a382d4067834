#pragma once
// The root of the Music tab: the library's sections (Songs, Albums, Artists and up to ten
// more, as the visibility tweaks and the server's capabilities allow) under the media-filter
// pill, the title "Music" over the server's name, a server button on the left and a search
// button on the right; the app's version in the footer. A row opens its list screen; a server
// change returns the tab here. The tab bar rebuilds this stack along a path of items.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Model/objects/AudioEntity.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;
class MediaFilterHeaderView;
class TNThemeManager;

class MusicLibraryViewController : public platform::ui::ViewController,
                                   public platform::ui::TableViewDataSource,
                                   public platform::ui::TableViewDelegate {
public:
    TONARIC_UI_CLASS("MusicLibraryViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "MusicLibraryViewController";
    static constexpr const char* kCellIdentifier = "MusicMenuCell";
    static constexpr const char* kSearchSegue = "librarySearchSegue";
    static constexpr const char* kMediaFilterSegue = "mediaFilterSegue";
    static constexpr const char* kServerSelectorSegue = "serverSelectorSegue";
    static constexpr double kRowHeight = 56;

    // The rows: row title, image, segue.
    struct Item {
        const char* title;
        const char* image;
        const char* segue;
    };
    static const Item& item(std::uint64_t number);
    static constexpr std::uint64_t kItemCount = 13;

    explicit MusicLibraryViewController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager = nullptr);

    std::vector<std::uint64_t> configuredItems() const;
    const std::vector<std::uint64_t>& visibleItems() const { return visibleItems_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return table_.lock(); }
    std::shared_ptr<MediaFilterHeaderView> headerView() const { return header_.lock(); }

    void browseTo(const std::vector<AudioEntity::Ptr>& path, bool animated, bool showInfo);
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    void onMediaFilterTapped();
    void onPresentServerList();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    void updateServerButton();
    void updateBottomInset();

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TNThemeManager> themeManager_;
    std::vector<std::uint64_t> visibleItems_;
    std::weak_ptr<platform::ui::TableView> table_;
    std::weak_ptr<MediaFilterHeaderView> header_;
    platform::ObserverTokenBag observations_;
};

// The library menu's segues, scenes and row prototypes, with the filter and server sheets.
void registerMusicLibraryScenes(platform::ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state,
                                ServerStatusServicesPtr services, std::shared_ptr<TNThemeManager> themeManager = nullptr);

}  // namespace tonaric
