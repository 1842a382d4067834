#pragma once
// The tip jar: the tip products with their titles and prices, buying one, and the app's
// receipt for the version the user first obtained. Tips unlock nothing.
//
// One product request runs at a time: callers that ask while one runs join it and are told
// when it ends, through its completion signal (an operation started, and so finished, when
// the answer has been stored).
//
// Threads: main thread. The purchase layer's answers are moved to the main thread before they
// touch the controller; completions run there too.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/storekit/PurchaseLayer.h"

namespace tonaric {

class TipJarController : public std::enable_shared_from_this<TipJarController> {
public:
    using ProductsCompletion = std::function<void(const std::optional<platform::Error>& error)>;
    using PaymentCompletion = std::function<void(const platform::storekit::PaymentTransaction& transaction,
                                                 const std::optional<platform::Error>& error)>;
    using Signal = std::shared_ptr<platform::Operation>;

    static const char* className() { return "TipJarController"; }

    // A controller that asks for its products at once; nothing for an empty list.
    static std::shared_ptr<TipJarController> newWithProductIds(std::vector<std::string> productIds,
                                                               std::shared_ptr<platform::storekit::PurchaseLayer> store);

    // Whether this device may make payments; the tip jar is offered only then.
    bool available() const;
    Signal refreshProductsWithCompletion(ProductsCompletion completion = nullptr);
    const platform::storekit::Product* productWithId(const std::string& productId) const;
    void buyProductWithId(const std::string& productId, PaymentCompletion completion);

    // The receipt, read on first use.
    const std::optional<platform::storekit::AppReceipt>& appReceipt();
    bool haveAppReceipt();
    std::optional<std::string> originalAppVersion();
    // Asks for a fresh receipt. A call while a refresh runs starts nothing; its signal finishes
    // with the running refresh.
    Signal refreshAppReceipt();

    const std::vector<std::string>& productIds() const { return productIds_; }
    const std::optional<std::vector<platform::storekit::Product>>& products() const { return products_; }
    const std::optional<platform::Error>& productsError() const { return productsError_; }
    const Signal& refreshProductsOperation() const { return refreshProductsOperation_; }
    bool refreshingReceipt() const { return refreshingReceipt_; }
    const std::optional<platform::Error>& receiptError() const { return receiptError_; }
    std::string debugDescription() const;

    TipJarController(std::vector<std::string> productIds, std::shared_ptr<platform::storekit::PurchaseLayer> store);

private:
    void readReceipt();

    std::vector<std::string> productIds_;
    std::shared_ptr<platform::storekit::PurchaseLayer> store_;
    std::optional<std::vector<platform::storekit::Product>> products_;
    std::optional<platform::Error> productsError_;
    Signal refreshProductsOperation_;
    bool receiptRead_ = false;
    std::optional<platform::storekit::AppReceipt> appReceipt_;
    bool refreshingReceipt_ = false;
    std::optional<platform::Error> receiptError_;
    std::vector<Signal> receiptSignals_;  // of the running refresh
};

}  // namespace tonaric
