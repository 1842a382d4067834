/*
 * One table, kRows, drives the whole form: each entry ties a property key and a title to a bool
 * member and to the getter and setter of one tweak. The constructor reads every tweak into its
 * member, the class description registers the members, and fields() makes one switch per entry in
 * table order. A new switch therefore needs a member in the class, the tweak's accessors and a
 * line in the table.
 */
#include "ViewControllers/Settings/MusicLibraryItemVisibilityForm.h"

#include "Application/UITweaks.h"

namespace tonaric {

namespace forms = platform::ui::forms;

namespace {

using Member = bool MusicLibraryItemVisibilityForm::*;
struct LibraryRow {
    const char* key;
    const char* title;
    Member member;
    bool (UITweaks::*get)() const;
    void (UITweaks::*set)(bool);
};

// Key, member and getter come from one token, so they cannot drift apart: showSongs gives
// "showSongs", the member showSongs and UITweaks::showSongs. The capitalised name is a separate
// argument because the preprocessor cannot change case.
#define TONARIC_LIBRARY_ROW(name, Name, title) \
    LibraryRow { #name, title, &MusicLibraryItemVisibilityForm::name, &UITweaks::name, &UITweaks::set##Name }

const LibraryRow kRows[] = {
    TONARIC_LIBRARY_ROW(showSongs, ShowSongs, "Songs"),
    TONARIC_LIBRARY_ROW(showAlbums, ShowAlbums, "Albums"),
    TONARIC_LIBRARY_ROW(showArtists, ShowArtists, "Artists"),
    TONARIC_LIBRARY_ROW(showFolders, ShowFolders, "Folders"),
    TONARIC_LIBRARY_ROW(showPlaylists, ShowPlaylists, "Playlists"),
    TONARIC_LIBRARY_ROW(showFavourites, ShowFavourites, "Favourites"),
    TONARIC_LIBRARY_ROW(showGenres, ShowGenres, "Genres"),
    TONARIC_LIBRARY_ROW(showPodcasts, ShowPodcasts, "Podcasts"),
    TONARIC_LIBRARY_ROW(showAudioBooks, ShowAudioBooks, "Audio Books"),
    TONARIC_LIBRARY_ROW(showBookmarks, ShowBookmarks, "Bookmarks"),
    TONARIC_LIBRARY_ROW(showNewestAlbums, ShowNewestAlbums, "Newest Albums"),
    TONARIC_LIBRARY_ROW(showDecades, ShowDecades, "Decades"),
    TONARIC_LIBRARY_ROW(showRadioStations, ShowRadioStations, "Radio Stations"),
};
#undef TONARIC_LIBRARY_ROW

}  // namespace

MusicLibraryItemVisibilityForm::MusicLibraryItemVisibilityForm(std::shared_ptr<UITweaks> tweaks)
    : tweaks_(tweaks ? std::move(tweaks) : UITweaks::sharedTweaks()) {
    // Reads through tweaks_, since the parameter may have been moved from by now.
    for (const auto& row : kRows) this->*row.member = ((*tweaks_).*row.get)();
}

const forms::FormClass& MusicLibraryItemVisibilityForm::describedClass() {
    static const forms::FormClass cls = [] {
        forms::FormClass c("MusicLibraryItemVisibilityForm");
        for (const auto& row : kRows) c.property(row.key, row.member);
        return c;
    }();
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> MusicLibraryItemVisibilityForm::fields() {
    std::weak_ptr<MusicLibraryItemVisibilityForm> weak =
        std::static_pointer_cast<MusicLibraryItemVisibilityForm>(shared_from_this());
    std::vector<forms::FieldDescription> rows;
    for (const auto& row : kRows)
        rows.push_back(forms::Field(row.key).title(row.title).type(forms::FieldType::kBoolean).action([weak, &row](forms::FormBaseCell&) {
            // Holding row by reference is fine because kRows lives as long as the program. The
            // member is read when the action runs, not when the row is made, and nothing happens
            // once the form is gone.
            if (auto self = weak.lock()) ((*self->tweaks_).*row.set)(self.get()->*row.member);
        }));
    return rows;
}

}  // namespace tonaric
