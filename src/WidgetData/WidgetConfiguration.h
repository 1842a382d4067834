#pragma once
// The records kept in the widget configuration files: `KWXWidgetConfiguration`, what the
// coordinator stores, and `TNWidgetConfiguration`, the app's now-playing record.
//
// A configuration file is a property-list dictionary. A field without a value has no key; a
// value of another type than the field's counts as absent, since the file comes from the other
// process: strings must be strings, flags and numbers numbers, the end a date.
//
// Threads: any; records are plain values.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"

namespace tonaric {

class KWXWidgetConfiguration {
public:
    virtual ~KWXWidgetConfiguration() = default;
    // Every field, a missing value as a null (saving drops those keys).
    virtual platform::Value asDictionary() const = 0;
    virtual const std::optional<std::string>& name() const = 0;
    virtual const std::optional<std::string>& displayName() const = 0;
    virtual const std::optional<std::string>& uuid() const = 0;
};

class TNWidgetConfiguration final : public KWXWidgetConfiguration {
public:
    TNWidgetConfiguration() = default;
    // Nothing for a value that is not a dictionary.
    static std::shared_ptr<TNWidgetConfiguration> newWithDictionary(const platform::Value& dictionary);

    platform::Value asDictionary() const override;
    std::string debugDescription() const;

    const std::optional<std::string>& uuid() const override { return uuid_; }
    const std::optional<std::string>& name() const override { return name_; }
    const std::optional<std::string>& displayName() const override { return displayName_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& subTitle() const { return subTitle_; }
    const std::optional<std::string>& imageName() const { return imageName_; }
    const std::optional<platform::graphics::Color>& backgroundColor() const { return backgroundColor_; }
    bool isPlaying() const { return isPlaying_; }
    bool supportsMoreLikeThis() const { return supportsMoreLikeThis_; }
    double duration() const { return duration_; }
    double progress() const { return progress_; }
    const std::optional<platform::Date>& expectedEndOfPlayback() const { return expectedEndOfPlayback_; }

    void setUuid(std::optional<std::string> v) { uuid_ = std::move(v); }
    void setName(std::optional<std::string> v) { name_ = std::move(v); }
    void setDisplayName(std::optional<std::string> v) { displayName_ = std::move(v); }
    void setTitle(std::optional<std::string> v) { title_ = std::move(v); }
    void setSubTitle(std::optional<std::string> v) { subTitle_ = std::move(v); }
    void setImageName(std::optional<std::string> v) { imageName_ = std::move(v); }
    void setBackgroundColor(std::optional<platform::graphics::Color> v) { backgroundColor_ = v; }
    void setIsPlaying(bool v) { isPlaying_ = v; }
    void setSupportsMoreLikeThis(bool v) { supportsMoreLikeThis_ = v; }
    void setDuration(double v) { duration_ = v; }
    void setProgress(double v) { progress_ = v; }
    void setExpectedEndOfPlayback(std::optional<platform::Date> v) { expectedEndOfPlayback_ = v; }

private:
    std::optional<std::string> uuid_, name_, displayName_, title_, subTitle_, imageName_;
    std::optional<platform::graphics::Color> backgroundColor_;
    bool isPlaying_ = false, supportsMoreLikeThis_ = false;
    double duration_ = 0, progress_ = 0;
    std::optional<platform::Date> expectedEndOfPlayback_;
};

}  // namespace tonaric
