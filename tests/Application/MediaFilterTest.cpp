// The media filter over a library database of the test's own: the focus rules for servers
// with one and with several media folders, who hears what, the focus coming back from the
// database after a restart (per server), and the filter value itself.
#include <gtest/gtest.h>

#include "Application/MediaFilter.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/TestFolder.h"

namespace tonaric {
namespace {

// Each test saves servers with numbered folders through a main-queue context, makes a MediaFilter
// from a server's media folders root and reads three things side by side: the focus, the state
// object and the Selected flag on the folder records. Observers counted in Ears show which calls
// were announced. The model is built on the first open() and kept, so the restart test can drop
// context and store and open the same path again. The last test needs no database and works on
// plain state values.
class MediaFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Choosing the path here and not in open() lets a second open() reach the same database
        // file.
        path = (testsupport::freshTestFolder() / "MediaDB.sqlite3").string();
        open();
    }
    void open() {
        // Only the first call builds the model, and finalize() is expected to return an empty
        // string. An ASSERT that fails in here returns from open() alone: gtest skips the test
        // body after a fatal failure in SetUp(), but a test that calls open() itself would run on.
        if (!model) {
            model = std::make_shared<platform::ManagedObjectModel>();
            describeLibraryModel(*model);
            ASSERT_EQ(model->finalize(), "");
        }
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, path, &error);
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
    }
    // A saved server with `n` media folders named "1" .. "n".
    MediaProvider::Ptr server(const std::string& name, int n) {
        auto p = createMediaProviderNamed(*ctx, name, 1);
        _createMediafoldersRootIfMissing(*ctx, *p);
        for (int i = 1; i <= n; ++i) createMediaFolder(*ctx, platform::Value(std::to_string(i)), p->mediaFolders());
        // The count is stored apart from the folder records, and the one-folder rule goes by it.
        // The first test sets it to 2 and back to 1 with a single record in place and gets a
        // different answer each time.
        p->mediaFolders()->setChildCountValue(n);
        EXPECT_TRUE(ctx->save());
        return p;
    }
    static AudioEntity::Ptr folder(const MediaProvider::Ptr& p, const std::string& id) {
        return p->mediaFolders()->fetchMediaFolderkWithId(platform::Value(id));
    }
    // Counts the notifications of both keys.
    struct Ears {
        int focus = 0, state = 0;
        // The observers write to the counters by reference, so an Ears must outlive its
        // observations. Declared last, the bag is destroyed before the counters.
        platform::ObserverTokenBag tokens;
    };
    void listen(MediaFilter& f, Ears& ears) {
        ears.tokens += f.observe("focusMediaFolder", [&ears](const platform::ObservedChange&) { ++ears.focus; });
        ears.tokens += f.observe("mediaFilterState", [&ears](const platform::ObservedChange&) { ++ears.state; });
    }

    std::string path;
    std::shared_ptr<platform::ManagedObjectModel> model;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
};

TEST_F(MediaFilterTest, AServerWithOneFolderHasNothingToFocusAndDropsAFocusLeftFromBefore) {
    auto p = server("Solo", 1);
    auto only = folder(p, "1");
    auto filter = MediaFilter::initWithMediaFolders(p->mediaFolders());
    Ears ears;
    listen(*filter, ears);
    // The pointer is kept so that the later comparison asks for the very same object, not just an
    // equal one.
    const auto before = filter->mediaFilterState();
    filter->setFocusMediaFolder(only);
    EXPECT_EQ(filter->focusMediaFolder(), nullptr);
    EXPECT_EQ(filter->mediaFilterState(), before) << "the same state object stays";
    EXPECT_FALSE(only->isSelected());
    EXPECT_EQ(ears.focus, 1) << "the focus observers hear every call";
    EXPECT_EQ(ears.state, 0);

    // A focus kept from a time with more folders is restored, then cleared by the next call.
    p->mediaFolders()->setChildCountValue(2);
    // Still one folder record, but the count now says 2, so the call that was refused above takes
    // effect.
    filter->setFocusMediaFolder(only);
    ASSERT_TRUE(only->isSelected());
    ASSERT_EQ(filter->mediaFilterState()->mediaFolderId(), "1");
    p->mediaFolders()->setChildCountValue(1);
    filter->setFocusMediaFolder(only);
    EXPECT_EQ(filter->focusMediaFolder(), nullptr);
    EXPECT_FALSE(only->isSelected());
    EXPECT_EQ(filter->mediaFilterState()->mediaFolderId(), std::nullopt);
}

TEST_F(MediaFilterTest, FocusingTheSameFolderKeepsTheStateButTellsTheFocusObserversAgain) {
    auto p = server("Home", 3);
    auto filter = MediaFilter::initWithMediaFolders(p->mediaFolders());
    Ears ears;
    listen(*filter, ears);
    filter->setFocusMediaFolder(folder(p, "2"));
    // The first focus replaces the state once. Asking for folder 2 again, through a fresh look-up,
    // must leave this same object in place.
    const auto focused = filter->mediaFilterState();
    EXPECT_EQ(focused->mediaFolderId(), "2");
    EXPECT_EQ(ears.state, 1);
    filter->setFocusMediaFolder(folder(p, "2"));
    EXPECT_EQ(filter->mediaFilterState(), focused);
    EXPECT_EQ(ears.state, 1);
    EXPECT_EQ(ears.focus, 2);

    // Another folder moves the Selected flag; "All Media" clears it.
    filter->setFocusMediaFolder(folder(p, "3"));
    EXPECT_FALSE(folder(p, "2")->isSelected());
    EXPECT_TRUE(folder(p, "3")->isSelected());
    filter->setFocusMediaFolder(nullptr);
    EXPECT_FALSE(folder(p, "3")->isSelected());
    EXPECT_EQ(filter->mediaFilterState()->mediaFolderId(), std::nullopt);
    // Three state changes for four calls: to folder 2, to folder 3 and to none. The repeated call
    // for folder 2 reaches only the focus observers.
    EXPECT_EQ(ears.state, 3);
    EXPECT_EQ(ears.focus, 4);
}

TEST_F(MediaFilterTest, TheFocusComesBackFromTheDatabaseAfterARestartForEachServer) {
    auto home = server("Home", 2);
    auto work = server("Work", 3);
    // Both servers have folders "1" and "2" but focus different ones, so a focus shared between
    // servers would show up. The filters die at the end of these statements and the test does not
    // save afterwards, so the focus has to reach the file through the filter's own call.
    MediaFilter::initWithMediaFolders(home->mediaFolders())->setFocusMediaFolder(folder(home, "2"));
    MediaFilter::initWithMediaFolders(work->mediaFolders())->setFocusMediaFolder(folder(work, "1"));

    // A restart: the database is opened anew.
    const auto homeId = home->objectID(), workId = work->objectID();
    // Records, context and store are let go before the file is opened again, so nothing below can
    // be answered from memory. The object IDs taken beforehand are what finds the records in the
    // new context.
    home.reset();
    work.reset();
    ctx.reset();
    store.reset();
    open();
    home = std::static_pointer_cast<MediaProvider>(ctx->existingObjectWithID(homeId));
    work = std::static_pointer_cast<MediaProvider>(ctx->existingObjectWithID(workId));
    ASSERT_TRUE(home && work);
    auto homeFilter = MediaFilter::initWithMediaFolders(home->mediaFolders());
    // This filter was given no focus, so what it reports can only come from the stored records.
    ASSERT_TRUE(homeFilter->focusMediaFolder());
    EXPECT_EQ(homeFilter->focusMediaFolder()->providerIdValue(), "2");
    EXPECT_EQ(homeFilter->mediaFilterState()->mediaFolderId(), "2");
    // A server switch makes the other server's filter, with its own folder.
    auto workFilter = MediaFilter::initWithMediaFolders(work->mediaFolders());
    EXPECT_EQ(workFilter->mediaFilterState()->mediaFolderId(), "1");
}

TEST(MediaFilterStateTest, CountsComparesCopiesAndArchives) {
    struct Case {
        std::optional<std::string> folder;
        bool cached;
        std::optional<std::string> genre;
        std::uint64_t from, to;
        // A year range counts as one filter whether one end or both are set, and 0 means that end
        // is open. In the last case folder, cached, genre and years make 4, not 5.
        unsigned active;
    } cases[] = {
        {std::nullopt, false, std::nullopt, 0, 0, 0},  {std::nullopt, false, std::nullopt, 1980, 0, 1},
        {std::nullopt, false, std::nullopt, 0, 1990, 1}, {std::nullopt, false, std::nullopt, 1980, 1990, 1},
        {"3", true, "Rock", 1980, 1990, 4},
    };
    for (const auto& c : cases) {
        MediaFilterState s;
        s.setMediaFolderId(c.folder);
        s.setCachedMediaOnly(c.cached);
        s.setGenre(c.genre);
        s.setFromYear(c.from);
        s.setToYear(c.to);
        EXPECT_EQ(s.numActiveFilters(), c.active) << s.debugDescription();
        auto back = MediaFilterState::decode(s.encode());
        EXPECT_TRUE(back.isEqual(s)) << back.debugDescription() << " vs " << s.debugDescription();
    }

    MediaFilterState a, b;
    a.setGenre("Jazz");
    b.setGenre("Jazz");
    // Only a gets the attachment, so equality, copy and archive can each be seen to leave it out.
    a.setExtraInfo(std::string("the eighties"));
    EXPECT_TRUE(a.isEqual(b)) << "the attachment is not part of the value";
    EXPECT_FALSE(a.copy().extraInfo().has_value());
    // Genres are compared with their case, so "Jazz" and "jazz" differ.
    b.setGenre("jazz");
    EXPECT_FALSE(a.isEqual(b));
    EXPECT_FALSE(MediaFilterState::decode(a.encode()).extraInfo().has_value());
    EXPECT_EQ(MediaFilterState::decode(platform::Value()).numActiveFilters(), 0u) << "missing keys read as empty";
    EXPECT_NE(a.debugDescription().find(": Jazz>"), std::string::npos) << a.debugDescription();
}

}  // namespace
}  // namespace tonaric
