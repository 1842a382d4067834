/*
 * Converts a now-playing record to a property-list dictionary and back, key by key. Reading goes
 * through small typed lookups that give an empty optional for a missing or wrongly typed value;
 * flags and numbers then fall back to 0. Writing sets every key, nulls included, and leaves it to
 * the coordinator to drop the nulls. Both directions spell the same keys, so a key changed in one
 * must be changed in the other.
 */
#include "WidgetData/WidgetConfiguration.h"

#include <cstdio>

namespace tonaric {

namespace {

std::optional<std::string> widgetStringField(const platform::Value& d, const char* key) {
    if (const std::string* s = d[key].getString()) return *s;
    return std::nullopt;
}

// A number of the file: an integer, a real or a boolean (property lists keep flags apart).
std::optional<double> widgetNumberField(const platform::Value& d, const char* key) {
    const platform::Value& v = d[key];
    // Booleans are tried first and become 1 or 0, so a flag reads the same whether the file holds
    // true or the number 1.
    if (auto b = v.getBool()) return *b ? 1.0 : 0.0;
    return v.getDouble();
}

platform::Value widgetOptionalValue(const std::optional<std::string>& s) {
    return s ? platform::Value(*s) : platform::Value::null();
}

}  // namespace

std::shared_ptr<TNWidgetConfiguration> TNWidgetConfiguration::newWithDictionary(const platform::Value& d) {
    if (!d.isDictionary()) return nullptr;
    auto c = std::make_shared<TNWidgetConfiguration>();
    c->uuid_ = widgetStringField(d, "uuid");
    c->name_ = widgetStringField(d, "name");
    c->displayName_ = widgetStringField(d, "displayName");
    std::optional<platform::graphics::Color> color;
    if (const std::string* css = d["backgroundColor"].getString()) color = platform::graphics::Color::fromCss(*css);
    // After a read the colour is never absent: a record without one that goes through
    // asDictionary() and back comes out dark grey.
    c->backgroundColor_ = color.value_or(platform::graphics::Color::darkGrayColor());
    c->title_ = widgetStringField(d, "title");
    c->subTitle_ = widgetStringField(d, "subTitle");
    c->imageName_ = widgetStringField(d, "imageName");
    c->isPlaying_ = widgetNumberField(d, "isPlaying").value_or(0) != 0;
    c->supportsMoreLikeThis_ = widgetNumberField(d, "supportsMoreLikeThis").value_or(0) != 0;
    // Taken as the file gives it, negative values included; nowPlayingTimeline() tests the
    // duration before dividing by it.
    c->duration_ = widgetNumberField(d, "duration").value_or(0);
    c->expectedEndOfPlayback_ = d["expectedEndOfPlayback"].getDate();
    c->progress_ = widgetNumberField(d, "progress").value_or(0);
    return c;
}

platform::Value TNWidgetConfiguration::asDictionary() const {
    platform::Dictionary d;
    d.set("uuid", widgetOptionalValue(uuid_));
    d.set("name", widgetOptionalValue(name_));
    d.set("displayName", widgetOptionalValue(displayName_));
    d.set("backgroundColor", backgroundColor_ ? platform::Value(backgroundColor_->toCss()) : platform::Value::null());
    d.set("title", widgetOptionalValue(title_));
    d.set("subTitle", widgetOptionalValue(subTitle_));
    d.set("imageName", widgetOptionalValue(imageName_));
    d.set("isPlaying", isPlaying_);
    d.set("supportsMoreLikeThis", supportsMoreLikeThis_);
    d.set("duration", duration_);
    d.set("expectedEndOfPlayback", expectedEndOfPlayback_ ? platform::Value(*expectedEndOfPlayback_) : platform::Value::null());
    d.set("progress", progress_);
    return platform::Value(std::move(d));
}

std::string TNWidgetConfiguration::debugDescription() const {
    // The fixed buffers take only the pointer, the flag and the numbers, whose printed length is
    // bounded; the texts, of any length, are joined as strings.
    char head[64];
    std::snprintf(head, sizeof head, "<TNWidgetConfiguration %p: '", static_cast<const void*>(this));
    auto text = [](const std::optional<std::string>& s) { return s.value_or("(null)"); };
    char tail[96];
    std::snprintf(tail, sizeof tail, "', playing=%s, duration=%g, progress=%g", isPlaying_ ? "YES" : "NO", duration_, progress_);
    return head + text(name_) + "' (" + text(displayName_) + ", " + text(uuid_) + ")> '" + text(title_) + tail;
}

}  // namespace tonaric
