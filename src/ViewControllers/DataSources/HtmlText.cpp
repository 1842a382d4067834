/*
 * Builds the escaped copy in one pass over the input, so the ampersands it inserts are not escaped
 * again.
 */
#include "ViewControllers/DataSources/HtmlText.h"

namespace tonaric {

// Escape each text once: a second call turns "&lt;" into "&amp;lt;".
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace tonaric
