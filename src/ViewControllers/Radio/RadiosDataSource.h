#pragma once
// RadiosDataSource: the user's internet radio stations, the children of the selected server's
// radio-stations container (the server's stations and those added from the public directory).
// One child list, the same online and offline, refreshed from the server when it is shown, with
// no side index. A focused media folder never narrows it. While another player than this
// device's is active it shows no rows and says why; the child keeps its rows meanwhile. Its add
// button opens the public directory.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/DataSources/SubTypeChildrenDataSource.h"
#include "ViewControllers/Radio/RadioAvailability.h"

namespace tonaric {

class RadiosDataSource : public SubTypeChildrenDataSource {
public:
    static constexpr const char* kClassName = "RadiosDataSource";

    static std::shared_ptr<RadiosDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                        const MediaFilterState& filter);
    using SubTypeChildrenDataSource::SubTypeChildrenDataSource;
    const char* className() const override { return kClassName; }

    bool isAvailableForCurrentAudioPlayer() const { return available_; }
    void setIsAvailableForCurrentAudioPlayer(bool available);
    void reloadForCurrentAudioPlayer();

    std::vector<std::uint64_t> subTypesAvailable() const override { return {DataSourceSubTypeAll}; }
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override { return std::string("Radio Stations"); }
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypeRadioStation; }
    std::int32_t presentedEntityType() const override { return AudioEntityTypeRoot; }
    bool shouldOfferAddItem() const override { return true; }
    std::optional<std::string> dataSourceForAddingItems() const override;
    MediaFilterState adaptMediaFilterForCurrentDataSource(const MediaFilterState& filter) const override;

    int numberOfSections() const override;
    std::size_t numberOfItems() const override;
    std::shared_ptr<platform::ui::View> tableFooterView() const override;

protected:
    void didConstruct() override;
    BrowseViewControllerDataSource::Ptr makeChildForSubType(std::uint64_t subType) override;

private:
    bool available_ = true;
    RadioAvailability availability_;
};

void registerRadioDataSourceClasses();

}  // namespace tonaric
