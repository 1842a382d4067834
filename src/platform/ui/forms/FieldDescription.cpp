/*
 * Layers one row description over another and keeps a single setting for each key path.
 */
#include "platform/ui/forms/FieldDescription.h"

namespace platform::ui::forms {

// Only set entries carry over, so a merge can replace a title with an empty string but can never
// unset it. The action is taken whole: a named action coming in also drops a function held before.
void FieldDescription::mergeFrom(const FieldDescription& o) {
    if (!o.key.empty()) key = o.key;
    if (o.title) title = o.title;
    if (o.type) type = o.type;
    if (o.header) header = o.header;
    if (o.footer) footer = o.footer;
    if (o.options) options = o.options;
    if (o.defaultValue) defaultValue = o.defaultValue;
    if (o.valueTransformer) valueTransformer = o.valueTransformer;
    if (!o.action.empty()) action = o.action;
    if (o.segue) segue = o.segue;
    if (!o.cell.empty()) cell = o.cell;
    if (o.placeholder) placeholder = o.placeholder;
    if (o.style) style = o.style;
    if (o.overrideHeight) overrideHeight = o.overrideHeight;
    for (const auto& [path, value] : o.cellSettings) setCellSetting(path, value);
}

void FieldDescription::setCellSetting(const std::string& keyPath, std::any value) {
    for (auto& [path, v] : cellSettings)
        if (path == keyPath) {
            v = std::move(value);
            return;
        }
    // New paths go to the end; a replaced one keeps its place.
    cellSettings.emplace_back(keyPath, std::move(value));
}

}  // namespace platform::ui::forms
