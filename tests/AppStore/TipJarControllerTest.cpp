// The tip jar over the store of a Linux build (configured by a file in the test's home):
// joined product requests, products by identifier, payments through the store's hook, and
// the app receipt.
#include "AppStore/TipJarController.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/storekit/ConfiguredStore.h"
#include "platform/storekit/ReceiptReader.h"
#include "support/lib/TestReceipts.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tonaric;
using platform::storekit::ConfiguredStore;

namespace {

// Runs TipJarController against a ConfiguredStore whose behaviour comes from a JSON file that
// configure() writes. Building a controller already starts a product request, and the answers to
// it, to payments and to receipt refreshes arrive on the main loop, so tests wait with pump() or
// finished() before they read the results. Every test uses the same configuration and identifier
// paths under TONARIC_HOME. That variable must be set before the run, because its value goes
// unchecked into a path.
std::filesystem::path tipJarTestHome(const std::string& name) {
    return std::filesystem::path(std::getenv("TONARIC_HOME")) / name;
}

// Three products are asked for, but the configuration below offers only two. TONARIC_TIP_ALBUM is
// the one that stays unknown to the store.
const std::vector<std::string> kTipIds = {"TONARIC_TIP_TRACK", "TONARIC_TIP_EP", "TONARIC_TIP_ALBUM"};
const char* kTipProducts = R"({"paymentsAllowed": true, "products": [
    {"id": "TONARIC_TIP_TRACK", "title": "Small tip", "price": "0.99", "priceLocale": "en_US@currency=USD"},
    {"id": "TONARIC_TIP_EP", "title": "Medium tip", "price": "1.99", "priceLocale": "en_US@currency=USD"}]})";

class TipJarControllerTest : public ::testing::Test {
protected:
    std::filesystem::path configFile = tipJarTestHome("config") / "store.json";
    std::filesystem::path idFile = tipJarTestHome("config") / "installation-id";
    // Built from the two paths above, so it must stay declared after them: members are initialised
    // in the order of their declaration.
    std::shared_ptr<ConfiguredStore> store =
        std::make_shared<ConfiguredStore>(ConfiguredStore::Options{configFile, idFile, "app.tonaric", nullptr});

    // A failed assertion in here ends only this helper, not the test that called it.
    void configure(const std::string& json) {
        std::filesystem::create_directories(configFile.parent_path());
        ASSERT_TRUE(platform::files::writeFileAtomically(configFile, json));
    }
    bool pump(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done); }
    // A missing signal counts as not finished instead of being followed. A finished one says
    // nothing about success, so tests look at the error or the products as well.
    bool finished(const TipJarController::Signal& s) { return s && pump([&] { return s->isFinished(); }); }
};

TEST_F(TipJarControllerTest, CallersWhileARequestRunsJoinItAndHearTheSameAnswer) {
    struct Case {
        const char* name;
        const char* config;
        bool fails;
    } cases[] = {{"products", kTipProducts, false}, {"a broken configuration", "{broken", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.config);
        // A new store for each case starts its request count at zero; the counts of 1 and 2 below
        // depend on that.
        store = std::make_shared<ConfiguredStore>(ConfiguredStore::Options{configFile, idFile, "app.tonaric", nullptr});
        auto jar = TipJarController::newWithProductIds(kTipIds, store);
        ASSERT_TRUE(jar);
        // The request comes from building the controller. Both refresh calls below therefore join
        // one that is already running, which is why the count stays at 1 and both get the same
        // signal.
        EXPECT_EQ(store->productRequestCount(), 1u) << "asked at once";
        std::vector<std::optional<platform::Error>> first, second;
        auto a = jar->refreshProductsWithCompletion([&](const std::optional<platform::Error>& e) { first.push_back(e); });
        auto b = jar->refreshProductsWithCompletion([&](const std::optional<platform::Error>& e) { second.push_back(e); });
        EXPECT_EQ(a, b);
        EXPECT_EQ(store->productRequestCount(), 1u);
        ASSERT_TRUE(pump([&] { return first.size() == 1 && second.size() == 1; }));
        // The wait above stops as soon as each caller has been called once. Draining the loop
        // gives a wrong second call the chance to show.
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(first.size(), 1u);
        EXPECT_EQ(second.size(), 1u);
        EXPECT_EQ(first[0].has_value(), c.fails);
        EXPECT_EQ(second[0].has_value(), c.fails);
        if (c.fails) {
            EXPECT_EQ(first[0]->code, second[0]->code);
            EXPECT_EQ(jar->productsError()->code, first[0]->code);
            // After a failure there is no product list at all, which differs from an empty list of
            // a store that offers nothing.
            EXPECT_FALSE(jar->products());
        } else {
            ASSERT_TRUE(jar->products());
            EXPECT_EQ(jar->products()->size(), 2u);
        }

        // Once it has ended, a new call makes a new request with a new signal.
        std::optional<platform::Error> third;
        bool thirdCalled = false;
        auto next = jar->refreshProductsWithCompletion([&](const std::optional<platform::Error>& e) {
            thirdCalled = true;
            third = e;
        });
        EXPECT_NE(next, a);
        // The finished request is not reused, even after a success, so asking again always costs
        // the store one more request.
        EXPECT_EQ(store->productRequestCount(), 2u);
        ASSERT_TRUE(pump([&] { return thirdCalled; }));
        EXPECT_EQ(third.has_value(), c.fails);
    }
}

TEST_F(TipJarControllerTest, ProductsAreFoundByIdentifierOnlyOnceTheStoreHasThem) {
    configure(kTipProducts);
    auto jar = TipJarController::newWithProductIds(kTipIds, store);
    // The request is already under way, but its answer needs a turn of the main loop, so the
    // look-up finds nothing yet.
    EXPECT_EQ(jar->productWithId("TONARIC_TIP_TRACK"), nullptr) << "before the answer";
    ASSERT_TRUE(finished(jar->refreshProductsOperation()));
    ASSERT_NE(jar->productWithId("TONARIC_TIP_EP"), nullptr);
    EXPECT_EQ(jar->productWithId("TONARIC_TIP_EP")->localizedTitle, "Medium tip");
    EXPECT_EQ(jar->productWithId("TONARIC_TIP_ALBUM"), nullptr) << "the store does not offer it";
    EXPECT_EQ(jar->productWithId("SOMETHING_ELSE"), nullptr);

    // With no identifiers there is nothing to sell, and the caller gets no controller. Callers
    // must check for null.
    EXPECT_EQ(TipJarController::newWithProductIds({}, store), nullptr);
}

TEST_F(TipJarControllerTest, ApprovedAndFailedPaymentsReachTheCompletion) {
    configure(kTipProducts);
    auto jar = TipJarController::newWithProductIds(kTipIds, store);
    EXPECT_TRUE(jar->available());
    ASSERT_TRUE(finished(jar->refreshProductsOperation()));
    // The hook decides each payment: an error declines it and nothing approves it. It would
    // approve TONARIC_TIP_ALBUM, so the failure of that case can only come from the product
    // missing in the store's answer.
    store->setPaymentHook([](const platform::storekit::Product& p) -> std::optional<platform::Error> {
        if (p.productIdentifier == "TONARIC_TIP_EP") return platform::storekit::storeError(2, "The card was declined");
        return std::nullopt;
    });
    struct Case {
        const char* id;
        bool approved;
        const char* error;
    } cases[] = {
        {"TONARIC_TIP_TRACK", true, ""},
        {"TONARIC_TIP_EP", false, "The card was declined"},
        {"TONARIC_TIP_ALBUM", false, "The store has not offered the product TONARIC_TIP_ALBUM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::optional<platform::storekit::PaymentTransaction> transaction;
        std::optional<platform::Error> error;
        // The completion writes to variables of this loop pass, so the pass must wait for it
        // before they go out of scope.
        jar->buyProductWithId(c.id, [&](const platform::storekit::PaymentTransaction& t,
                                        const std::optional<platform::Error>& e) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            transaction = t;
            error = e;
        });
        // A transaction is delivered for failed payments too, even for a product the store never
        // offered, so it serves as the sign that the answer has come.
        ASSERT_TRUE(pump([&] { return transaction.has_value(); }));
        EXPECT_EQ(transaction->productIdentifier, c.id);
        EXPECT_EQ(transaction->state == platform::storekit::PaymentTransaction::State::Purchased, c.approved);
        EXPECT_EQ(error.has_value(), !c.approved);
        if (error) {
            EXPECT_EQ(platform::storekit::errorText(*error), c.error);
        }
    }

    // A build without a configuration takes no payment at all.
    configure("{}");
    // The same controller and store are asked as before, so the rewritten file takes effect
    // without building either again.
    EXPECT_FALSE(jar->available());
}

TEST_F(TipJarControllerTest, TheReceiptGivesTheOriginalVersionWhenThereIsOne) {
    auto jar = TipJarController::newWithProductIds(kTipIds, store);
    EXPECT_FALSE(jar->haveAppReceipt());
    EXPECT_FALSE(jar->originalAppVersion());
    // Without a store there is nothing to refresh from; two refreshes end together.
    auto first = jar->refreshAppReceipt();
    auto second = jar->refreshAppReceipt();
    // Both refreshes are still open, since the main loop has not turned since they were asked for.
    EXPECT_TRUE(jar->refreshingReceipt());
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(finished(second));
    EXPECT_FALSE(jar->refreshingReceipt());
    // The signals finish although the refresh failed; the cause is found only here.
    ASSERT_TRUE(jar->receiptError());
    EXPECT_FALSE(jar->haveAppReceipt());

    // A receipt made for this installation, under the configured root, found by a refresh.
    testsupport::TestReceipts receipts(tipJarTestHome("receipts"));
    // Read from the same file the store uses, so that the receipt is made out to the installation
    // that will check it.
    auto id = platform::storekit::installationIdentifier(idFile);
    ASSERT_TRUE(id);
    const auto file = receipts.write("receipt", receipts.make({}, *id));
    // The paths are put into the JSON as they are, so the test home's path must not contain a
    // quote or a backslash.
    configure(R"({"receipt": ")" + file.string() + R"(", "receiptRoot": ")" + receipts.rootPath().string() + R"("})");
    EXPECT_FALSE(jar->haveAppReceipt()) << "read once, kept until a refresh";
    ASSERT_TRUE(finished(jar->refreshAppReceipt()));
    // The error of the earlier failed refresh is gone once one succeeds.
    EXPECT_FALSE(jar->receiptError());
    EXPECT_TRUE(jar->haveAppReceipt());
    EXPECT_EQ(jar->originalAppVersion(), "1.5");
}

}  // namespace
