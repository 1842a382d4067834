#pragma once
// "Music Library Tab": thirteen switches for the rows the music library tab offers, each
// written to its tweak at once. With all of them off the tab still shows every row.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/forms/Form.h"

namespace tonaric {

class UITweaks;

class MusicLibraryItemVisibilityForm : public platform::ui::forms::Form {
public:
    explicit MusicLibraryItemVisibilityForm(std::shared_ptr<UITweaks> tweaks);

    bool showSongs = false, showAlbums = false, showArtists = false, showFolders = false, showPlaylists = false,
         showFavourites = false, showGenres = false, showPodcasts = false, showAudioBooks = false,
         showBookmarks = false, showNewestAlbums = false, showDecades = false, showRadioStations = false;

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Music Library Tab"; }

private:
    std::shared_ptr<UITweaks> tweaks_;
};

}  // namespace tonaric
