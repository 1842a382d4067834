// The store of a Linux build: what it offers with no configuration, with one, and with one
// it cannot read; payments through the test hook; the configured receipt.
#include "platform/storekit/ConfiguredStore.h"

#include "platform/foundation/Files.h"
#include "platform/storekit/ReceiptReader.h"
#include "support/lib/TestReceipts.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform::storekit;

namespace {

// TONARIC_HOME has to be set before the tests start: getenv answers null for a missing variable,
// and a path cannot be built from null. Each name gives a test its own folder below that home.
std::filesystem::path storeTestHome(const std::string& name) {
    return std::filesystem::path(std::getenv("TONARIC_HOME")) / name;
}

// Answers are kept until the test takes them.
struct StoreAnswers {
    // Filled by the delivery function given to the store below, in the order the store hands its
    // callbacks over.
    std::vector<std::function<void()>> pending;
    void runAll() {
        // The queue is moved out before any callback runs, so one that queues more work appends to
        // the emptied vector and not to the one being looped over. Such later work waits for the
        // next runAll().
        auto work = std::move(pending);
        pending.clear();
        for (auto& w : work) w();
    }
};

class ConfiguredStoreTest : public ::testing::Test {
protected:
    // Order matters here: members are built top down and destroyed bottom up. The store is built
    // from configFile and its delivery function pushes into answers, so both must come before it
    // and outlive it.
    StoreAnswers answers;
    std::filesystem::path configFile = storeTestHome("config") / "store.json";
    ConfiguredStore store{{configFile, storeTestHome("config") / "installation-id", "app.tonaric",
                           [this](std::function<void()> w) { answers.pending.push_back(std::move(w)); }}};

    // Writes the file while the store already exists; the tests count on the next call to the
    // store seeing the new content. ASSERT_TRUE needs a function returning void, and on failure it
    // leaves only this helper, not the test that called it.
    void configure(const std::string& json) {
        std::filesystem::create_directories(configFile.parent_path());
        ASSERT_TRUE(platform::files::writeFileAtomically(configFile, json));
    }

    struct ProductsAnswer {
        std::vector<Product> products;
        std::vector<std::string> invalid;
        std::optional<platform::Error> error;
    };
    // Turns the callback style into a plain return value. The callback writes to out by reference,
    // so the queued answers have to run before this method returns and out goes away.
    ProductsAnswer products(const std::set<std::string>& ids) {
        ProductsAnswer out;
        store.requestProducts(ids, [&](std::vector<Product> p, std::vector<std::string> i, std::optional<platform::Error> e) {
            out = {std::move(p), std::move(i), std::move(e)};
        });
        answers.runAll();
        return out;
    }
    // Works like products(): the payment is answered through the same queue, and the pair holds
    // the transaction even when there is an error, so a test can check both.
    std::pair<PaymentTransaction, std::optional<platform::Error>> pay(const Product& product) {
        std::pair<PaymentTransaction, std::optional<platform::Error>> out;
        store.addPayment(product, [&](PaymentTransaction t, std::optional<platform::Error> e) { out = {t, e}; });
        answers.runAll();
        return out;
    }
};

// Prices are JSON strings here. A bare number such as 0.99 is refused, as a later test shows.
const char* kTwoTips = R"({"paymentsAllowed": true, "products": [
    {"id": "TIP_S", "title": "Small tip", "price": "0.99", "priceLocale": "en_US@currency=USD"},
    {"id": "TIP_L", "title": "Large tip", "price": "4.99", "priceLocale": "en_US@currency=USD"}]})";

TEST_F(ConfiguredStoreTest, WithoutAConfigurationThereIsNothingToBuy) {
    auto answer = products({"TIP_S", "TIP_L"});
    EXPECT_TRUE(answer.products.empty());
    // The identifiers travel in a std::set, which sorts them, so TIP_L comes before TIP_S although
    // the test names them the other way round.
    EXPECT_EQ(answer.invalid, (std::vector<std::string>{"TIP_L", "TIP_S"}));
    // A missing file is no failure: the request is answered and the unknown identifiers come back
    // as invalid. Only a file that exists and cannot be understood gives an error.
    EXPECT_FALSE(answer.error);
    EXPECT_FALSE(store.canMakePayments());
    std::string why;
    EXPECT_FALSE(store.appReceipt(&why));
    EXPECT_EQ(why, "no receipt is configured");
    std::optional<platform::Error> refreshed;
    // Tells a callback that never ran from one that ran without an error; both would leave
    // refreshed empty.
    bool called = false;
    store.refreshReceipt([&](std::optional<platform::Error> e) {
        called = true;
        refreshed = e;
    });
    answers.runAll();
    ASSERT_TRUE(called);
    ASSERT_TRUE(refreshed) << "there is no store to refresh from";
    EXPECT_EQ(errorText(*refreshed), "This build has no store to fetch a receipt from");
}

TEST_F(ConfiguredStoreTest, ConfiguredProductsAreOfferedAndPaymentsGoThroughTheHook) {
    configure(kTwoTips);
    EXPECT_TRUE(store.canMakePayments());
    // One identifier the file has and one it lacks. TIP_L is configured too but was not asked for,
    // so a single product comes back and TIP_M is the single invalid one.
    auto answer = products({"TIP_S", "TIP_M"});
    ASSERT_EQ(answer.products.size(), 1u);
    EXPECT_EQ(answer.products[0].localizedTitle, "Small tip");
    EXPECT_EQ(answer.products[0].price, "0.99");
    EXPECT_EQ(answer.invalid, std::vector<std::string>{"TIP_M"});
    EXPECT_EQ(store.productRequestCount(), 1u);

    // No hook: this build has no store to take the money.
    auto [unhooked, unhookedError] = pay(answer.products[0]);
    // A failed payment is reported twice, by the error and by the state of the transaction, and
    // the two must agree.
    ASSERT_TRUE(unhookedError);
    EXPECT_EQ(unhooked.state, PaymentTransaction::State::Failed);

    // The hook decides the outcome of a payment: an error declines it and nullopt approves it. It
    // turns down TIP_L alone, so any other refusal further down comes from the store itself.
    store.setPaymentHook([](const Product& p) -> std::optional<platform::Error> {
        if (p.productIdentifier == "TIP_L") return storeError(2, "declined");
        return std::nullopt;
    });
    auto [approved, approvedError] = pay(answer.products[0]);
    EXPECT_FALSE(approvedError);
    EXPECT_EQ(approved.state, PaymentTransaction::State::Purchased);
    EXPECT_FALSE(approved.transactionIdentifier.empty());
    // The product is built by hand and its locale text differs from the configured one. It still
    // reaches the hook, whose "declined" comes back unchanged.
    auto [declined, declinedError] = pay({"TIP_L", "Large tip", "4.99", "en_US"});
    ASSERT_TRUE(declinedError);
    EXPECT_EQ(errorText(*declinedError), "declined");
    // The hook would answer nullopt for TIP_X, so this error shows that the store checks a product
    // against its configuration whatever the hook would say.
    auto [unknown, unknownError] = pay({"TIP_X", "?", "1", "en_US"});
    ASSERT_TRUE(unknownError);
    EXPECT_EQ(unknownError->code, kStoreErrorProductNotAvailable);

    // Payments not allowed by the file: refused whatever the hook says.
    configure(R"({"products": [{"id": "TIP_S", "title": "Small tip", "price": "0.99", "priceLocale": "en_US"}]})");
    // The new file leaves out "paymentsAllowed", and a missing key counts as not allowed.
    EXPECT_FALSE(store.canMakePayments());
    // TIP_S is still configured and the hook would still approve it, so the missing permission is
    // the one thing left to refuse it.
    auto [refused, refusedError] = pay(answer.products[0]);
    ASSERT_TRUE(refusedError);
    EXPECT_EQ(refusedError->code, kStoreErrorPaymentNotAllowed);
}

TEST_F(ConfiguredStoreTest, AConfigurationItCannotReadFailsTheRequestNamingTheCause) {
    struct Case {
        const char* json;
        // A part of the expected error text. Products are counted from 1 in it, so the only
        // product of the third row is "product 1".
        const char* cause;
    } cases[] = {
        {"{not json", "is not a JSON object"},
        {R"({"paymentsAllowed": "yes"})", "\"paymentsAllowed\" is not true or false"},
        {R"({"products": [{"id": "TIP_S", "title": "Small", "price": 0.99, "priceLocale": "en_US"}]})",
         "product 1 has no \"price\" text"},
        {R"({"product": []})", "unknown key \"product\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        configure(c.json);
        auto answer = products({"TIP_S"});
        ASSERT_TRUE(answer.error);
        const std::string text = errorText(*answer.error);
        // The text has to name the file as well as the cause, so that whoever wrote the
        // configuration knows where to look.
        EXPECT_NE(text.find(configFile.string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        EXPECT_FALSE(store.canMakePayments());
    }
}

TEST_F(ConfiguredStoreTest, TheConfiguredReceiptIsCheckedForThisInstallation) {
    testsupport::TestReceipts receipts(storeTestHome("receipts"));
    // The store's own identifier file is used, so the receipt below is hashed for the very
    // identifier the store will check it against.
    auto id = installationIdentifier(storeTestHome("config") / "installation-id");
    ASSERT_TRUE(id);
    const auto file = receipts.write("receipt", receipts.make({}, *id));
    // The paths are pasted into the JSON as they are, which works as long as they hold no quotes
    // or backslashes.
    configure(R"({"receipt": ")" + file.string() + R"(", "receiptRoot": ")" + receipts.rootPath().string() + R"("})");
    std::string why;
    auto receipt = store.appReceipt(&why);
    ASSERT_TRUE(receipt) << why;
    EXPECT_EQ(receipt->originalApplicationVersion, "1.5");
    bool refreshed = false;
    // Becomes true only if the callback ran and brought no error. With a receipt configured a
    // refresh succeeds, unlike in the first test.
    store.refreshReceipt([&](std::optional<platform::Error> e) { refreshed = !e; });
    answers.runAll();
    EXPECT_TRUE(refreshed);

    // Another installation (its own identifier) gets nothing from the same file.
    ConfiguredStore elsewhere({configFile, storeTestHome("other") / "installation-id", "app.tonaric", nullptr});
    // Same configuration and same receipt; only the identifier file differs. No delivery function
    // is needed because appReceipt() returns its answer directly.
    EXPECT_FALSE(elsewhere.appReceipt(&why));
    EXPECT_NE(why.find("hash"), std::string::npos) << why;
}

}  // namespace
