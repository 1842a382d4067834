#pragma once
// What the list screen reads from an options menu when it closes: the row the user picked,
// told by the menu's first page (the options page adopts this interface through the kit's
// explicit interface query), and the actions the list screen itself reacts to.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <optional>

namespace tonaric {

class OptionsMenuSelectedAction {
public:
    static constexpr const char* kInterfaceName = "OptionsMenuSelectedAction";
    virtual ~OptionsMenuSelectedAction() = default;
    // The picked row's action; none when the menu closed without one.
    virtual std::optional<std::uint64_t> selectedAction() const = 0;
    // The item the menu was about.
    virtual std::shared_ptr<class AudioEntity> menuPresentedEntity() const = 0;
};

// The actions of the options menus the list screen reacts to.
enum BrowseOptionsMenuAction : std::uint64_t {
    BrowseOptionsMenuActionShowPlayingItem = 20,
    BrowseOptionsMenuActionEditPlaylist = 31,
    BrowseOptionsMenuActionDelete = 32,
    BrowseOptionsMenuActionDeleteSecondary = 36,
    BrowseOptionsMenuActionArtistRadio = 46,
    BrowseOptionsMenuActionDecadeRadio = 47,
    BrowseOptionsMenuActionTopSongs = 48,
    BrowseOptionsMenuActionDeleteTertiary = 51,
    BrowseOptionsMenuActionDeleteQuaternary = 52,
    BrowseOptionsMenuActionShareOnServer = 54,
};

}  // namespace tonaric
