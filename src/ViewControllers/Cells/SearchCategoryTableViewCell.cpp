/*
 * Turns a search result into a row with an icon and a counted title. The result's type is looked
 * up in a fixed table of categories, and both the icon and the text are derived again from the
 * stored result on each update. The icon is drawn as a template, so its colour comes from the tint
 * and a theme change can recolour it without loading the picture again.
 */
#include "ViewControllers/Cells/SearchCategoryTableViewCell.h"

#include "Themes/AppImages.h"
#include "Themes/ThemedLabel.h"
#include "platform/graphics/Image.h"

namespace tonaric {

SearchCategoryTableViewCell::SearchCategoryTableViewCell(std::string reuseIdentifier)
    : ThemeAwareCell(platform::ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void SearchCategoryTableViewCell::commonInit() {
    setAccessoryType(platform::ui::TableViewCellAccessoryType::DisclosureIndicator);
    ThemeAwareCell::commonInit();
}

// Podcasts and podcast episodes have separate titles but share one icon. A type added here gets
// both its title and its icon from the one entry.
std::optional<SearchCategoryTableViewCell::Category> SearchCategoryTableViewCell::categoryForType(std::int32_t type) {
    switch (type) {
        case AudioEntityTypeArtist: return Category{"Artists", "artist-icon"};
        case AudioEntityTypeAlbum: return Category{"Albums", "album-icon-group"};
        case AudioEntityTypeTrack: return Category{"Songs", "song-icon"};
        case AudioEntityTypeFolder: return Category{"Folders", "folder"};
        case AudioEntityTypePlaylist: return Category{"Playlists", "playlist-symbol"};
        case AudioEntityTypeGenre: return Category{"Genres", "GenreTag"};
        case AudioEntityTypePodcast: return Category{"Podcasts", "podcast"};
        case AudioEntityTypePodcastEpisode: return Category{"Podcast Episodes", "podcast"};
        case AudioEntityTypeRadioStation: return Category{"Radio Stations", "radio"};
        default: return std::nullopt;
    }
}

void SearchCategoryTableViewCell::configureCellForSearchResult(std::shared_ptr<LibrarySearchResult> result) {
    // Stored first, because both updates below read searchResult_ and not a parameter.
    searchResult_ = std::move(result);
    updateCellImage();
    updateCellText();
}

// Without an active theme the colour is plain grey, whatever the count. With one, a missing result
// is coloured like a result with no hits.
platform::graphics::Color SearchCategoryTableViewCell::colorForResult() const {
    auto theme = TNTheme::activeTheme();
    if (!theme) return platform::graphics::Color::grayColor();
    return searchResult_ && searchResult_->resultCount() > 0 ? theme->titleColor() : theme->disabledTitleColor();
}

void SearchCategoryTableViewCell::updateCellImage() {
    const auto category = searchResult_ ? categoryForType(searchResult_->resultType()) : std::nullopt;
    platform::graphics::ImagePtr image;
    // Every icon in the same box, so the titles line up whatever the asset's own size.
    if (category) image = imageScaledToFitToSize(platform::graphics::Image::named(category->imageName), {28, 28});
    // Template mode makes the image view paint the shape in its tint colour; without it the colour
    // set below would not show. With no category the picture is set to null, which clears the one
    // from an earlier result.
    categoryImage()->setImage(image ? image->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate)
                                    : nullptr);
    categoryImage()->setTintColor(colorForResult());
}

void SearchCategoryTableViewCell::updateCellText() {
    const auto category = searchResult_ ? categoryForType(searchResult_->resultType()) : std::nullopt;
    if (!category) {
        // Emptied explicitly, since a reused row would otherwise keep the title of its last
        // category.
        categoryLabel()->setText("");
        return;
    }
    const auto count = searchResult_->resultCount();
    // A count below zero is passed as 0, because the cast to unsigned would turn -1 into a huge
    // number.
    themed::setSearchCategory(*categoryLabel(), category->title, count > 0 ? static_cast<std::uint64_t>(count) : 0,
                              searchResult_->resultDisplayHint());
}

void SearchCategoryTableViewCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    categoryImage()->setTintColor(colorForResult());
}

}  // namespace tonaric
