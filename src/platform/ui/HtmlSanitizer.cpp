/*
 * Turns an HTML string into a flat list of text blocks made of styled runs, keeping bold, italic,
 * line breaks, lists, web links and a few colours and sizes from the head's style sheet.
 * sanitizeHtml caps the input, rewrites some entity references, parses the result with libxml2 and
 * hands the tree to walk, which feeds a BlockBuilder as it enters and leaves nodes. Markup itself
 * is never copied through: an element either changes the builder's state, is dropped with its
 * content, or is passed over while its children are read. The result owns its strings, so the tree
 * is freed at the end.
 */
#include "platform/ui/HtmlSanitizer.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/foundation/Text.h"

namespace platform::ui {

namespace {

// Dropped with everything inside: what runs, fetches, asks for input or is not text at all.
const std::set<std::string_view> kDroppedElements = {
    "script", "style",  "title",  "iframe",   "frame",  "frameset", "object", "embed",
    "applet", "form",   "input",  "button", "select",   "textarea", "img",    "picture", "source",
    "video",  "audio",  "track",  "canvas", "svg",      "math",   "template", "noscript", "map",
    "link",   "meta",   "base",   "param",  "portal",   "dialog"};

// A no-break space is not in this set, so it survives both trimming and collapsing.
bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result points into the caller's storage and is valid only as long as that is.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isHtmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isHtmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Cuts at the cap without splitting a UTF-8 sequence.
std::string_view capped(std::string_view html, bool& truncated) {
    truncated = html.size() > kMaxDocumentBytes;
    if (!truncated) return html;
    // Steps back while the first byte left out is a continuation byte (10xxxxxx). If the cap falls
    // on the last byte of a three-byte character, end moves back two places to its lead byte and
    // the whole character is left out. Reading html[end] is in range because the input is longer
    // than the cap.
    std::size_t end = kMaxDocumentBytes;
    while (end > 0 && (static_cast<unsigned char>(html[end]) & 0xC0) == 0x80) --end;
    return html.substr(0, end);
}

// References the parser does not know (it reads the HTML 4 set) but the app's decoder does,
// rewritten as numeric references before parsing: a decoded "<" must never become markup.
std::string withKnownEntities(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '&') {
            out += html[i++];
            continue;
        }
        std::size_t j = i + 1;
        while (j < html.size() && j - i <= 32 && std::isalnum(static_cast<unsigned char>(html[j]))) ++j;
        // A bare ampersand, a name without a semicolon or one longer than 32 characters is not
        // treated as a reference: only the ampersand is copied and scanning goes on behind it.
        // Numeric references such as &#60; also take this way, since # is not alphanumeric, and
        // are left to the parser.
        if (j == i + 1 || j >= html.size() || html[j] != ';') {
            out += html[i++];
            continue;
        }
        const std::string name(html.substr(i + 1, j - i - 1));
        const std::string reference(html.substr(i, j - i + 1));
        if (htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str())) == nullptr) {
            const std::string decoded = text::decodeHtmlEntities(reference);
            // Unchanged text means the decoder does not know the name either; the reference is
            // then copied as it stands.
            if (decoded != reference) {
                for (char c : decoded) {
                    // A decoded < is written as &#60;, which the parser reads as text and not as
                    // the start of a tag. The longest result has five characters and a terminator,
                    // so it fits the buffer. Other bytes, including those of UTF-8 sequences, are
                    // copied directly.
                    if (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'') {
                        char buffer[8];
                        std::snprintf(buffer, sizeof buffer, "&#%d;", c);
                        out += buffer;
                    } else {
                        out += c;
                    }
                }
                i = j + 1;
                continue;
            }
        }
        out += reference;
        i = j + 1;
    }
    return out;
}

std::optional<graphics::Color> cssColor(std::string_view value) {
    value = trimmed(value);
    if (value.size() == 7 && value[0] == '#') {
        char* end = nullptr;
        const std::string hex(value.substr(1));
        const unsigned long rgb = std::strtoul(hex.c_str(), &end, 16);
        // The whole string must have been read as hexadecimal: #FF8000 gives 255, 128, 0, while
        // #12zz56 stops at the z and gives no colour.
        if (end && *end == 0)
            return graphics::Color::rgb255(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                                           static_cast<int>(rgb & 0xFF));
        return std::nullopt;
    }
    return graphics::Color::fromCss(value);
}

// The body's font size and colour and the links' colour of a style sheet; nothing else.
void readStyleSheet(std::string_view css, DocumentStyle& style) {
    while (!css.empty()) {
        const std::size_t open = css.find('{');
        if (open == std::string_view::npos) return;
        const std::size_t close = css.find('}', open);
        const std::string_view selector = trimmed(css.substr(0, open));
        // A rule without a closing brace runs to the end of the sheet. The remaining sheet is cut
        // off before any continue below, so each pass makes progress.
        std::string_view body = css.substr(open + 1, (close == std::string_view::npos ? css.size() : close) - open - 1);
        css = close == std::string_view::npos ? std::string_view{} : css.substr(close + 1);
        // The selector must match exactly; a:hover or a list such as "body, p" is skipped.
        const bool isBody = selector == "body", isLink = selector == "a";
        if (!isBody && !isLink) continue;
        while (!body.empty()) {
            const std::size_t semicolon = body.find(';');
            const std::string_view declaration = body.substr(0, semicolon);
            body = semicolon == std::string_view::npos ? std::string_view{} : body.substr(semicolon + 1);
            const std::size_t colon = declaration.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view property = trimmed(declaration.substr(0, colon));
            const std::string_view value = trimmed(declaration.substr(colon + 1));
            if (property == "color") {
                // A value that cannot be read leaves an earlier colour in place; of several
                // readable ones the last wins.
                if (auto color = cssColor(value)) (isBody ? style.textColor : style.linkColor) = color;
            } else if (property == "font-size" && isBody && value.size() > 2 && value.substr(value.size() - 2) == "px") {
                const std::string number(value.substr(0, value.size() - 2));
                char* end = nullptr;
                const double px = std::strtod(number.c_str(), &end);
                // Only a plain pixel number strictly between 0 and 200 counts: "16px" gives 16,
                // while "16 px" is refused because the space is left over after the number.
                if (end && *end == 0 && px > 0 && px < 200) style.fontSize = px;
            }
        }
    }
}

// libxml2's HTML parser stores element names in lower case, so the comparisons in this file need
// no case folding. The view points into the tree.
std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

std::string attribute(const xmlNode* node, const char* name) {
    // xmlGetProp returns a copy that the caller must free. A missing attribute and an empty one
    // both come back as an empty string.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

std::string textContent(const xmlNode* node) {
    std::string out;
    // Reads direct children only, which is enough for a style element: the parser keeps its
    // content as raw text, typically in a CDATA node.
    for (const xmlNode* child = node->children; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            out += reinterpret_cast<const char*>(child->content);
    return out;
}

// Collects blocks of runs while the tree is walked, collapsing white space as HTML does.
class BlockBuilder {
public:
    explicit BlockBuilder(std::vector<FormattedBlock>& out) : out_(out) {}

    // Depths rather than flags: in nested b and strong elements, closing the inner one leaves the
    // text bold.
    int bold = 0, italic = 0;
    std::optional<std::string> link;

    void text(std::string_view s) {
        for (char c : s) {
            // White space is only noted here and written once a visible character follows, even in
            // a later node. So "one " followed by a bold " two" yields a single space, and spaces
            // at the start or end of a block vanish.
            if (isHtmlSpace(c)) {
                pendingSpace_ = true;
                continue;
            }
            if (pendingSpace_ && atLineContent()) {
                // A collapsed space reads as part of the text before it; it belongs to a
                // link only when the text on both sides does.
                const FormattedRun& before = block_.runs.back();
                append(" ", {{}, before.bold, before.italic, before.link == link ? link : std::nullopt});
            }
            pendingSpace_ = false;
            // Characters go in byte by byte, but the style cannot change within one call, so
            // append joins the bytes of a UTF-8 sequence in the same run.
            append(std::string_view(&c, 1), {{}, bold > 0, italic > 0, link});
        }
    }
    void lineBreak() {
        // Spaces before a break are dropped here, and those after it because atLineContent is
        // false behind a newline. The break carries no link, so a link that spans it becomes two
        // runs.
        pendingSpace_ = false;
        append("\n", {{}, bold > 0, italic > 0, std::nullopt});
    }
    // Ends the block being built; the next text starts a new one of that depth and marker.
    void startBlock(int listDepth, std::string marker) {
        flush();
        // Set after flush, which resets the block to the current list depth and no marker.
        block_.listDepth = listDepth;
        block_.marker = std::move(marker);
    }
    void flush() {
        // Trailing line breaks are removed across runs, and runs emptied by that go too. A block
        // left without runs is not stored, so neighbouring ends and starts leave no blank blocks.
        while (!block_.runs.empty()) {
            auto& last = block_.runs.back().text;
            while (!last.empty() && last.back() == '\n') last.pop_back();
            if (!last.empty()) break;
            block_.runs.pop_back();
        }
        if (!block_.runs.empty()) out_.push_back(std::move(block_));
        block_ = FormattedBlock{};
        block_.listDepth = listDepth_;
        pendingSpace_ = false;
    }
    void setListDepth(int depth) { listDepth_ = depth; }

private:
    bool atLineContent() const {
        return !block_.runs.empty() && !block_.runs.back().text.empty() && block_.runs.back().text.back() != '\n';
    }
    void append(std::string_view s, FormattedRun style) {
        if (!block_.runs.empty()) {
            auto& last = block_.runs.back();
            // Text of the same style extends the last run, so a new run appears only where bold,
            // italic or link changes.
            if (last.bold == style.bold && last.italic == style.italic && last.link == style.link) {
                last.text += s;
                return;
            }
        }
        style.text = std::string(s);
        block_.runs.push_back(std::move(style));
    }

    std::vector<FormattedBlock>& out_;
    FormattedBlock block_;
    int listDepth_ = 0;
    bool pendingSpace_ = false;
};

// One open list; next is the number its next item gets if the list is ordered.
struct ListLevel {
    bool ordered = false;
    int next = 1;
};

// Walks the parsed tree without recursion (a hostile document may nest thousands deep).
void walk(const xmlNode* root, FormattedDocument& document) {
    BlockBuilder builder(document.blocks);
    std::vector<ListLevel> lists;
    struct Frame {
        const xmlNode* node;
        std::optional<std::string> savedLink;
    };
    std::vector<Frame> stack;

    auto enter = [&](const xmlNode* node) -> bool {  // false: skip the children
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) builder.text(reinterpret_cast<const char*>(node->content));
            return false;
        }
        // The document node is descended into; comments, processing instructions and the document
        // type are skipped.
        if (node->type != XML_ELEMENT_NODE) return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
        const std::string_view name = nameOf(node);
        if (name == "style") {
            // Only the head's style sheet speaks for the document: one that came with the
            // text in the body could make it unreadable.
            const xmlNode* parent = node->parent;
            if (parent && parent->type == XML_ELEMENT_NODE && nameOf(parent) == "head") readStyleSheet(textContent(node), document.style);
            return false;
        }
        if (kDroppedElements.count(name)) return false;
        // Each change made here must be undone under the same name in leave, which runs for every
        // node, with or without children. An element not named here adds nothing, but its children
        // are still read.
        if (name == "b" || name == "strong") ++builder.bold;
        else if (name == "i" || name == "em") ++builder.italic;
        else if (name == "br") builder.lineBreak();
        else if (name == "p") builder.startBlock(static_cast<int>(lists.size()), {});
        else if (name == "ul" || name == "ol") {
            lists.push_back({name == "ol", 1});
            builder.setListDepth(static_cast<int>(lists.size()));
            builder.startBlock(static_cast<int>(lists.size()), {});
        } else if (name == "li") {
            std::string marker = "\u2022";
            // Each level counts for itself: after a nested list closes, the outer one goes on from
            // its own number. An item outside any list gets a bullet and depth 1.
            if (!lists.empty() && lists.back().ordered) marker = std::to_string(lists.back().next++) + ".";
            builder.startBlock(std::max<int>(1, static_cast<int>(lists.size())), std::move(marker));
        } else if (name == "a") {
            // The attribute is copied into href within this statement, because trimmed only views
            // a temporary string. An address that is refused leaves the text in place without a
            // link.
            const std::string href(trimmed(attribute(node, "href")));
            builder.link = isWebAddress(href) ? std::optional<std::string>(href) : std::nullopt;
        }
        return true;
    };
    auto leave = [&](const Frame& frame) {
        const xmlNode* node = frame.node;
        if (node->type != XML_ELEMENT_NODE) return;
        const std::string_view name = nameOf(node);
        if (name == "b" || name == "strong") --builder.bold;
        else if (name == "i" || name == "em") --builder.italic;
        else if (name == "p" || name == "li") builder.startBlock(static_cast<int>(lists.size()), {});
        else if (name == "ul" || name == "ol") {
            // Popped first, so that the depth used below is that of the surrounding list. The
            // matching push in enter guarantees an element to pop.
            lists.pop_back();
            builder.setListDepth(static_cast<int>(lists.size()));
            builder.startBlock(static_cast<int>(lists.size()), {});
        } else if (name == "a") {
            builder.link = frame.savedLink;
        }
    };

    const xmlNode* node = root;
    while (node) {
        // The link is saved before enter may replace it, so leaving an anchor restores whatever
        // surrounded it.
        Frame frame{node, builder.link};
        if (enter(node) && node->children) {
            stack.push_back(std::move(frame));
            node = node->children;
            continue;
        }
        // Reached by leaves, by childless elements and by skipped ones. For <p>a<b>c</b></p> the
        // order is: enter p, text a, enter b, text c, then the climb below leaves b and p.
        leave(frame);
        // Up until a node has a next sibling; the root's siblings are not ours.
        while (node != root && !node->next && !stack.empty()) {
            node = stack.back().node;
            leave(stack.back());
            stack.pop_back();
        }
        if (node == root) break;
        node = node->next;
    }
    // Stores text that came after the last closed block, which nothing else would end.
    builder.flush();
}

}  // namespace

std::string FormattedBlock::text() const {
    std::string out = marker.empty() ? std::string() : marker + " ";
    for (const auto& run : runs) out += run.text;
    return out;
}

std::string FormattedDocument::text() const {
    std::string out;
    for (const auto& block : blocks) {
        if (!out.empty()) out += "\n";
        out += block.text();
    }
    return out;
}

// Repeats are removed only when adjacent: a link split into runs by bold text or a line break
// counts once, but A, B, A stays three entries.
std::vector<std::string> FormattedDocument::links() const {
    std::vector<std::string> out;
    for (const auto& block : blocks)
        for (const auto& run : block.runs)
            if (run.link && (out.empty() || out.back() != *run.link)) out.push_back(*run.link);
    return out;
}

bool isWebAddress(std::string_view address) {
    std::string lower;
    for (char c : address.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t hostStart;
    if (lower.rfind("https://", 0) == 0) hostStart = 8;
    else if (lower.rfind("http://", 0) == 0) hostStart = 7;
    else return false;
    // An address with nothing between the scheme and the path, query or fragment has no host and
    // is refused.
    if (address.size() <= hostStart || address[hostStart] == '/' || address[hostStart] == '?' || address[hostStart] == '#')
        return false;
    for (char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    return true;
}

FormattedDocument sanitizeHtml(std::string_view html) {
    FormattedDocument document;
    // Capping comes first, so the entity pass works on bounded input, and truncated is set even if
    // the document turns out empty.
    const std::string source = withKnownEntities(capped(html, document.truncated));
    if (trimmed(source).empty()) return document;
    // A function-local static runs its initialiser exactly once, even with several threads
    // calling, so the parser is set up before its first use here.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    // Malformed markup still gives a tree, problems are not printed, and the parser may not use
    // the network.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> parsed(
        htmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
    if (!parsed) return document;
    // An xmlDoc begins with the same fields as an xmlNode, type and children among them, so the
    // walk can start at the document itself.
    walk(reinterpret_cast<const xmlNode*>(parsed.get()), document);
    return document;
}

}  // namespace platform::ui
