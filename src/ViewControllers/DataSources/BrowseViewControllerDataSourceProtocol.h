#pragma once
// BrowseViewControllerDataSourceProtocol: how a list data source talks back to its list
// screen. Three members are required; the others are optional, and the data source sends one
// only when the delegate says it implements it (`implements...`), so a screen that has no use
// for a callback simply leaves both the query and the member alone.
//
// Every callback but `configureCell` passes the sending data source first.
//
//   configureCell            a container list saw an item change and asks for its row to be
//                            filled again (cell, item)
//   dataSourceWillBeginSearch / dataSourceDidFinishSearch
//                            around every search or fetch that may take time
//   didChangeObject          after each row change a container list applied (the row's cell
//                            when one is visible, the new index path)
//   didChangePresentedEntity the list replaced the item it shows
//   dataSourceWasActivated / dataSourceWasDeactivated
//   refreshHint              on activation, what to refresh from the server
//   requestsHeaderImageShowing
//                            a new header picture: an item (its cover) or a picture
//   requestsLayoutInvalidation
//                            row heights must be measured again
//   requestsHeaderUpdate     the header's command buttons must be rebuilt
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <variant>

#include "Model/objects/AudioEntity.h"
#include "ViewControllers/DataSources/BrowseDataSourceTypes.h"
#include "platform/graphics/Image.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

class BrowseViewControllerDataSource;

// An item whose cover is the header, or a finished picture (a collage); either may be empty.
using HeaderImageObject = std::variant<AudioEntity::Ptr, platform::graphics::ImagePtr>;

class BrowseViewControllerDataSourceProtocol {
public:
    virtual ~BrowseViewControllerDataSourceProtocol() = default;

    // ---- required
    // `cell` is null when the row has no visible cell.
    virtual void configureCell(platform::ui::TableViewCell* cell, const AudioEntity::Ptr& entity) = 0;
    virtual void dataSourceWillBeginSearch(BrowseViewControllerDataSource& dataSource) = 0;
    virtual void dataSourceDidFinishSearch(BrowseViewControllerDataSource& dataSource) = 0;

    // ---- optional
    virtual bool implementsDidChangeObject() const { return false; }
    virtual void dataSourceDidChangeObject(BrowseViewControllerDataSource&, platform::ui::TableViewCell* cell,
                                           const IndexPath& indexPath) {}
    virtual bool implementsDidChangePresentedEntity() const { return false; }
    virtual void dataSourceDidChangePresentedEntity(BrowseViewControllerDataSource&, const AudioEntity::Ptr&) {}
    virtual bool implementsWasActivated() const { return false; }
    virtual void dataSourceWasActivated(BrowseViewControllerDataSource&) {}
    virtual bool implementsWasDeactivated() const { return false; }
    virtual void dataSourceWasDeactivated(BrowseViewControllerDataSource&) {}
    virtual bool implementsRefreshHint() const { return false; }
    virtual void dataSourceRefreshHint(BrowseViewControllerDataSource&, std::uint64_t hint) {}
    virtual bool implementsRequestsHeaderImageShowing() const { return false; }
    virtual void dataSourceRequestsHeaderImageShowing(BrowseViewControllerDataSource&, const HeaderImageObject&) {}
    virtual bool implementsRequestsLayoutInvalidation() const { return false; }
    virtual void dataSourceRequestsLayoutInvalidation(BrowseViewControllerDataSource&) {}
    virtual bool implementsRequestsHeaderUpdate() const { return false; }
    virtual void dataSourceRequestsHeaderUpdate(BrowseViewControllerDataSource&) {}
};

}  // namespace tonaric
