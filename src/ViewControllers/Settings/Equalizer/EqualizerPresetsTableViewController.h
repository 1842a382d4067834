/*
 * Declares the preset list and its row cell, split so that ownership runs one way: the controller
 * holds the presets strongly, the cells weakly. The controller is its own table's data source and
 * delegate, and answers row counts and heights directly from the vector and a constant. Rows count
 * on that vector to keep their presets alive while they are shown.
 */
#pragma once
// The equalizer presets by name, each row with the picture of its gain curve (in the tint
// while the preset is in force, emphasised for the selected one); a tap opens the editor for
// that preset. The rows follow their presets' changes ("isActive", "version").
//
// Threads: main thread only.

#include <memory>
#include <vector>

#include "AudioEqualizer/Equalizer.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;

// One row of the list. Create it through a shared pointer, since setEqualizer takes a weak pointer
// to the cell for its observers.
class EqualizerPresetTableViewCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("EqualizerPresetTableViewCell", ThemeAwareCell)
    static constexpr const char* kReuseIdentifier = "equalizerPresetCell";
    explicit EqualizerPresetTableViewCell(std::string reuseIdentifier = kReuseIdentifier);

    // Null before a preset is set and after the preset has been destroyed, so callers have to
    // check it.
    Equalizer::Ptr equalizer() const { return equalizer_.lock(); }
    void setEqualizer(const Equalizer::Ptr& equalizer);
    std::shared_ptr<platform::ui::Label> equalizerNameLabel() const { return nameLabel_; }
    std::shared_ptr<platform::ui::ImageView> equalizerPreviewImageView() const { return previewView_; }
    // Redraws name and curve from the preset's present state; safe to repeat, and it returns early
    // when there is no preset.
    void update();

    void updateForTheme(const TNThemePtr& theme) override;
    void layoutSubviews() override;

private:
    void installRowViews();
    std::weak_ptr<Equalizer> equalizer_;
    std::shared_ptr<platform::ui::Label> nameLabel_;
    std::shared_ptr<platform::ui::ImageView> previewView_;
    // Both belong to the preset now shown and are replaced together in setEqualizer.
    platform::ObserverToken activeToken_, versionToken_;
};

class EqualizerPresetsTableViewController : public platform::ui::ViewController,
                                            public platform::ui::TableViewDataSource,
                                            public platform::ui::TableViewDelegate {
public:
    TONARIC_UI_CLASS("EqualizerPresetsTableViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "EqualizerPresetsTableViewController";
    static constexpr const char* kEditSegue = "editEqualizerSegue";
    // Leaves 10 above and below the curve picture of height 36 when the content view fills the
    // row.
    static constexpr double kRowHeight = 56;

    explicit EqualizerPresetsTableViewController(std::weak_ptr<ApplicationState> state);

    const std::vector<Equalizer::Ptr>& equalizers() const { return equalizers_; }
    std::shared_ptr<platform::ui::TableView> tableView() const { return tableView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    int numberOfSections(platform::ui::TableView&) override { return 1; }
    int numberOfRows(platform::ui::TableView&, int) override { return static_cast<int>(equalizers_.size()); }
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
    bool implementsHeightForRow() const override { return true; }
    double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

private:
    std::weak_ptr<ApplicationState> state_;
    // Filled once in viewDidLoad and not changed afterwards, so row numbers stay valid as indexes
    // into it.
    std::vector<Equalizer::Ptr> equalizers_;
    // Also the controller's view; null until loadView has run.
    std::shared_ptr<platform::ui::TableView> tableView_;
};

}  // namespace tonaric
