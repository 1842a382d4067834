#pragma once
// What a widget's timeline provider hands the widget host: entries, each shown from its date
// on, and when to ask for the next timeline.
//
// A provider answers through completions, as the phone's widget host expects; the providers
// of this project call them before they return.
//
// Threads: the host calls a provider on a thread of its choosing; nothing here is shared.

#include <concepts>
#include <functional>
#include <optional>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/widgetkit/WidgetFamily.h"

namespace platform::widgetkit {

// An entry is any value with the date from which it is shown.
template <class T>
concept TimelineEntry = requires(const T& entry) {
    { entry.date } -> std::convertible_to<Date>;
};

struct TimelineReloadPolicy {
    enum class Kind {
        AtEnd,  // once the last entry's date has come
        After,  // once `date` has come
        Never,  // only when the app asks for a reload
    };
    Kind kind = Kind::AtEnd;
    Date date;

    static TimelineReloadPolicy atEnd() { return {Kind::AtEnd, Date()}; }
    static TimelineReloadPolicy after(Date date) { return {Kind::After, date}; }
    static TimelineReloadPolicy never() { return {Kind::Never, Date()}; }
};

template <TimelineEntry Entry>
struct Timeline {
    std::vector<Entry> entries;
    TimelineReloadPolicy policy;

    // When the host asks the provider again (nothing: only when the app asks).
    std::optional<Date> reloadDate() const {
        switch (policy.kind) {
            case TimelineReloadPolicy::Kind::After: return policy.date;
            case TimelineReloadPolicy::Kind::AtEnd:
                if (entries.empty()) return std::nullopt;
                return entries.back().date;
            case TimelineReloadPolicy::Kind::Never: return std::nullopt;
        }
        return std::nullopt;
    }
};

// What the host tells a provider about the widget it asks for.
struct TimelineProviderContext {
    WidgetFamily family = WidgetFamily::SystemMedium;
    bool isPreview = false;
    graphics::Size displaySize = widgetFamilySize(WidgetFamily::SystemMedium);
};

template <TimelineEntry Entry>
class TimelineProvider {
public:
    virtual ~TimelineProvider() = default;
    // An entry to draw at once, before anything is known (the widget's empty look).
    virtual Entry placeholder(const TimelineProviderContext& context) const = 0;
    // One entry for the present (the widget gallery, a widget just placed).
    virtual void getSnapshot(const TimelineProviderContext& context, const std::function<void(Entry)>& completion) const = 0;
    // The entries from now on and the reload policy.
    virtual void getTimeline(const TimelineProviderContext& context,
                             const std::function<void(Timeline<Entry>)>& completion) const = 0;
};

// The index of the entry shown at `now`: the last one whose date has come, the first one
// while none has; nothing for no entries. The entries are in date order.
template <TimelineEntry Entry>
std::optional<std::size_t> entryShownAt(const std::vector<Entry>& entries, Date now) {
    if (entries.empty()) return std::nullopt;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (Date(entries[i].date) <= now) shown = i;
    return shown;
}

// The first entry date after `now`, when the widget changes by itself; nothing when none is left.
template <TimelineEntry Entry>
std::optional<Date> nextEntryDateAfter(const std::vector<Entry>& entries, Date now) {
    std::optional<Date> next;
    for (const auto& entry : entries)
        if (Date(entry.date) > now && (!next || Date(entry.date) < *next)) next = entry.date;
    return next;
}

}  // namespace platform::widgetkit
