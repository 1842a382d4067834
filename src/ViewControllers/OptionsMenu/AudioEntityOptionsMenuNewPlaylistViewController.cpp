/*
 * Shows a form for a playlist's name, comment and sharing in place of the table, either to edit
 * the presented playlist or to create one from the presented item. The edit mode given at
 * configuration decides what the fields start with, which of them are enabled and which path
 * saving takes. viewDidLoad fills the form, then enables the controls, then judges the Save button
 * by the name. Saving checks the name by the same test, hands the values to the shared playlist
 * actions of the base class and ends with a toast.
 */
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuNewPlaylistViewController.h"

#include "Application/ApplicationState.h"
#include "Model/objects/LibraryFactories.h"
#include "Themes/TNTheme.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

// The byte length of a space or tab at `i` (the Unicode space separators too), 0 for anything
// else; line breaks are text here.
std::size_t spaceOrTabAt(std::string_view s, std::size_t i) {
    // Reads without a bounds check, so `i` must lie inside the text.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t') return 1;
    // substr shortens its result at the end of the text, so a sequence cut off there compares
    // unequal and counts as text.
    auto starts = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
    if (starts("\xC2\xA0")) return 2;                                  // no-break space
    if (starts("\xE1\x9A\x80")) return 3;                              // ogham space mark
    if (starts("\xE2\x80") && i + 2 < s.size()) {
        const auto last = static_cast<unsigned char>(s[i + 2]);
        // The third byte decides: 0x80 to 0x8A are U+2000 to U+200A and 0xAF is U+202F. U+200B
        // ends in 0x8B and so counts as text.
        if ((last >= 0x80 && last <= 0x8A) || last == 0xAF) return 3;  // U+2000..U+200A, U+202F
    }
    if (starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) return 3;    // U+205F, U+3000
    return 0;
}

// An empty result covers a missing entity, a missing artist and an artist without a name, so
// callers test for empty alone.
std::string parentArtistName(const AudioEntity::Ptr& entity) {
    auto artist = entity ? entity->parentArtist() : nullptr;
    return artist ? artist->nameValue() : std::string();
}

}  // namespace

bool hasTextBesidesSpacesAndTabs(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Advances by whole separators, so a check does not start in the middle of one. A space
        // followed by a no-break space moves 1, then 2, reaches the end and gives false; an empty
        // text gives false as well, and a lone line break gives true.
        const auto n = spaceOrTabAt(text, i);
        if (n == 0) return true;
        i += n;
    }
    return false;
}

std::string suggestedPlaylistName(const AudioEntity::Ptr& presented) {
    auto entity = presented;
    // A symlink stands for its items: any one of them names the playlist.
    if (entity && entity->type() == AudioEntityTypeSymlink) {
        auto children = entity->children();
        // An empty symlink leaves no entity, and the suggestion is then an empty string. The first
        // child is not followed further if it is a symlink itself.
        entity = children.empty() ? nullptr : children.front();
    }
    if (!entity) return "";
    switch (entity->type()) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeFolder: return entity->nameValue();
        case AudioEntityTypeAlbum: {
            const auto artist = parentArtistName(entity);
            // An artist named "Blue Owls" gives "Blue Owls Albums". Without an artist name the
            // suggestion stays empty rather than becoming a bare " Albums", and Save is then
            // disabled until the user types a name.
            return artist.empty() ? "" : artist + " Albums";
        }
        case AudioEntityTypeTrack: {
            const auto artist = parentArtistName(entity);
            return artist.empty() ? "" : artist + " Songs";
        }
        case AudioEntityTypePlaylist: return "Copy of " + entity->nameValue();
        default: return "";
    }
}

void AudioEntityOptionsMenuNewPlaylistViewController::configureForAudioEntity(const AudioEntity::Ptr& entity,
                                                                             const AudioEntity::Ptr& container,
                                                                             ContextMenuType type,
                                                                             const platform::graphics::ImagePtr& coverImage,
                                                                             std::uint64_t editMode) {
    setCardCover(coverImage);
    AudioEntityOptionsMenuBaseViewController::configureForAudioEntity(entity, container, type);
    // Must be set before the view loads, because viewDidLoad reads it once to fill and enable the
    // form.
    editMode_ = editMode;
}

std::string AudioEntityOptionsMenuNewPlaylistViewController::suggestedPlaylistName() const {
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function.
    return tonaric::suggestedPlaylistName(presentedEntity());
}

void AudioEntityOptionsMenuNewPlaylistViewController::loadView() {
    // The base goes first: it creates the root view and the table used below.
    AudioEntityOptionsMenuBaseViewController::loadView();
    auto root = view();
    // The page shows a form, not rows.
    tableView()->setHidden(true);
    // Both helpers add their view to the root but give it no frame; viewDidLayoutSubviews places
    // them.
    auto label = [&](const std::string& text) {
        auto l = std::make_shared<ui::Label>();
        l->setText(text);
        l->setFont(platform::graphics::Font::systemFont(13));
        root->addSubview(l);
        return l;
    };
    auto field = [&](const std::string& placeholder, const std::string& id) {
        auto f = std::make_shared<ui::TextField>();
        f->setPlaceholder(placeholder);
        f->setAccessibilityIdentifier(id);
        f->setAutocapitalizationType(ui::TextAutocapitalization::Words);
        root->addSubview(f);
        return f;
    };
    nameLabel_ = label("Name");
    nameField_ = field("Playlist name", "playlistName");
    nameField_->setReturnKeyType(ui::ReturnKeyType::Next);
    commentLabel_ = label("Comment");
    commentField_ = field("Comment", "playlistComment");
    // Replaces the capitalisation by words that the helper gave the field.
    commentField_->setAutocapitalizationType(ui::TextAutocapitalization::Sentences);
    commentField_->setReturnKeyType(ui::ReturnKeyType::Done);
    sharedLabel_ = label("Public");
    sharedLabel_->setFont(platform::graphics::Font::systemFont(17));
    sharedSwitch_ = std::make_shared<ui::Switch>();
    sharedSwitch_->setAccessibilityIdentifier("playlistIsShared");
    root->addSubview(sharedSwitch_);
    cancelButton_ = ui::Button::make(ui::ButtonType::Custom);
    cancelButton_->setAccessibilityIdentifier("cancelPlaylistButton");
    cancelButton_->setAccessibilityLabel("Back");
    // The handlers capture a plain pointer: an owning one would form a cycle from page to button
    // to handler and back to the page.
    cancelButton_->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { cancelPlaylistEdit(); });
    root->addSubview(cancelButton_);
    doneButton_ = ui::Button::make(ui::ButtonType::System);
    doneButton_->setAccessibilityIdentifier("doneButton");
    doneButton_->setTitle("Save");
    doneButton_->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { savePlaylistEdit(); });
    root->addSubview(doneButton_);
}

void AudioEntityOptionsMenuNewPlaylistViewController::viewDidLayoutSubviews() {
    AudioEntityOptionsMenuBaseViewController::viewDidLayoutSubviews();
    const double width = view()->bounds().width();
    const double margin = 16, inner = width - 2 * margin;
    // y runs down the form: the name label is at 88 + 12 = 100, its field at 120, the comment
    // label at 164, its field at 184 and the sharing row at 232.
    double y = kHeaderHeight + 12;
    nameLabel_->setFrame({margin, y, inner, 18});
    nameField_->setFrame({margin, y += 20, inner, 34});
    commentLabel_->setFrame({margin, y += 44, inner, 18});
    commentField_->setFrame({margin, y += 20, inner, 34});
    y += 48;
    sharedSwitch_->setFrame({width - margin - 51, y, 51, 31});
    // Ends 8 points before the switch: on a width of 288 the label spans 16 to 213 and the switch
    // starts at 221.
    sharedLabel_->setFrame({margin, y, inner - 59, 31});
    // The buttons are placed from the bottom edge and the form from the top. The sharing row ends
    // at 263, so the view must be at least 263 + 56 = 319 high to keep them apart.
    const double buttons = view()->bounds().height() - 12 - 44;
    cancelButton_->setFrame({margin - 8, buttons, 44, 44});
    doneButton_->setFrame({width - margin - 100, buttons, 100, 44});
}

void AudioEntityOptionsMenuNewPlaylistViewController::viewDidLoad() {
    AudioEntityOptionsMenuBaseViewController::viewDidLoad();
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuNewPlaylistViewController>(sharedController());
    for (const auto& f : {nameField_, commentField_}) {
        f->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
        f->addAction(ui::kControlEventEditingChanged, [this](ui::Control&, unsigned) { textfieldChangedText(); });
    }
    populateFormData();
    updateUiForCurrentEditMode();
    // Comes last because it reads the name just filled in; the button's first state then does not
    // depend on setText reporting a change.
    updateDoneButtonForCurrentContent();
}

void AudioEntityOptionsMenuNewPlaylistViewController::populateFormData() {
    auto entity = presentedEntity();
    // A mode that is neither edit nor create leaves the controls as loadView made them.
    if (editMode_ == EditModeEdit) {
        nameField_->setText(entity ? entity->nameValue() : "");
        commentField_->setText(entity ? entity->commentValue() : "");
        sharedSwitch_->setOn(entity && entity->isPublicPlaylist());
    } else if (editMode_ == EditModeCreate) {
        nameField_->setText(suggestedPlaylistName());
        // The field is disabled in this mode, but its text still goes to createPlaylistNamed on
        // saving, so the source's comment is passed on.
        commentField_->setText(entity ? entity->commentValue() : "");
        sharedSwitch_->setOn(false);
    }
}

void AudioEntityOptionsMenuNewPlaylistViewController::updateUiForCurrentEditMode() {
    // A new playlist is made locally first: its comment and sharing are set once it exists.
    const bool editing = editMode_ == EditModeEdit;
    // Modes other than edit disable these controls, and textFieldShouldReturn relies on that to
    // decide where the focus goes.
    commentLabel_->setEnabled(editing);
    commentField_->setEnabled(editing);
    sharedLabel_->setEnabled(editing);
    sharedSwitch_->setEnabled(editing);
}

void AudioEntityOptionsMenuNewPlaylistViewController::updateDoneButtonForCurrentContent() {
    doneButton_->setEnabled(hasTextBesidesSpacesAndTabs(nameField_->text()));
}

// Return moves from the name to the comment when that is enabled, and otherwise puts the keyboard
// away. Saving is left to the button.
bool AudioEntityOptionsMenuNewPlaylistViewController::textFieldShouldReturn(ui::TextField& field) {
    if (&field == nameField_.get()) {
        if (commentField_->isEnabled())
            commentField_->becomeFirstResponder();
        else
            nameField_->resignFirstResponder();
    } else if (&field == commentField_.get()) {
        commentField_->resignFirstResponder();
    }
    return true;
}

void AudioEntityOptionsMenuNewPlaylistViewController::savePlaylistEdit() {
    // The button is disabled then, but a return key or an automation tap must not save either.
    if (!hasTextBesidesSpacesAndTabs(nameField_->text())) return;
    auto entity = presentedEntity();
    if (editMode_ == EditModeEdit) {
        handleUpdatePlaylist(entity, nameField_->text(), commentField_->text(), sharedSwitch_->isOn());
        showAckWithMessage("Saved");
        // Without this return an edit would run on into the creation below and make a second
        // playlist.
        return;
    }
    auto state = applicationState();
    auto parent = state ? state->mediaPlaylistContainer() : nullptr;
    // The new playlist goes into the context of the presented entity, or into the playlist
    // container's when the page has no entity.
    auto context = entity ? entity->context() : (parent ? parent->context() : nullptr);
    // Both are needed below: the context is dereferenced and the parent receives the playlist. A
    // state that has gone away also ends here, through the null parent.
    if (!context || !parent) {
        showErrorWithMessage("Failed to create playlist");
        return;
    }
    auto playlist = createPlaylistNamed(*context, nameField_->text(), commentField_->text(), sharedSwitch_->isOn(), parent);
    if (!playlist) {
        showErrorWithMessage("Failed to create playlist");
        return;
    }
    // The new playlist takes the same path as one picked from the existing ones. It must have been
    // created by now, so a failed creation returns above.
    handleAddToExistingPlaylist(playlist);
    showAckWithMessage("Created new playlist");
}

void AudioEntityOptionsMenuNewPlaylistViewController::cancelPlaylistEdit() {
    // Goes back one page without reading the fields, so what was typed is dropped.
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void AudioEntityOptionsMenuNewPlaylistViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    AudioEntityOptionsMenuBaseViewController::applyTheme(theme, changeType);
    // The base's own check for a null theme returns just from the base, so it is repeated before
    // the theme is used here.
    if (!theme) return;
    theme->applyThemeToViewControllerView(*this);
    // The form sits on the card's own colour, under the header's.
    view()->setBackgroundColor(theme->contextMenuHeaderBackgroundColor());
    theme->applyThemeToButton(*cancelButton_);
    // The colour is part of the image, so the image is made again on each theme change.
    cancelButton_->setImage(TNTheme::imageNamed("navigate-back-action", theme->titleColor()), ui::kControlStateNormal);
    for (const auto& label : {nameLabel_, commentLabel_, sharedLabel_}) theme->applyThemeToLabel(*label);
    // The general button theme goes first, so that the title colours set below are the ones that
    // stay.
    theme->applyThemeToButton(*doneButton_);
    // Save reads as an action, and greyed while the name is blank.
    doneButton_->setTitleColor(theme->tintColor(), ui::kControlStateNormal);
    doneButton_->setTitleColor(theme->disabledTitleColor(), ui::kControlStateDisabled);
    for (const auto& f : {nameField_, commentField_}) {
        f->setTextColor(theme->titleColor());
        f->setBackgroundColor(theme->cellBackgroundColor());
        f->layer().cornerRadius = 8;
        f->layer().borderWidth = 1;
        f->layer().borderColor = theme->tableViewSeparatorColor();
        // The keyboard follows the theme's darkness, not a system setting.
        f->setKeyboardAppearance(theme->isDarkTheme() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Light);
    }
}

}  // namespace tonaric
