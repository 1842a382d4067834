/*
 * Loads the tip products, buys one of them and reads the app receipt, all through the purchase
 * layer it is given. The layer's asynchronous answers are posted to the main run loop, where the
 * fields are changed and callers are told. Operations serve as signals: one is started when its
 * answer has been dealt with, which sets off whatever waits for it. Products must have arrived
 * before a purchase, because buyProductWithId looks only in the loaded list.
 */
#include "AppStore/TipJarController.h"

#include <cstdio>
#include <set>

#include "Categories/OperationChaining.h"
#include "Logging/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

std::shared_ptr<TipJarController> TipJarController::newWithProductIds(
    std::vector<std::string> productIds, std::shared_ptr<platform::storekit::PurchaseLayer> store) {
    if (productIds.empty() || !store) return nullptr;
    auto controller = std::make_shared<TipJarController>(std::move(productIds), std::move(store));
    // Called after make_shared and not in the constructor, because weak_from_this gives an empty
    // pointer until a shared_ptr owns the object.
    controller->refreshProductsWithCompletion();
    return controller;
}

TipJarController::TipJarController(std::vector<std::string> productIds,
                                   std::shared_ptr<platform::storekit::PurchaseLayer> store)
    : productIds_(std::move(productIds)), store_(std::move(store)) {}

bool TipJarController::available() const { return store_->canMakePayments(); }

TipJarController::Signal TipJarController::refreshProductsWithCompletion(ProductsCompletion completion) {
    // A request in progress is shared: later callers join its signal. Once it is finished or
    // cancelled, the next call asks the store again.
    const bool running = refreshProductsOperation_ && !refreshProductsOperation_->isFinished() &&
                         !refreshProductsOperation_->isCancelled();
    if (!running) {
        auto signal = std::make_shared<platform::Operation>("TipJarController products");
        refreshProductsOperation_ = signal;
        std::weak_ptr<TipJarController> weak = weak_from_this();
        const std::set<std::string> ids(productIds_.begin(), productIds_.end());
        // The signal is held strongly and the controller weakly: if the controller goes away, the
        // signal is still started and waiting completions get the error for a closed tip jar.
        store_->requestProducts(ids, [weak, signal](std::vector<platform::storekit::Product> products,
                                                    std::vector<std::string> invalid,
                                                    std::optional<platform::Error> error) {
            platform::RunLoop::main().post([weak, signal, products = std::move(products), invalid = std::move(invalid),
                                            error = std::move(error)] {
                if (auto self = weak.lock()) {
                    if (error) {
                        // Products from an earlier load stay usable after a failure.
                        self->productsError_ = error;
                        TN_LOG("app", kLogWarning, "[W] The tip products could not be loaded: %s",
                               platform::storekit::errorText(*error).c_str());
                    } else {
                        self->products_ = products;
                        self->productsError_.reset();
                        for (const auto& id : invalid)
                            TN_LOG("app", kLogInfo, "The store has no product %s", id.c_str());
                    }
                }
                // Started last, so that whatever waits for the signal finds products_ and
                // productsError_ already updated.
                signal->start();
            });
        });
    }
    const Signal signal = refreshProductsOperation_;
    if (completion) {
        std::weak_ptr<TipJarController> weak = weak_from_this();
        kwx_addCompletionBlock(signal, [weak, completion = std::move(completion)] {
            platform::RunLoop::main().post([weak, completion] {
                if (auto self = weak.lock()) completion(self->productsError_);
                else
                    completion(platform::storekit::storeError(platform::storekit::kStoreErrorUnknown,
                                                              "The tip jar was closed before the products arrived"));
            });
        });
    }
    return signal;
}

const platform::storekit::Product* TipJarController::productWithId(const std::string& productId) const {
    if (!products_) return nullptr;
    // The pointer returned leads into products_ and is void once a refresh replaces the list, so
    // it must not be kept.
    for (const auto& product : *products_)
        if (product.productIdentifier == productId) return &product;
    return nullptr;
}

void TipJarController::buyProductWithId(const std::string& productId, PaymentCompletion completion) {
    // Captures no controller, so the buyer can hear the outcome even after the controller is gone.
    auto deliverOnMain = [completion = std::move(completion)](platform::storekit::PaymentTransaction transaction,
                                                              std::optional<platform::Error> error) {
        platform::RunLoop::main().post([completion, transaction = std::move(transaction), error = std::move(error)] {
            if (error)
                TN_LOG("app", kLogWarning, "[W] Buying %s failed: %s", transaction.productIdentifier.c_str(),
                       platform::storekit::errorText(*error).c_str());
            if (completion) completion(transaction, error);
        });
    };
    const platform::storekit::Product* product = productWithId(productId);
    if (!product) {
        // The refusal takes the same road as a store answer; the identifier is filled in so that
        // the log and the caller can tell which product was meant.
        platform::storekit::PaymentTransaction none;
        none.productIdentifier = productId;
        deliverOnMain(none, platform::storekit::storeError(platform::storekit::kStoreErrorProductNotAvailable,
                                                           "The store has not offered the product " + productId));
        return;
    }
    store_->addPayment(*product, std::move(deliverOnMain));
}

void TipJarController::readReceipt() {
    std::string why;
    appReceipt_ = store_->appReceipt(&why);
    // Set even when there is no receipt, so that a missing one is not read again at each
    // appReceipt call; a successful refreshAppReceipt reads it anew.
    receiptRead_ = true;
    if (!appReceipt_) TN_LOG("app", kLogInfo, "No app receipt: %s", why.c_str());
}

const std::optional<platform::storekit::AppReceipt>& TipJarController::appReceipt() {
    if (!receiptRead_) readReceipt();
    return appReceipt_;
}

bool TipJarController::haveAppReceipt() { return appReceipt().has_value(); }

std::optional<std::string> TipJarController::originalAppVersion() {
    const auto& receipt = appReceipt();
    return receipt ? receipt->originalApplicationVersion : std::nullopt;
}

TipJarController::Signal TipJarController::refreshAppReceipt() {
    auto signal = std::make_shared<platform::Operation>("TipJarController receipt");
    // Each caller gets a signal of its own, but only the first starts a request; the others wait
    // in the list for that answer.
    receiptSignals_.push_back(signal);
    if (refreshingReceipt_) return signal;
    refreshingReceipt_ = true;
    std::weak_ptr<TipJarController> weak = weak_from_this();
    store_->refreshReceipt([weak](std::optional<platform::Error> error) {
        platform::RunLoop::main().post([weak, error = std::move(error)] {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                // The signals are started after a failure too, so a caller has to look at the
                // error; a receipt read before stays.
                self->receiptError_ = error;
                TN_LOG("app", kLogWarning, "[W] The app receipt could not be refreshed: %s",
                       platform::storekit::errorText(*error).c_str());
            } else {
                self->readReceipt();
                self->receiptError_.reset();
            }
            // The flag is lowered and the list emptied before any signal starts. Work set off by a
            // signal may call refreshAppReceipt again, which then makes a new request and adds to
            // a fresh list, not to the one being walked.
            self->refreshingReceipt_ = false;
            auto signals = std::move(self->receiptSignals_);
            self->receiptSignals_.clear();
            for (const auto& s : signals) s->start();
        });
    });
    return signal;
}

std::string TipJarController::debugDescription() const {
    char line[64];
    std::snprintf(line, sizeof line, "<TipJarController %p:\n", static_cast<const void*>(this));
    std::string out = line;
    if (products_) {
        for (const auto& p : *products_) {
            // The buffer takes only the fixed text and the pointer; the store's texts are joined
            // as strings, so their length is not bound by its 64 bytes.
            std::snprintf(line, sizeof line, "  <SKProduct %p: ", static_cast<const void*>(&p));
            out += line + p.productIdentifier + " " + p.localizedTitle + ", " + p.price + " (" + p.priceLocale + ")>\n";
        }
    }
    return out + ">";
}

}  // namespace tonaric
