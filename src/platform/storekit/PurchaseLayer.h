#pragma once
// The in-app purchase layer as the app sees it: products by identifier, payments, whether
// this device may pay at all, and the app's receipt.
//
// Threads: call from any thread. Product, payment and refresh answers arrive on another
// thread; callers move them where they need them.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::storekit {

// The purchase layer's error domain and the codes this build uses.
inline constexpr const char* kStoreErrorDomain = "SKErrorDomain";
inline constexpr long long kStoreErrorUnknown = 0;
inline constexpr long long kStoreErrorPaymentNotAllowed = 4;
inline constexpr long long kStoreErrorProductNotAvailable = 5;

// An error of that domain whose description says what happened.
Error storeError(long long code, const std::string& description);
// The description of an error for a log line: its text when it has one, else domain and code.
std::string errorText(const Error& error);

struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string price;        // a decimal number as the store gives it, e.g. "0.99"
    std::string priceLocale;  // e.g. "en_US@currency=USD"
};

struct PaymentTransaction {
    enum class State { Purchased, Failed };
    std::string productIdentifier;
    std::string transactionIdentifier;  // empty when the payment failed
    State state = State::Failed;
};

// What the app's receipt says, once its signature and hash are checked.
struct AppReceipt {
    std::string bundleIdentifier;
    std::string applicationVersion;
    std::optional<std::string> originalApplicationVersion;
};

class PurchaseLayer {
public:
    // (products found, identifiers the store does not know, error or nothing)
    using ProductsCompletion =
        std::function<void(std::vector<Product> products, std::vector<std::string> invalid, std::optional<Error> error)>;
    using PaymentCompletion = std::function<void(PaymentTransaction transaction, std::optional<Error> error)>;
    using RefreshCompletion = std::function<void(std::optional<Error> error)>;

    virtual ~PurchaseLayer() = default;

    virtual bool canMakePayments() const = 0;
    virtual void requestProducts(const std::set<std::string>& identifiers, ProductsCompletion completion) = 0;
    virtual void addPayment(const Product& product, PaymentCompletion completion) = 0;
    // Fetches a fresh receipt for the app.
    virtual void refreshReceipt(RefreshCompletion completion) = 0;
    // The app's receipt as it is now; nothing, with *why saying why, when there is none or it
    // does not check out.
    virtual std::optional<AppReceipt> appReceipt(std::string* why) = 0;
};

}  // namespace platform::storekit
