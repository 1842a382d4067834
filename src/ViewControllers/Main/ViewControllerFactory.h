#pragma once
// Makes the controller of every configurable tab kind: a list screen over one of the
// library's roots or with a list class, wrapped in a navigation controller that keeps its bar
// hidden while its list asks for it, or one of the two player screens; each with its tab bar
// item. The tab bar asks once per kind and keeps what it gets, so the roots (and the choice
// between the two frequently-played lists) are those of the server selected at that time.
//
// A list class not registered in this build leaves its screen empty (the screen's own
// choice, nothing to list); a root whose class is missing shows its children as a container.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;

class ViewControllerFactory {
public:
    using ControllerPtr = std::shared_ptr<platform::ui::ViewController>;

    ViewControllerFactory(std::shared_ptr<platform::ui::Storyboard> storyboard, std::weak_ptr<ApplicationState> state);

    std::shared_ptr<platform::ui::Storyboard> storyboard() const { return storyboard_; }
    bool wrapInNavigationController() const { return wrap_; }
    void setWrapInNavigationController(bool wrap) { wrap_ = wrap; }

    ControllerPtr viewControllerWrappedInDefaultNavigation(const ControllerPtr& controller) const;
    // `rootListClass` is the class the screen's choice names for the root (LibraryRootContent.h).
    ControllerPtr browseViewControllerWithRoot(const AudioEntity::Ptr& root, const std::string& rootListClass,
                                               const std::string& title, const std::string& tabBarIcon) const;
    ControllerPtr browseViewControllerWithDataSourceClass(const std::string& dataSourceClass, const std::string& title,
                                                          const std::string& tabBarIcon) const;

    ControllerPtr viewControllerForBrowsingSongs() const;
    ControllerPtr viewControllerForBrowsingAlbums() const;
    ControllerPtr viewControllerForBrowsingArtists() const;
    ControllerPtr viewControllerForBrowsingFolders() const;
    ControllerPtr viewControllerForBrowsingPlaylists() const;
    ControllerPtr viewControllerForBrowsingFavourites() const;
    ControllerPtr viewControllerForBrowsingGenres() const;
    ControllerPtr viewControllerForBrowsingBookmarks() const;
    ControllerPtr viewControllerForBrowsingPodcasts() const;
    ControllerPtr viewControllerForBrowsingAudiobooks() const;
    ControllerPtr viewControllerForBrowsingNewestAlbums() const;
    ControllerPtr viewControllerForBrowsingRadioStations() const;
    ControllerPtr viewControllerForBrowsingSearch() const;
    ControllerPtr viewControllerForBrowsingFrequentAlbums() const;
    ControllerPtr pagingPlayerViewController() const;
    ControllerPtr queueViewController() const;

    // The controller of a list kind (a TabBarItemKind); none for None, Music, Home, QuickStart
    // and numbers past the last kind.
    ControllerPtr viewControllerForKind(std::uint64_t kind) const;

private:
    std::shared_ptr<class BrowseViewController> makeList() const;
    ControllerPtr wrapWithItem(const ControllerPtr& list, const std::string& title, const std::string& icon) const;
    ControllerPtr playerScreen(const char* scene, const std::string& title, const std::string& icon) const;

    std::shared_ptr<platform::ui::Storyboard> storyboard_;
    std::weak_ptr<ApplicationState> state_;
    bool wrap_ = true;
};

}  // namespace tonaric
