/*
 * Answers product, payment and receipt calls from a JSON configuration that is read anew on each
 * call, so an edit takes effect with the next one and nothing parsed is kept. The asynchronous
 * calls do their work on the caller's thread and hand only the completion to deliver();
 * canMakePayments() and appReceipt() answer directly. State shared between calls is the payment
 * hook, guarded by the mutex, and two atomic counters.
 */
#include "platform/storekit/ConfiguredStore.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"
#include "platform/storekit/ReceiptReader.h"

#include <cstdio>
#include <map>

namespace platform::storekit {

// The text goes under the key that errorText() looks up, so a description given here comes back
// unchanged there.
Error storeError(long long code, const std::string& description) {
    return Error(kStoreErrorDomain, code,
                 std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(description)}})));
}

std::string errorText(const Error& error) {
    if (error.userInfo)
        if (const std::string* text = (*error.userInfo)["NSLocalizedDescription"].getString()) return *text;
    return error.description();
}

// The defaults are what a missing file means: no payments, no products and empty receipt paths.
struct ConfiguredStore::Config {
    bool paymentsAllowed = false;
    std::map<std::string, Product> products;
    std::filesystem::path receipt;
    std::filesystem::path receiptRoot;
};

ConfiguredStore::ConfiguredStore(Options options) : options_(std::move(options)) {
    // Empty paths are filled in once here, so the other methods use both without checking.
    if (options_.configFile.empty()) options_.configFile = files::configFolder() / "store.json";
    if (options_.installationIdFile.empty()) options_.installationIdFile = files::configFolder() / "installation-id";
}

// Called with no lock held, so a `deliver` option that runs the work at once may call back into
// the store.
void ConfiguredStore::deliver(std::function<void()> work) const {
    if (options_.deliver) options_.deliver(std::move(work));
    else DispatchQueue::global().async(std::move(work));
}

// Gives either a complete configuration or nothing with *error set; one bad entry discards all
// that was read before it. `error` must not be null.
std::optional<ConfiguredStore::Config> ConfiguredStore::readConfig(Error* error) const {
    Config config;
    std::error_code ec;
    // No file: a store that knows no product and takes no payment.
    if (!std::filesystem::exists(options_.configFile, ec)) return config;
    const std::string where = "the store configuration " + options_.configFile.string();
    auto text = files::readFile(options_.configFile);
    if (!text) {
        *error = storeError(kStoreErrorUnknown, where + " cannot be read");
        return std::nullopt;
    }
    Error parseError;
    const Value json = parseJson(*text, &parseError);
    if (!json.isDictionary()) {
        *error = storeError(kStoreErrorUnknown, where + " is not a JSON object");
        return std::nullopt;
    }
    auto bad = [&](const std::string& what) {
        *error = storeError(kStoreErrorUnknown, where + ": " + what);
        return std::nullopt;
    };
    for (const auto& [key, value] : json.dictionaryItems()) {
        if (key == "paymentsAllowed") {
            if (!value.isBool()) return bad("\"paymentsAllowed\" is not true or false");
            config.paymentsAllowed = *value.getBool();
        } else if (key == "receipt" || key == "receiptRoot") {
            // The two paths are only checked to be non-empty text here; whether the files are
            // usable shows when appReceipt() reads them.
            if (!value.isString() || value.string().empty()) return bad("\"" + key + "\" is not a file path");
            (key == "receipt" ? config.receipt : config.receiptRoot) = value.string();
        } else if (key == "products") {
            if (!value.isArray()) return bad("\"products\" is not a list");
            for (std::size_t i = 0; i < value.size(); ++i) {
                const Value& entry = value[i];
                Product product;
                const std::pair<const char*, std::string*> fields[] = {{"id", &product.productIdentifier},
                                                                       {"title", &product.localizedTitle},
                                                                       {"price", &product.price},
                                                                       {"priceLocale", &product.priceLocale}};
                // All four texts are required. The price is not checked to be a number here;
                // localizedPrice() finds that out. Messages count from one, so a missing price in
                // entry 0 reads: product 1 has no "price" text.
                for (const auto& [name, slot] : fields) {
                    const Value& field = entry[name];
                    if (!field.isString() || field.string().empty())
                        return bad("product " + std::to_string(i + 1) + " has no \"" + name + "\" text");
                    *slot = field.string();
                }
                // emplace keeps the entry already there, so of two products with the same id the
                // first one listed stands.
                config.products.emplace(product.productIdentifier, product);
            }
        } else {
            // An unknown key is an error, so a misspelt name is reported instead of silently
            // leaving a default in force.
            return bad("unknown key \"" + key + "\"");
        }
    }
    return config;
}

bool ConfiguredStore::canMakePayments() const {
    Error error;
    auto config = readConfig(&error);
    // An unreadable configuration simply means no here; the reason is reported by
    // requestProducts() and addPayment().
    return config && config->paymentsAllowed;
}

void ConfiguredStore::requestProducts(const std::set<std::string>& identifiers, ProductsCompletion completion) {
    // Counted before the configuration is read, so failed requests count too.
    ++productRequests_;
    Error error;
    auto config = readConfig(&error);
    std::vector<Product> found;
    std::vector<std::string> invalid;
    // Each identifier lands in exactly one list, in the set's sorted order. When the configuration
    // fails both lists stay empty: the error is reported, and no identifier is called invalid.
    if (config) {
        for (const auto& id : identifiers) {
            auto it = config->products.find(id);
            if (it != config->products.end()) found.push_back(it->second);
            else invalid.push_back(id);
        }
    }
    std::optional<Error> failure;
    if (!config) failure = error;
    // The work owns copies of all it needs and does not capture `this`, so it may run after the
    // store is gone.
    deliver([completion = std::move(completion), found = std::move(found), invalid = std::move(invalid), failure] {
        if (completion) completion(found, invalid, failure);
    });
}

void ConfiguredStore::addPayment(const Product& product, PaymentCompletion completion) {
    PaymentTransaction transaction;
    transaction.productIdentifier = product.productIdentifier;
    std::optional<Error> failure;
    Error error;
    auto config = readConfig(&error);
    PaymentHook hook;
    {
        // The hook is copied under the lock and called after it is released, so a hook may itself
        // call setPaymentHook() without a deadlock.
        std::lock_guard lock(mutex_);
        hook = paymentHook_;
    }
    // The first reason that applies wins: an unknown product while payments are off gives
    // PaymentNotAllowed, not ProductNotAvailable. The hook is asked last, on the caller's thread.
    if (!config) failure = error;
    else if (!config->paymentsAllowed)
        failure = storeError(kStoreErrorPaymentNotAllowed, "Payments are not allowed on this device");
    else if (!config->products.count(product.productIdentifier))
        failure = storeError(kStoreErrorProductNotAvailable, "The store has no product " + product.productIdentifier);
    else if (!hook)
        failure = storeError(kStoreErrorUnknown, "This build has no store to pay");
    else
        failure = hook(product);
    // A transaction starts out as Failed with no identifier, so only success changes it. The first
    // is "local-1"; failed payments use up no number, and each store object counts from one again.
    if (!failure) {
        transaction.state = PaymentTransaction::State::Purchased;
        transaction.transactionIdentifier = "local-" + std::to_string(++transactions_);
    }
    deliver([completion = std::move(completion), transaction, failure] {
        if (completion) completion(transaction, failure);
    });
}

// Success only says that a receipt path is configured; the file is not opened here, and
// appReceipt() does the checking.
void ConfiguredStore::refreshReceipt(RefreshCompletion completion) {
    Error error;
    auto config = readConfig(&error);
    std::optional<Error> failure;
    if (!config) failure = error;
    // There is no store to fetch a receipt from: the configured file is all there is.
    else if (config->receipt.empty())
        failure = storeError(kStoreErrorUnknown, "This build has no store to fetch a receipt from");
    deliver([completion = std::move(completion), failure] {
        if (completion) completion(failure);
    });
}

std::optional<AppReceipt> ConfiguredStore::appReceipt(std::string* why) {
    // `why` may be null, and then the reason is dropped.
    auto none = [why](std::string reason) -> std::optional<AppReceipt> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    Error error;
    auto config = readConfig(&error);
    if (!config) return none(errorText(error));
    if (config->receipt.empty()) return none("no receipt is configured");
    if (config->receiptRoot.empty()) return none("no root certificate is configured for the receipt");
    // The installation identifier is asked for only once both receipt paths are known; the receipt
    // is checked against it and the bundle identifier.
    auto id = installationIdentifier(options_.installationIdFile, &error);
    if (!id) return none(errorText(error));
    return readAppReceipt(config->receipt, config->receiptRoot, options_.bundleIdentifier, *id, why);
}

void ConfiguredStore::setPaymentHook(PaymentHook hook) {
    std::lock_guard lock(mutex_);
    paymentHook_ = std::move(hook);
}

}  // namespace platform::storekit
