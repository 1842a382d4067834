#pragma once
// The files the app and its widget share in the application-group container:
//
//   <container>/widgetdata/<name>.widgetconfig   one configuration (XML property list)
//   <container>/widgetdata/images/<name>         one image (PNG)
//
// The group's container is "<data folder>/AppGroups/<group>"; the environment variable
// TONARIC_APP_GROUPS names another folder to hold the group containers (both programs read
// it, so they meet in the same place). Configurations are written atomically, so the other
// program never reads half a file.
//
// Names come from the other program too: a name that is empty, ".", "..", or holds a "/"
// (or a NUL) names no file, so nothing is read or written outside the folder. Images read
// back are PNG only and at most kMaximumWidgetImageSide pixels a side.
//
// Threads: configurations are read and written on the caller's thread (the app: the main
// thread). Image files are written on the coordinator's own background queue, one at a time in
// the order they were asked for; completions run on the main queue.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "WidgetData/WidgetConfiguration.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Image.h"

namespace tonaric {

// The app's group and the kinds of its widgets. The now-playing widget's kind is also the
// name of the configuration the app writes and every widget reads; the app tells the placed
// widgets apart by the last part of their kinds.
inline constexpr const char* kTonaricAppGroup = "group.org.tonaric";
inline constexpr const char* kNowPlayingWidgetKind = "org.tonaric.widget.nowplaying";
inline constexpr const char* kMoreLikeThisWidgetKind = "org.tonaric.widget.morelikethis";
inline constexpr const char* kPlaySomethingForMeWidgetKind = "org.tonaric.widget.playsomethingforme";
inline constexpr int kMaximumWidgetImageSide = 2048;

// The container folder of an application group (not created here).
std::filesystem::path appGroupContainer(const std::string& appGroup);
// Whether a configuration or image name stays inside its folder.
bool isSafeWidgetFileName(const std::string& name);
// An error of the widget files for a log line: its domain and code with the cause its
// details give.
std::string describeWidgetError(const platform::Error& error);

class KWXWidgetCoordinator {
public:
    // Makes the "widgetdata" folder (with its parents) and says so in the diagnostics, with
    // the error when that failed; later writes then fail.
    explicit KWXWidgetCoordinator(std::string appGroup);
    virtual ~KWXWidgetCoordinator() = default;

    const std::string& appGroup() const { return appGroup_; }
    const std::filesystem::path& baseFolder() const { return baseFolder_; }

    // "<base folder>/<name>.widgetconfig"; nothing for a name that is not a safe file name.
    std::optional<std::filesystem::path> urlForConfigurationNamed(const std::string& name) const;
    // The record of the named file; nothing when it is missing, unreadable or no dictionary.
    std::shared_ptr<KWXWidgetConfiguration> getWidgetConfiguration(const std::string& name) const;
    // Writes the record (without its null values) under its name; false when it has no
    // usable name or the write failed.
    bool saveWidgetConfiguration(const KWXWidgetConfiguration& configuration) const;

protected:
    virtual std::shared_ptr<KWXWidgetConfiguration> instantiateWidgetConfigurationFromDict(const platform::Value& dict) const = 0;

private:
    std::string appGroup_;
    std::filesystem::path baseFolder_;
};

class TNWidgetCoordinator : public KWXWidgetCoordinator {
public:
    using Completion = std::function<void()>;

    // The app's group; the images folder is made at the first image write.
    TNWidgetCoordinator();
    explicit TNWidgetCoordinator(std::string appGroup);

    const std::filesystem::path& imageFolder() const { return imageFolder_; }
    std::shared_ptr<TNWidgetConfiguration> getConfiguration(const std::string& name) const;

    // From the memory cache, else read from its file (and cached); nothing when missing or
    // not a readable PNG of an acceptable size.
    platform::graphics::ImagePtr imageNamed(const std::string& name);
    // Stores the image under the name (none removes the entry).
    void setMemoryCacheImage(platform::graphics::ImagePtr image, const std::string& name);
    // On the image queue: writes the image as PNG over the name's file (atomically), or
    // deletes the file for no image; then `completion` on the main queue. A name that is not
    // a safe file name does nothing and never completes. Write failures are not reported.
    void setFileCacheImage(platform::graphics::ImagePtr image, const std::string& name, Completion completion);
    // Both of the above.
    void setImage(platform::graphics::ImagePtr image, const std::string& name, Completion completion);

protected:
    std::shared_ptr<KWXWidgetConfiguration> instantiateWidgetConfigurationFromDict(const platform::Value& dict) const override;

private:
    std::filesystem::path imageFolder_;
    platform::DispatchQueue imageQueue_;
    std::mutex cacheMutex_;
    std::map<std::string, platform::graphics::ImagePtr> imageCache_;
};

}  // namespace tonaric
