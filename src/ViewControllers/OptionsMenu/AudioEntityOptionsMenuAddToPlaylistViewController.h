#pragma once
// The options card's page that adds the item's tracks to one of the user's playlists: back,
// "New playlist" (which leads to the new-playlist page) and the playlists the user owns.
// It keeps the cover of the page that opened it.
//
// Threads: main thread only.

#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuBaseViewController.h"

namespace tonaric {

class AudioEntityOptionsMenuAddToPlaylistViewController : public AudioEntityOptionsMenuBaseViewController,
                                                          public platform::ui::TableViewDataSource,
                                                          public platform::ui::TableViewDelegate {
public:
    TONARIC_UI_CLASS("AudioEntityOptionsMenuAddToPlaylistViewController", AudioEntityOptionsMenuBaseViewController)
    static constexpr const char* kSceneIdentifier = "aeAddToPlaylistVC";
    static constexpr const char* kNewPlaylistSegue = "addToNewPlaylistSegue";
    static constexpr double kSectionTitleHeight = 22;
    // Back, new playlist and their section title under the header.
    static constexpr double kBaseHeight = 198;

    using AudioEntityOptionsMenuBaseViewController::AudioEntityOptionsMenuBaseViewController;

    void configureForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container, ContextMenuType type,
                                 const platform::graphics::ImagePtr& coverImage);
    const AudioEntity::List& playlists() const { return playlists_; }
    double fullContentHeight() override;
    // The row kind at a place: 43, 28, 29 per playlist, 44 past the third section.
    static ContextMenuCellType cellTypeForSection(int section);

    void viewDidLoad() override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    int numberOfSections(platform::ui::TableView&) override { return 3; }
    int numberOfRows(platform::ui::TableView& table, int section) override;
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView& table, int section) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return rowHeight(); }
    bool implementsHeightForHeader() const override { return true; }
    double heightForHeader(platform::ui::TableView& table, int section) override;
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableViewCell& cell,
                         const platform::ui::IndexPath& indexPath) override;
    void willDisplayHeaderView(platform::ui::TableView& table, platform::ui::View& view, int section) override;
    void willDisplayFooterView(platform::ui::TableView& table, platform::ui::View& view, int section) override;
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    AudioEntity::List playlists_;
};

// Rows of playlists shown on a screen of that height: as many as fit 80 % of it beside the
// header and the back and new rows.
double addToPlaylistHeight(std::size_t playlistCount, double screenHeight, double rowHeight = 44);

}  // namespace tonaric
