#pragma once
// The purchase layer of a Linux build. There is no store: products come from a configuration
// file, a JSON object (none by default, and then the store knows no product):
//
//   {"paymentsAllowed": true,
//    "products": [{"id": "...", "title": "...", "price": "0.99", "priceLocale": "en_US@currency=USD"}],
//    "receipt": "/path/to/receipt", "receiptRoot": "/path/to/root.pem"}
//
// Payments are refused unless the file allows them, and even then they succeed or fail only
// through a hook that tests install; with no hook a payment fails with an error saying this
// build has no store. The receipt is the file the configuration names, accepted only when its
// signature leads to the configured root certificate and its hash matches this installation.
// A configuration that cannot be read or has an entry it does not understand fails the
// product request with an error naming the file and the cause.
//
// Threads: every method may be called from any thread; answers are handed to `deliver` (a
// global dispatch queue unless set).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/storekit/PurchaseLayer.h"

namespace platform::storekit {

class ConfiguredStore final : public PurchaseLayer {
public:
    struct Options {
        std::filesystem::path configFile;           // empty: "<config folder>/store.json"
        std::filesystem::path installationIdFile;   // empty: "<config folder>/installation-id"
        std::string bundleIdentifier;               // the receipt must be for this app
        std::function<void(std::function<void()>)> deliver;  // empty: a global dispatch queue
    };
    // Decides a payment: nothing to approve it, an error to fail it.
    using PaymentHook = std::function<std::optional<Error>(const Product& product)>;

    explicit ConfiguredStore(Options options);

    bool canMakePayments() const override;
    void requestProducts(const std::set<std::string>& identifiers, ProductsCompletion completion) override;
    void addPayment(const Product& product, PaymentCompletion completion) override;
    void refreshReceipt(RefreshCompletion completion) override;
    std::optional<AppReceipt> appReceipt(std::string* why) override;

    // Tests decide what a payment does.
    void setPaymentHook(PaymentHook hook);
    std::size_t productRequestCount() const { return productRequests_.load(); }

private:
    struct Config;
    std::optional<Config> readConfig(Error* error) const;
    void deliver(std::function<void()> work) const;

    Options options_;
    mutable std::mutex mutex_;
    PaymentHook paymentHook_;
    std::atomic<std::size_t> productRequests_{0};
    std::atomic<std::uint64_t> transactions_{0};
};

}  // namespace platform::storekit
