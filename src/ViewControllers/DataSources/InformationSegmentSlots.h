#pragma once
// InformationSegmentLists: how the item information page makes the list behind each of its
// segments (lyrics, album notes, artist biography, technical details, description, and the
// message for a server that lacks a capability). The page asks only through these slots, so
// tests can put their own lists behind a segment.
//
// By default the slots make the segment lists of InformationSegmentLists.h and the
// capability message of MessageDataSource.h; a maker set with `setCapabilityMessageMaker`
// replaces the latter.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Application/ControllerServices.h"
#include "Application/MediaFilterState.h"
#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

namespace tonaric {

struct InformationSegmentLists {
    using Ptr = BrowseViewControllerDataSource::Ptr;
    using TableViewRef = BrowseViewControllerDataSource::TableViewRef;
    using DelegateRef = BrowseViewControllerDataSource::DelegateRef;
    using Controller = std::shared_ptr<ApplicationService>;

    std::function<Ptr(const AudioEntity::Ptr&, TableViewRef, DelegateRef)> lyrics;
    std::function<Ptr(const AudioEntity::Ptr&, const Controller& albumInfoController, TableViewRef, DelegateRef,
                      const MediaFilterState&)>
        albumInfo;
    std::function<Ptr(const AudioEntity::Ptr&, const Controller& artistInfoController, TableViewRef, DelegateRef)> artistInfo;
    std::function<Ptr(const AudioEntity::Ptr&, TableViewRef, DelegateRef, const MediaFilterState&)> mediaInfo;
    std::function<Ptr(const AudioEntity::Ptr&, TableViewRef, DelegateRef)> description;
    // (what the server lacks, the server's identifier, table view, delegate)
    std::function<Ptr(const std::string& requirement, const std::string& serverId, TableViewRef, DelegateRef)>
        capabilityMissing;

    // The registry-backed slots described above.
    static InformationSegmentLists registered();
    static const InformationSegmentLists& current();
    // Replaces the slots (tests, or the lists' own registration); an empty slot keeps the
    // registered one.
    static void set(InformationSegmentLists lists);
    // Where the message lists register the capability message.
    static void setCapabilityMessageMaker(decltype(capabilityMissing) maker);
};

}  // namespace tonaric
