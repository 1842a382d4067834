/*
 * Carries the list of drawn widgets between memory and its JSON file, and answers which link lies
 * at a point or index. Writing goes through toValue, reading through fromValue, and the two must
 * agree on the key names. Reading is tolerant entry by entry: a malformed link costs only that
 * link and a malformed widget only that widget, while an unreadable file or a top level that is no
 * dictionary fails the whole read. The lookups then work on the entries that were kept.
 */
#include "platform/widgetkit/RenderedWidgets.h"

#include <cmath>
#include <cstdlib>

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"

namespace platform::widgetkit {

namespace fs = std::filesystem;

namespace {

// Refuses infinities and NaN as well as values that are no number, because a NaN coordinate would
// make every comparison in a hit test false. Zero and negative numbers pass.
std::optional<double> finiteNumber(const Value& v) {
    auto d = v.getDouble();
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

std::optional<RenderedLink> linkFromValue(const Value& v) {
    auto x = finiteNumber(v["x"]), y = finiteNumber(v["y"]), w = finiteNumber(v["width"]), h = finiteNumber(v["height"]);
    const std::string* url = v["url"].getString();
    // The four numbers and the address are required; a missing label just becomes empty text.
    if (!x || !y || !w || !h || !url) return std::nullopt;
    const std::string* label = v["label"].getString();
    return RenderedLink{{*x, *y, *w, *h}, *url, label ? *label : std::string()};
}

}  // namespace

fs::path defaultWidgetHostFolder() {
    // A variable that is set but empty counts as unset; otherwise the path would become relative
    // to the working directory.
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) return fs::path(rt) / "tonaric" / "widgets";
    return files::dataFolder(false) / "run" / "widgets";
}

bool isSafeWidgetKind(const std::string& kind) {
    // "." and ".." are refused as whole names only, so "a..b" passes. The limit counts bytes, not
    // characters, and with ".svg" added the longest name is 204 bytes, below the 255 that common
    // Linux file systems allow.
    if (kind.empty() || kind.size() > 200 || kind == "." || kind == "..") return false;
    // Read as unsigned so the bytes of UTF-8 letters, 0x80 and up, pass; as signed chars they
    // would be negative and fail the test against 0x20.
    for (unsigned char c : kind)
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7f) return false;
    return true;
}

std::string renderedSvgFileName(const std::string& kind) { return kind + ".svg"; }

RenderedWidgets RenderedWidgets::fromValue(const Value& value) {
    RenderedWidgets rendered;
    // Checked before the cast, since -1 would turn into the largest unsigned number. Anything not
    // above 0 leaves the generation at 0.
    if (auto generation = value["generation"].getInteger(); generation && *generation > 0)
        rendered.generation = static_cast<std::uint64_t>(*generation);
    for (const auto& w : value["widgets"].arrayItems()) {
        const std::string* kind = w["kind"].getString();
        auto width = finiteNumber(w["width"]), height = finiteNumber(w["height"]);
        if (!kind || !isSafeWidgetKind(*kind) || !width || !height) continue;
        RenderedWidget widget;
        widget.kind = *kind;
        if (const std::string* name = w["name"].getString()) widget.displayName = *name;
        widget.size = {*width, *height};
        // A dropped link closes the gap: if the second of three is malformed, the third is found
        // at index 1.
        for (const auto& l : w["links"].arrayItems())
            if (auto link = linkFromValue(l)) widget.links.push_back(std::move(*link));
        rendered.widgets.push_back(std::move(widget));
    }
    return rendered;
}

// Writes every entry as it stands, without the checks of fromValue, so a kind that
// isSafeWidgetKind refuses is written but lost on the next read.
Value RenderedWidgets::toValue() const {
    Array widgetValues;
    for (const auto& w : widgets) {
        Array links;
        for (const auto& l : w.links)
            links.push_back(Value::dictionary({{"x", l.frame.x()},
                                               {"y", l.frame.y()},
                                               {"width", l.frame.width()},
                                               {"height", l.frame.height()},
                                               {"url", l.url},
                                               {"label", l.label}}));
        widgetValues.push_back(Value::dictionary(
            {{"kind", w.kind}, {"name", w.displayName}, {"width", w.size.width}, {"height", w.size.height}, {"links", Value(std::move(links))}}));
    }
    return Value::dictionary({{"generation", static_cast<std::int64_t>(generation)}, {"widgets", Value(std::move(widgetValues))}});
}

std::optional<RenderedWidgets> RenderedWidgets::read(const fs::path& folder, std::string* problem) {
    Error error;
    auto bytes = files::readFile(folder / kRenderedLinksFileName, &error);
    if (!bytes) {
        if (problem) *problem = "no widgets have been drawn in " + folder.string() + " (" + error.description() + ")";
        return std::nullopt;
    }
    Value value = parseJson(*bytes, &error);
    // Only the type of the result is tested, so well-formed JSON such as an array is refused too.
    if (!value.isDictionary()) {
        if (problem) *problem = (folder / kRenderedLinksFileName).string() + " is not a list of drawn widgets";
        return std::nullopt;
    }
    return fromValue(value);
}

// The generation is written as it is; raising it after a changed drawing is up to the caller.
// `problem` is touched only on failure.
bool RenderedWidgets::write(const fs::path& folder, std::string* problem) const {
    Error error;
    if (files::writeFileAtomically(folder / kRenderedLinksFileName, toJson(toValue()), &error)) return true;
    if (problem) *problem = (folder / kRenderedLinksFileName).string() + " cannot be written: " + error.description();
    return false;
}

// With two entries of the same kind the first one wins, and both linkAt forms see only its links.
// The pointer is good only while `widgets` stays unchanged.
const RenderedWidget* RenderedWidgets::widget(const std::string& kind) const {
    for (const auto& w : widgets)
        if (w.kind == kind) return &w;
    return nullptr;
}

// Where links overlap, the earlier one in the list is returned. The result is a copy, so it
// outlives this object.
std::optional<RenderedLink> RenderedWidgets::linkAt(const std::string& kind, graphics::Point point) const {
    if (auto w = widget(kind))
        for (const auto& link : w->links)
            if (link.frame.contains(point)) return link;
    return std::nullopt;
}

std::optional<RenderedLink> RenderedWidgets::linkAt(const std::string& kind, std::size_t index) const {
    auto w = widget(kind);
    if (!w || index >= w->links.size()) return std::nullopt;
    return w->links[index];
}

}  // namespace platform::widgetkit
