#pragma once
// Turns an HTML document from outside (a biography, album notes, a description) into plain
// formatted text that can be shown without a browser engine: paragraphs and list items of
// runs that are bold, italic or a link. Everything else is dropped.
//
// The document is read by libxml2's tolerant HTML parser, so unclosed and misnested tags,
// stray entities and half documents read the way a browser would read them. What is kept:
// `b`/`strong` (bold), `i`/`em` (italic), `br` (a line break), `p` (a paragraph), `ul`, `ol`
// and `li` (list items with their bullet or number), and `a` whose `href` is an absolute
// http or https address (a link run). Scripts, style sheets, frames, forms, images, media
// and the document head are dropped with their content; any other element keeps only its
// text. Nothing is ever fetched. Input beyond `kMaxDocumentBytes` is cut off before parsing.
//
// The style sheet in the document's head is read for the two things the text view honours:
// the body's font size and colour, and the links' colour; a style sheet in the body is not.
//
// Threads: any (each call parses on its own).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"

namespace platform::ui {

struct FormattedRun {
    std::string text;  // UTF-8; "\n" is a line break
    bool bold = false;
    bool italic = false;
    std::optional<std::string> link;
    friend bool operator==(const FormattedRun&, const FormattedRun&) = default;
};

struct FormattedBlock {
    std::vector<FormattedRun> runs;
    int listDepth = 0;   // 0: a paragraph; 1 and more: a list item that deep
    std::string marker;  // a list item's "•" or "3."
    std::string text() const;
};

// What the document's style sheet says of its text (unset: the viewer's own choice).
struct DocumentStyle {
    std::optional<double> fontSize;  // pixels
    std::optional<graphics::Color> textColor, linkColor;
};

struct FormattedDocument {
    std::vector<FormattedBlock> blocks;
    DocumentStyle style;
    bool truncated = false;  // the input was longer than the cap
    // All visible text, blocks separated by line feeds.
    std::string text() const;
    // Every link address in document order.
    std::vector<std::string> links() const;
};

inline constexpr std::size_t kMaxDocumentBytes = 1 << 20;

FormattedDocument sanitizeHtml(std::string_view html);

// An absolute http or https address with a host ("https://x.org/a"), scheme in any case.
bool isWebAddress(std::string_view address);

}  // namespace platform::ui
