#pragma once
// The options card's page that makes a new playlist of the item's tracks (under a suggested
// name) or edits a playlist's name, comment and shared flag. Saving needs a name that is more
// than spaces and tabs; it is kept as typed.
//
// Threads: main thread only.

#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuBaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {

class AudioEntityOptionsMenuNewPlaylistViewController : public AudioEntityOptionsMenuBaseViewController,
                                                        public platform::ui::TextFieldDelegate {
public:
    TONARIC_UI_CLASS("AudioEntityOptionsMenuNewPlaylistViewController", AudioEntityOptionsMenuBaseViewController)
    static constexpr const char* kSceneIdentifier = "aeNewPlaylistVC";
    static constexpr double kHeight = 400;
    enum EditMode : std::uint64_t { EditModeCreate = 0, EditModeEdit = 1 };

    using AudioEntityOptionsMenuBaseViewController::AudioEntityOptionsMenuBaseViewController;

    void configureForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container, ContextMenuType type,
                                 const platform::graphics::ImagePtr& coverImage, std::uint64_t editMode);
    std::uint64_t editMode() const { return editMode_; }
    double fullContentHeight() override { return kHeight; }

    std::string suggestedPlaylistName() const;
    void populateFormData();
    void updateUiForCurrentEditMode();
    void updateDoneButtonForCurrentContent();
    void savePlaylistEdit();
    void cancelPlaylistEdit();
    void textfieldChangedText() { updateDoneButtonForCurrentContent(); }
    bool textFieldShouldReturn(platform::ui::TextField& field) override;

    std::shared_ptr<platform::ui::Label> playlistNameLabel() const { return nameLabel_; }
    std::shared_ptr<platform::ui::TextField> playlistNameTextField() const { return nameField_; }
    std::shared_ptr<platform::ui::Label> playlistCommentLabel() const { return commentLabel_; }
    std::shared_ptr<platform::ui::TextField> playlistCommentTextField() const { return commentField_; }
    std::shared_ptr<platform::ui::Label> playlistIsSharedLabel() const { return sharedLabel_; }
    std::shared_ptr<platform::ui::Switch> playlistIsSharedSwitch() const { return sharedSwitch_; }
    std::shared_ptr<platform::ui::Button> doneButton() const { return doneButton_; }
    std::shared_ptr<platform::ui::Button> cancelPlaylistButton() const { return cancelButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

protected:
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) override;

private:
    std::uint64_t editMode_ = EditModeCreate;
    std::shared_ptr<platform::ui::Label> nameLabel_, commentLabel_, sharedLabel_;
    std::shared_ptr<platform::ui::TextField> nameField_, commentField_;
    std::shared_ptr<platform::ui::Switch> sharedSwitch_;
    std::shared_ptr<platform::ui::Button> doneButton_, cancelButton_;
};

// The name a new playlist of the item gets: an artist's or folder's name, "<artist> Albums"
// for an album, "<artist> Songs" for a track, "Copy of <name>" for a playlist; "" otherwise.
std::string suggestedPlaylistName(const AudioEntity::Ptr& entity);
// Whether the text is more than spaces and tabs (line breaks count as text).
bool hasTextBesidesSpacesAndTabs(std::string_view text);

}  // namespace tonaric
