/*
 * Hides a widget's entry type behind a small virtual interface, so that widgets with different
 * entries can sit in one vector. The constructor pairs a provider with a drawing function for the
 * same entry type. A request then goes through the model to the provider, and each entry that
 * comes back is wrapped into its date and a closure that draws it for a given environment. The
 * setters return the object itself, so calls can be chained. Copies share one const model but keep
 * their own names and families.
 */
#pragma once
// One widget as the host knows it: its kind, the names the widget gallery shows, the sizes it
// comes in, its timeline provider and the view that draws an entry. The entry type stays
// between the provider and the view; the host only sees dated drawings.
//
// Threads: the host's; a configuration holds no state of its own beyond its provider.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgetkit/DisplayList.h"
#include "platform/widgetkit/Timeline.h"

namespace platform::widgetkit {

// Where a widget is drawn.
struct WidgetEnvironment {
    // Family and size are set separately: changing the family alone leaves the size at the medium
    // 329 x 155.
    WidgetFamily family = WidgetFamily::SystemMedium;
    graphics::Size size = widgetFamilySize(WidgetFamily::SystemMedium);
    double cornerRadius = kWidgetCornerRadius;
};

// One entry of a widget, ready to draw.
struct WidgetEntryDrawing {
    Date date;
    std::function<DisplayList(const WidgetEnvironment&)> draw;
};

class StaticConfiguration {
public:
    template <TimelineEntry Entry>
    using Content = std::function<DisplayList(const Entry&, const WidgetEnvironment&)>;

    // Entry is deduced from both arguments, and deduction ignores conversions: a bare lambda or a
    // pointer to a derived provider must first be turned into the exact std::function and
    // shared_ptr types.
    template <TimelineEntry Entry>
    StaticConfiguration(std::string kind, std::shared_ptr<const TimelineProvider<Entry>> provider, Content<Entry> content)
        : kind_(std::move(kind)), model_(std::make_shared<Model<Entry>>(std::move(provider), std::move(content))) {}

    StaticConfiguration& configurationDisplayName(std::string name) {
        displayName_ = std::move(name);
        return *this;
    }
    StaticConfiguration& description(std::string text) {
        description_ = std::move(text);
        return *this;
    }
    StaticConfiguration& supportedFamilies(std::vector<WidgetFamily> families) {
        families_ = std::move(families);
        return *this;
    }

    const std::string& kind() const { return kind_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& descriptionText() const { return description_; }
    const std::vector<WidgetFamily>& families() const { return families_; }

    WidgetEntryDrawing placeholder(const TimelineProviderContext& context) const { return model_->placeholder(context); }
    // Nothing when the provider never called its completion.
    std::optional<WidgetEntryDrawing> snapshot(const TimelineProviderContext& context) const { return model_->snapshot(context); }
    std::optional<Timeline<WidgetEntryDrawing>> timeline(const TimelineProviderContext& context) const {
        return model_->timeline(context);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual WidgetEntryDrawing placeholder(const TimelineProviderContext&) const = 0;
        virtual std::optional<WidgetEntryDrawing> snapshot(const TimelineProviderContext&) const = 0;
        virtual std::optional<Timeline<WidgetEntryDrawing>> timeline(const TimelineProviderContext&) const = 0;
    };

    template <TimelineEntry Entry>
    struct Model final : Concept {
        Model(std::shared_ptr<const TimelineProvider<Entry>> p, Content<Entry> c) : provider(std::move(p)), content(std::move(c)) {}

        WidgetEntryDrawing drawing(Entry entry) const {
            // Read before the entry is moved into the closure, which then owns it together with a
            // copy of the content function. The drawing therefore stays usable after the model is
            // gone.
            const Date date = entry.date;
            return {date, [content = content, entry = std::move(entry)](const WidgetEnvironment& env) { return content(entry, env); }};
        }
        WidgetEntryDrawing placeholder(const TimelineProviderContext& context) const override {
            return drawing(provider->placeholder(context));
        }
        std::optional<WidgetEntryDrawing> snapshot(const TimelineProviderContext& context) const override {
            std::optional<WidgetEntryDrawing> result;
            // The completion must be called before getSnapshot returns, because it writes to a
            // local by reference. If it is called twice, the last entry wins.
            provider->getSnapshot(context, [&](Entry entry) { result = drawing(std::move(entry)); });
            return result;
        }
        std::optional<Timeline<WidgetEntryDrawing>> timeline(const TimelineProviderContext& context) const override {
            std::optional<Timeline<WidgetEntryDrawing>> result;
            provider->getTimeline(context, [&](Timeline<Entry> timeline) {
                // Order, dates and policy carry over unchanged: entries at 9:00, 9:05 and 9:10
                // with the at-end policy give three drawings whose reload date is still 9:10.
                Timeline<WidgetEntryDrawing> drawings;
                drawings.policy = timeline.policy;
                for (auto& entry : timeline.entries) drawings.entries.push_back(drawing(std::move(entry)));
                result = std::move(drawings);
            });
            return result;
        }

        std::shared_ptr<const TimelineProvider<Entry>> provider;
        Content<Entry> content;
    };

    std::string kind_, displayName_, description_;
    std::vector<WidgetFamily> families_{WidgetFamily::SystemSmall, WidgetFamily::SystemMedium, WidgetFamily::SystemLarge};
    std::shared_ptr<const Concept> model_;
};

}  // namespace platform::widgetkit
