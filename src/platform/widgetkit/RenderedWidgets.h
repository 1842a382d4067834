#pragma once
// The folder where the widget host leaves what it drew, for a page to show and to tap:
//
//   <folder>/<kind>.svg     the widget's current entry, drawn (SvgWriter.h)
//   <folder>/links.json     {"generation": N,
//                            "widgets": [{"kind": K, "name": display name, "width": W, "height": H,
//                                         "links": [{"x", "y", "width", "height", "url", "label"}]}]}
//
// N grows with every drawing that changed something, so a reader sees when to fetch the
// pictures again. Both are replaced whole by a rename. A reader takes the file as another
// program's word: an entry of the wrong shape is left out, a kind that is no safe file name
// names no widget.
//
// Threads: any; plain values and file reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

namespace platform::widgetkit {

inline constexpr const char* kRenderedLinksFileName = "links.json";

// "$XDG_RUNTIME_DIR/tonaric/widgets", or "<data folder>/run/widgets" without a runtime folder.
std::filesystem::path defaultWidgetHostFolder();
// Whether a kind can name its picture's file ("<kind>.svg") inside the folder.
bool isSafeWidgetKind(const std::string& kind);
std::string renderedSvgFileName(const std::string& kind);

struct RenderedLink {
    graphics::Rect frame;
    std::string url;
    std::string label;
};

struct RenderedWidget {
    std::string kind;
    std::string displayName;
    graphics::Size size;
    std::vector<RenderedLink> links;
};

struct RenderedWidgets {
    std::uint64_t generation = 0;
    std::vector<RenderedWidget> widgets;

    // Nothing, with `problem` saying why, when the folder holds no readable list.
    static std::optional<RenderedWidgets> read(const std::filesystem::path& folder, std::string* problem = nullptr);
    static RenderedWidgets fromValue(const Value& value);
    Value toValue() const;
    bool write(const std::filesystem::path& folder, std::string* problem = nullptr) const;

    const RenderedWidget* widget(const std::string& kind) const;
    // The link under a point of the widget, or at an index of its list; nothing when there is none.
    std::optional<RenderedLink> linkAt(const std::string& kind, graphics::Point point) const;
    std::optional<RenderedLink> linkAt(const std::string& kind, std::size_t index) const;
};

}  // namespace platform::widgetkit
