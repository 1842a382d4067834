/*
 * Turns a product's price text into display text through ICU: open a currency formatter for the
 * locale, check that it has a real currency, format, then convert UTF-16 to UTF-8. Any failing
 * step gives nothing.
 */
#include "platform/storekit/PriceFormat.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace platform::storekit {

namespace {
// Lets unique_ptr close the formatter on every early return.
struct FormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};
}  // namespace

std::optional<std::string> localizedPrice(const Product& product) {
    if (product.price.empty() || product.priceLocale.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UNumberFormat, FormatCloser> format(
        unum_open(UNUM_CURRENCY, nullptr, 0, product.priceLocale.c_str(), nullptr, &status));
    if (U_FAILURE(status) || !format) return std::nullopt;
    // A locale without a currency keyword formats in "XXX", which is no price.
    UChar currency[4] = {};
    unum_getTextAttribute(format.get(), UNUM_CURRENCY_CODE, currency, 4, &status);
    if (U_FAILURE(status) || u_strlen(currency) != 3 || (currency[0] == 'X' && currency[1] == 'X' && currency[2] == 'X'))
        return std::nullopt;
    std::vector<UChar> text(64);
    // Formats from the decimal text itself, so the price never passes through a binary double.
    int32_t length = unum_formatDecimal(format.get(), product.price.c_str(), static_cast<int32_t>(product.price.size()), text.data(),
                                        static_cast<int32_t>(text.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU calls do nothing while the status holds a failure, so it is cleared before the
        // retry. The failed call returned the length needed; one more unit leaves room for the
        // terminator.
        status = U_ZERO_ERROR;
        text.resize(static_cast<std::size_t>(length) + 1);
        length = unum_formatDecimal(format.get(), product.price.c_str(), static_cast<int32_t>(product.price.size()), text.data(),
                                    static_cast<int32_t>(text.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    // One UTF-16 unit needs at most three UTF-8 bytes: "1,99 €" has 6 units, so 19 bytes are
    // reserved and 9 are kept.
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t written = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text.data(), length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace platform::storekit
