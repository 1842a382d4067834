/*
 * Builds a car row from an action number, with live values read from the application's state at
 * that moment. createItemForAction tries the fixed table first, then the rows that show live
 * state, and turns the ActionRow it gets into a content item. A number in a preset, folder or
 * server range beyond its list gives no item, which is what ends a range list; a number neither
 * table names gives a blank row instead. Rows do not follow later changes, so showing a new state
 * means building them again.
 */
#include "CarPlaySupport/CarPlayActionItems.h"

#include <optional>
#include <string>

#include "Application/UITweaks.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayArtwork.h"
#include "CarPlaySupport/TNContentItem.h"
#include "Themes/AppImages.h"

namespace tonaric {

using namespace carplay_action;
using platform::graphics::Color;

namespace {

// What a table lookup hands back before it becomes an item. A non-empty imageName wins over image.
// An unset playable means the opposite of container, so a row that can be neither opened nor
// played must say false.
struct ActionRow {
    std::string title, subtitle;
    std::string imageName;  // a tinted asset
    ImagePtr image;         // a drawn or untinted picture
    bool container = true;
    std::optional<bool> playable;
};

const char* activeText(bool on) { return on ? "ACTIVE" : "Not Active"; }

// The None row and the presets share this 64 by 64 drawing; the line colour alone tells which of
// them is in force.
ImagePtr gainCurve(const Equalizer& preset, const Color& line) {
    return preset.imageWithSize({64, 64}, line, Color::lightGrayColor(), true);
}

// A row of the fixed part of the table; nothing for a number it does not name.
std::optional<ActionRow> fixedRow(std::uint64_t action) {
    // Both helpers leave playable unset: a leaf is no container and so becomes playable, while an
    // entry opens a list and does not.
    auto leaf = [](std::string title, std::string image) { return ActionRow{std::move(title), "", std::move(image), nullptr, false, {}}; };
    auto entry = [](std::string title, std::string image) { return ActionRow{std::move(title), "", std::move(image), nullptr, true, {}}; };
    switch (action) {
        case 3: return leaf("Artist Radio", "radio");
        case 4: return leaf("Top Songs from Artist", "top-songs");
        case 5: return leaf("Decade Radio", "decades-small");
        case 6: return leaf("Play Album", "album-icon-group");
        case 7: return leaf("Play Artist", "artist-icon");
        case 8: return leaf("Random songs from Artist", "shuffle");
        case 9: return leaf("Genre Radio", "genre-small");
        case 10: return leaf("Starred Songs from Artist", "star-small");
        case 11: return leaf("Starred Songs from Album", "star-small");
        case kPlaySomething: return entry("Play something for me...", "shuffle");
        case kMoreLikeThis: return entry("Play more like this", "similar");
        case kBookmarks: return entry("Bookmarks", "bookmark");
        case kPlaylists: return entry("Playlists", "playlist-symbol");
        case kControls: return entry("Tonaric Controls", "tonaric-logo-2016-12");
        case kAlbumLists: return entry("Album Lists", "album-icon-group");
        case kAlbums: return entry("Albums", "album-icon-group");
        case kRecentlyAdded: return entry("Recently added albums", "album-small");
        case kStarredAlbums: return entry("Starred Albums", "star-small");
        case kRandomAlbums: return entry("Random Albums", "shuffle");
        case kFrequentlyPlayed: return entry("Frequently played albums", "frequent-small");
        case kRecentlyPlayed: return entry("Recently played albums", "recent-small");
        // This row and the next are notices rather than choices. Being no containers, they would
        // become playable without the explicit false.
        case kNotAvailableOffline: return ActionRow{"Not Available Offline", "", "not-available", nullptr, false, false};
        case kFetchingData: return ActionRow{"Fetching data...", "", "please-wait", nullptr, false, false};
        case kGenreRadio: return entry("Genre Radio", "GenreTag");
        case kDecadeRadio: return entry("Decade Radio", "decades");
        default: return std::nullopt;
    }
}

// The rows that show live state; nothing for a range entry beyond its list. `known` is set
// when the number belongs to this part of the table.
std::optional<ActionRow> stateRow(std::uint64_t action, bool& known) {
    // Assumed until every branch has been passed, so an early return of nothing from a range means
    // the end of its list and not an unknown number.
    known = true;
    auto state = carPlayApplicationState();
    if (action == kOfflineMode)
        return ActionRow{"Offline Mode", activeText(state->effectiveOfflineMode()), "offline-connection", nullptr, true, {}};
    if (action == kCrossfade) return ActionRow{"Crossfade", activeText(carPlayCrossfadeOn()), "crossfadeIcon", nullptr, true, {}};
    if (action == kReplayGain)
        return ActionRow{"Replay Gain", activeText(state->tweaks()->replayGainEnabled()), "replay-gain", nullptr, true, {}};
    if (action == kEqualizer) {
        auto manager = carPlayEqualizerManager();
        // A selected preset is named only while the equalizer is on; a missing manager reads as
        // off.
        auto selected = manager && manager->equalizerEnabled() ? manager->selectedEqualizer() : nullptr;
        return ActionRow{"Equalizer", selected ? selected->name() : "None", "equalizerIcon", nullptr, true, {}};
    }
    if (action == kEqualizerNone) {
        auto manager = carPlayEqualizerManager();
        // The None row takes the tint colour when no preset is active, the reverse of the preset
        // rows below.
        const bool someActive = manager && manager->activeEqualizer();
        auto flat = Equalizer::newFlatEq();
        return ActionRow{"None", "", "", gainCurve(*flat, someActive ? Color::lightGrayColor() : carPlayTintColor()), true, {}};
    }
    if (action >= kFirstPreset && action <= kLastPreset) {
        auto presets = carPlayPresets();
        // Position in the preset list, counted from zero. With three presets, kFirstPreset + 2
        // shows the last one and kFirstPreset + 3 gives nothing.
        const std::size_t n = action - kFirstPreset;
        if (n >= presets.size()) return std::nullopt;
        auto manager = carPlayEqualizerManager();
        // The preset in force is the coloured one.
        const bool active = manager && manager->activeEqualizer() == presets[n];
        return ActionRow{presets[n]->name(), "", "", gainCurve(*presets[n], active ? carPlayTintColor() : Color::lightGrayColor()),
                         true, {}};
    }
    if (action == kMediaFilter) {
        auto filter = carPlayMediaFilter();
        auto focus = filter ? filter->focusMediaFolder() : nullptr;
        return ActionRow{"Media Filter", focus ? focus->nameValue() : "All Media", "media-filter-small", nullptr, true, {}};
    }
    if (action == kAllMedia) {
        auto filter = carPlayMediaFilter();
        // A missing filter service counts as no focused folder, so this row is checked in both
        // cases.
        const bool none = !filter || !filter->focusMediaFolder();
        return ActionRow{"All Media", "", none ? "checked" : "unchecked", nullptr, true, {}};
    }
    if (action >= kFirstMediaFolder && action <= kLastMediaFolder) {
        auto folders = carPlayMediaFolders();
        const std::size_t n = action - kFirstMediaFolder;
        if (n >= folders.size()) return std::nullopt;
        auto filter = carPlayMediaFilter();
        // With no folder in focus none of the folder rows is checked, which leaves the mark to All
        // Media.
        const bool focused = filter && filter->focusMediaFolder() == folders[n];
        return ActionRow{folders[n]->nameValue(), "", focused ? "checked" : "unchecked", nullptr, true, {}};
    }
    if (action == kSelectServer) {
        auto server = state->selectedMediaProvider();
        ImagePtr icon = tn_serverVariantImageForMediaProvider(server.get());
        // The generic icon is a template, which the car draws in the tint colour like the phone;
        // so is it for a server that calls itself Subsonic, whose own icon is that black shape,
        // lost on the car's dark screen at night.
        const auto generic = tn_serverVariantImage("");
        if (icon && generic &&
            (icon->renderingMode() == platform::graphics::ImageRenderingMode::AlwaysTemplate || icon->name() == generic->name()))
            icon = tintedImageWithColor(generic, carPlayTintColor());
        return ActionRow{"Select Server", server ? server->name() : "", "", icon, true, {}};
    }
    if (action >= kFirstServer && action <= kLastServer) {
        auto list = carPlayServerList();
        const std::size_t n = action - kFirstServer;
        // Covers a missing list as well as a number past its end; either way the server range
        // stops here.
        if (!list || n >= list->count()) return std::nullopt;
        return ActionRow{list->displayNameForMediaProviderIndex(n), "", list->isActivateMediaProvider(n) ? "checked" : "unchecked",
                         nullptr, true, {}};
    }
    known = false;
    return std::nullopt;
}

}  // namespace

TNContentItem::Ptr TNContentItem::createItemForAction(std::uint64_t action) {
    // Depends on the number alone, so a row keeps its identifier when it is built again: action 3
    // gives "Action_3" each time.
    const std::string identifier = "Action_" + std::to_string(action);
    bool known = false;
    std::optional<ActionRow> row = fixedRow(action);
    if (!row) {
        row = stateRow(action, known);
        // Must come before the blank row below. With five presets, the sixth number would
        // otherwise make a blank row, and so would the others up to kLastPreset.
        if (!row && known) return nullptr;
    }
    if (!row) {
        // Numbers outside the table: an empty, playable row that leads nowhere.
        auto item = newContentItemWithTitle("", "", action, identifier);
        item->setContainer(false);
        item->setPlayable(true);
        return item;
    }
    auto item = newContentItemWithTitle(row->title, row->subtitle, action, identifier);
    item->setContainer(row->container);
    item->setPlayable(row->playable.value_or(!row->container));
    // A named asset is tinted here; a picture already in the row is used as it stands.
    ImagePtr image = row->imageName.empty() ? row->image : carPlayTintedImage(row->imageName);
    item->setImageName(row->imageName);
    // Image and artwork are set together from one picture, or both left alone when there is none.
    if (image) {
        item->setImage(image);
        item->setArtworkFromImage(image);
    }
    return item;
}

}  // namespace tonaric
