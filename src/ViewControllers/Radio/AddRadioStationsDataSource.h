#pragma once
// AddRadioStationsDataSource: the stations of the public radio-station directory, to play one
// or add it to the user's radio stations. Two sub types: all stations in sections by the first
// letter of their name, or by country with a side index of letters. A search keeps the
// stations whose name, tags, country or language contain the text. The rows follow the
// directory: when it publishes new stations (its cache read, a refresh) their keys and
// sections are made on a worker, and the list takes the finished sections and reloads on the
// main thread; a search or a change of sub type then only regroups the keys. Like the radio stations list it empties itself and says why
// while another player than this device's is active. Until the directory has stations the list
// shows a spinner while it loads, and why it failed when it did, with a button that tries again
// at once; while the list is there it also asks the directory again each time the pause after
// its failed fetches ends (the list gone, nothing more is asked for it).
//
// Threads: main thread only; the directory may publish from another thread, which this list
// moves to the main thread. A global queue makes the keys and sections of new stations.

#include <functional>
#include <memory>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "ViewControllers/Radio/RadioAvailability.h"
#include "ViewControllers/Radio/RadioDirectorySections.h"

namespace tonaric {

class RadioBrowserRepository;

class AddRadioStationsDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "AddRadioStationsDataSource";
    static constexpr std::uint64_t kSubTypeAlphabetical = 1, kSubTypeByCountry = 2;

    static std::shared_ptr<AddRadioStationsDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                  const MediaFilterState& filter);
    AddRadioStationsDataSource() = default;
    AddRadioStationsDataSource(TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    ~AddRadioStationsDataSource() override;
    const char* className() const override { return kClassName; }

    const platform::Value& stations() const { return stations_; }
    const RadioDirectorySections& sections() const { return sections_; }
    bool isAvailableForCurrentAudioPlayer() const { return available_; }
    void setIsAvailableForCurrentAudioPlayer(bool available);
    void reloadForCurrentAudioPlayer();
    // The letters of the side index: the locale's (a test may set its own).
    static void setCollationTitlesForTesting(std::optional<std::vector<std::string>> titles);
    // Told on the thread that makes a directory's keys, each time they are made (tests).
    static void setIndexingWatcherForTesting(std::function<void()> watcher);

    std::vector<std::uint64_t> subTypesAvailable() const override { return {kSubTypeAlphabetical, kSubTypeByCountry}; }
    std::string titleForSubType(std::uint64_t subType) const override;
    std::optional<std::string> title() const override;
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypeRadioStation; }
    bool shouldEnableDataSourceFilter() const override { return true; }
    bool shouldDisplaySections() const override { return true; }
    bool shouldDisplaySectionIndex() const override { return true; }

    bool performFetch(platform::Error* error = nullptr) override;
    int numberOfSections() const override;
    std::optional<std::string> titleForHeaderInSection(int section) const override;
    int numberOfRowsInSection(int section) const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<std::string> sectionIndexTitles() const override;
    int sectionForSectionIndexTitle(const std::string& title, int index) const override;
    std::size_t numberOfItems() const override;
    std::size_t childCount() const override { return stations_.size(); }
    std::shared_ptr<platform::ui::View> tableFooterView() const override;
    static constexpr const char* kLoadingMessage = "Loading the radio directory...";
    static constexpr const char* kRetryButtonTitle = "Try Again";
    // Why the directory did not come, in words: the failure and what the user can do.
    static std::string directoryFailureText(const platform::Error& error);

protected:
    void didConstruct() override;
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) override;

private:
    static RadioDirectorySections radioSectionsFor(const RadioDirectoryIndex& index, std::uint64_t subType,
                                                   const std::optional<std::string>& search,
                                                   const std::vector<std::string>& collation);
    void indexInBackground(platform::Value stations, std::vector<std::string> countries);
    std::shared_ptr<platform::ui::View> loadingFooterView() const;
    std::shared_ptr<platform::ui::View> failureFooterView(const platform::Error& error) const;
    // After a failed fetch: a load when the directory's pause ends (one pending at most).
    void scheduleDirectoryRetry();

    // The stations shown and their sections always come from one index.
    platform::Value stations_;
    RadioDirectorySections sections_;
    std::shared_ptr<const RadioDirectoryIndex> index_;
    std::optional<platform::Value> indexing_;  // the stations whose index is being made
    std::uint64_t indexGeneration_ = 0;
    bool available_ = true;
    bool bare_ = true;
    RadioAvailability availability_;
    platform::ObserverToken directoryToken_, loadingToken_;
};

}  // namespace tonaric
