/*
 * Puts recording lists in the slots from which the information page takes the list behind a
 * segment. The slot functions share one maker, which looks up the rows stored under the list's
 * kind, builds the list and appends it to made in order of creation. Rows are copied at that
 * moment, so a test fills rowsFor before the page builds the list.
 */
#pragma once
// The information page over the list-screen fixture, with segment lists of the test's own:
// each records what it was made for and shows the rows the test gives its kind.

#include <map>
#include <string>
#include <vector>

#include "BrowseScreenFixture.h"
#include "ViewControllers/DataSources/AudioEntityInformationDataSource.h"
#include "ViewControllers/DataSources/InformationSegmentSlots.h"

namespace tonaric::test {

class FakeSegmentList : public BrowseViewControllerDataSource {
public:
    // The parameters hide the members of the same names, so the initializers move from the
    // arguments into the members.
    FakeSegmentList(std::string kind, AudioEntity::Ptr entity, TableViewRef table, DelegateRef delegate,
                    std::vector<BrowseObject> rows)
        : BrowseViewControllerDataSource(table, std::move(delegate), MediaFilterState()),
          kind(std::move(kind)), entity(std::move(entity)), rows(std::move(rows)) {}
    std::string kind;
    AudioEntity::Ptr entity;
    std::vector<BrowseObject> rows;
    int fetches = 0;
    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int) const override { return static_cast<int>(rows.size()); }
    BrowseObject objectAtIndexPath(const IndexPath& ip) const override {
        // A row past the end gives an empty object instead of reading outside the vector.
        return ip.row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(ip.row)] : BrowseObject{};
    }
    bool performFetch(platform::Error*) override {
        ++fetches;
        return true;
    }
};

class InformationPageFixture : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        InformationSegmentLists lists;
        auto make = [this](std::string kind, const AudioEntity::Ptr& entity, auto table, auto delegate) {
            // A kind without an entry in rowsFor gets an empty one here, and so a list with no
            // rows.
            auto list = BrowseViewControllerDataSource::create<FakeSegmentList>(kind, entity, table, delegate, rowsFor[kind]);
            made.push_back(list);
            return std::static_pointer_cast<BrowseViewControllerDataSource>(list);
        };
        lists.lyrics = [make](auto e, auto t, auto d) { return make("lyrics", e, t, d); };
        lists.albumInfo = [make](auto e, auto, auto t, auto d, auto) { return make("album", e, t, d); };
        lists.artistInfo = [make](auto e, auto, auto t, auto d) { return make("artist", e, t, d); };
        lists.mediaInfo = [make](auto e, auto t, auto d, auto) { return make("info", e, t, d); };
        lists.description = [make](auto e, auto t, auto d) { return make("description", e, t, d); };
        // The requirement text becomes part of the kind, so a test can check which requirement the
        // page named. There is no entity for such a list.
        lists.capabilityMissing = [make](const std::string& requirement, auto, auto t, auto d) {
            return make("missing: " + requirement, nullptr, t, d);
        };
        InformationSegmentLists::set(std::move(lists));
    }
    void TearDown() override {
        // The slot functions hold this fixture's address, so they are emptied before the fixture
        // goes away.
        InformationSegmentLists::set({});
        made.clear();
        BrowseScreenFixture::TearDown();
    }
    void useCapabilities(std::shared_ptr<ServerCapabilityProtocol> capabilities) {
        // Changes a copy of the current environment, which keeps what the base SetUp installed;
        // the base TearDown resets it.
        auto environment = DataSourceEnvironment::current();
        environment.serverCapabilities = [capabilities] { return capabilities; };
        DataSourceEnvironment::set(std::move(environment));
    }
    std::shared_ptr<FakeSegmentList> last() const { return made.empty() ? nullptr : made.back(); }
    static DataSourceClass::Ptr infoClass() { return DataSourceClass::named(AudioEntityInformationDataSource::kClassName); }

    std::map<std::string, std::vector<BrowseObject>> rowsFor;
    // Holds the lists strongly, so one the page has replaced can still be examined.
    std::vector<std::shared_ptr<FakeSegmentList>> made;
};

}  // namespace tonaric::test
