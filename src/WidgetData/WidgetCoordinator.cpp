/*
 * Keeps named configurations and images as files under one application-group folder. For a
 * configuration, the base class maps the name to a path and reads or writes the property list,
 * while the derived class chooses the record type built from the dictionary. An image has two
 * homes: a mutex-guarded map, changed at once on the caller's thread, and a PNG file, written
 * later on a serial queue. Lookups try the map first and fill it from the file. A name is checked
 * before it becomes part of a file path.
 */
#include "WidgetData/WidgetCoordinator.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/KitLog.h"

namespace tonaric {

namespace fs = std::filesystem;

namespace {

// The pixel size a PNG header declares, read before decoding so that a huge picture written
// by the other program is refused without allocating it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> widgetPngHeaderSize(const std::string& bytes) {
    // 24 bytes just cover both sizes: 8 of signature, 4 of chunk length and 4 of chunk type, then
    // the width at 16 and the height at 20.
    if (bytes.size() < 24 || platform::graphics::sniffImageFormat(bytes) != platform::graphics::ImageFormat::Png) return std::nullopt;
    // PNG numbers are big-endian: 00 00 08 00 gives 2048. The step through unsigned char matters
    // where char is signed, since 0x80 would otherwise widen to 0xFFFFFF80 and spoil the higher
    // bytes.
    auto be32 = [&](size_t at) {
        return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
    };
    return std::make_pair(be32(16), be32(20));
}

}  // namespace

std::string describeWidgetError(const platform::Error& error) {
    std::string text = error.description();
    // The first key that holds a string wins, so "message" goes before the localized text.
    if (error.userInfo)
        for (const char* key : {"message", "NSLocalizedDescription"})
            if (auto detail = (*error.userInfo)[key].getString()) return text + ": " + *detail;
    return text;
}

fs::path appGroupContainer(const std::string& appGroup) {
    // An empty variable counts as unset; used as a root it would make the path relative to the
    // working directory.
    if (const char* root = std::getenv("TONARIC_APP_GROUPS"); root && *root) return fs::path(root) / appGroup;
    return platform::files::dataFolder() / "AppGroups" / appGroup;
}

bool isSafeWidgetFileName(const std::string& name) {
    // The name must stay a single path component. "a..b" passes, as only a whole component of ".."
    // climbs a folder; a NUL would cut the name short in the system call.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

KWXWidgetCoordinator::KWXWidgetCoordinator(std::string appGroup) : appGroup_(std::move(appGroup)) {
    baseFolder_ = appGroupContainer(appGroup_) / "widgetdata";
    // With an error code the call does not throw, and a folder that already exists is no error, so
    // several coordinators can be made for one group.
    std::error_code ec;
    fs::create_directories(baseFolder_, ec);
    platform::kitLog(ec ? platform::KitLogLevel::Error : platform::KitLogLevel::Info,
                     std::string("KWXWidgetCoordinator: ") + baseFolder_.string() + " (" + (ec ? ec.message() : "no error") + ")");
}

std::optional<fs::path> KWXWidgetCoordinator::urlForConfigurationNamed(const std::string& name) const {
    if (!isSafeWidgetFileName(name)) return std::nullopt;
    // Joined as text because names hold dots: replace_extension() would turn
    // "org.tonaric.widget.nowplaying" into "org.tonaric.widget.widgetconfig", the same file for
    // all three widget kinds.
    return baseFolder_ / (name + ".widgetconfig");
}

std::shared_ptr<KWXWidgetConfiguration> KWXWidgetCoordinator::getWidgetConfiguration(const std::string& name) const {
    auto path = urlForConfigurationNamed(name);
    if (!path) return nullptr;
    const platform::Value dict = platform::readPropertyListFile(*path);
    if (!dict.isDictionary()) return nullptr;
    return instantiateWidgetConfigurationFromDict(dict);
}

bool KWXWidgetCoordinator::saveWidgetConfiguration(const KWXWidgetConfiguration& configuration) const {
    // An absent name becomes an empty one, which the path check refuses, so both cases end in the
    // branch below.
    auto path = urlForConfigurationNamed(configuration.name().value_or(""));
    if (!path) {
        platform::kitLog(platform::KitLogLevel::Error, "saveWidgetConfiguration: a configuration without a usable name is not saved");
        return false;
    }
    // Property lists have no null, so a field without a value is stored by leaving out its key.
    platform::Dictionary stored;
    const platform::Value all = configuration.asDictionary();
    for (const auto& [key, value] : all.dictionaryItems())
        if (!value.isNull()) stored.set(key, value);
    // Saved at every change of the playing track's progress: only a failure is worth a line.
    if (platform::writePropertyListFile(*path, platform::Value(std::move(stored)), platform::PropertyListFormat::Xml)) return true;
    platform::kitLog(platform::KitLogLevel::Error, "saveWidgetConfiguration: cannot write " + path->string());
    return false;
}

TNWidgetCoordinator::TNWidgetCoordinator() : TNWidgetCoordinator(kTonaricAppGroup) {}

// The base class is built first, so baseFolder() is already set when the image folder is derived
// from it.
TNWidgetCoordinator::TNWidgetCoordinator(std::string appGroup)
    : KWXWidgetCoordinator(std::move(appGroup)),
      imageFolder_(baseFolder() / "images"),
      imageQueue_(platform::DispatchQueue::serial("TNWidgetCoordinator.images", platform::QualityOfService::Background)) {}

std::shared_ptr<KWXWidgetConfiguration> TNWidgetCoordinator::instantiateWidgetConfigurationFromDict(const platform::Value& dict) const {
    return TNWidgetConfiguration::newWithDictionary(dict);
}

std::shared_ptr<TNWidgetConfiguration> TNWidgetCoordinator::getConfiguration(const std::string& name) const {
    // The unchecked cast holds because instantiateWidgetConfigurationFromDict() above makes this
    // very type; an override that made another would break it. A null result stays null.
    return std::static_pointer_cast<TNWidgetConfiguration>(getWidgetConfiguration(name));
}

platform::graphics::ImagePtr TNWidgetCoordinator::imageNamed(const std::string& name) {
    if (!isSafeWidgetFileName(name)) return nullptr;
    {
        // The lock covers the lookup alone, so a slow read and decode below does not hold up other
        // threads.
        std::lock_guard lock(cacheMutex_);
        if (auto it = imageCache_.find(name); it != imageCache_.end()) return it->second;
    }
    platform::graphics::ImagePtr image;
    if (auto bytes = platform::files::readFile(imageFolder_ / name)) {
        // Both sides must lie in 1 to 2048: 2048 by 2048 is decoded, 2049 by 10 is not.
        auto size = widgetPngHeaderSize(*bytes);
        if (size && size->first > 0 && size->second > 0 && size->first <= kMaximumWidgetImageSide &&
            size->second <= kMaximumWidgetImageSide)
            image = platform::graphics::Image::decode(*bytes);
    }
    // A failed load passes null, which erases instead of storing, so the failure is not remembered
    // and the next call tries the file again.
    setMemoryCacheImage(image, name);
    return image;
}

void TNWidgetCoordinator::setMemoryCacheImage(platform::graphics::ImagePtr image, const std::string& name) {
    if (name.empty()) return;
    std::lock_guard lock(cacheMutex_);
    if (image)
        imageCache_[name] = std::move(image);
    else
        imageCache_.erase(name);
}

void TNWidgetCoordinator::setFileCacheImage(platform::graphics::ImagePtr image, const std::string& name, Completion completion) {
    if (!isSafeWidgetFileName(name)) return;
    const fs::path file = imageFolder_ / name;
    // The job owns its image, path and completion and does not capture the coordinator, so it
    // needs nothing from it when it runs.
    imageQueue_.async([image = std::move(image), file, completion = std::move(completion)] {
        if (image) {
            // Written over what is there: the newest image always wins, and a reader sees the
            // old picture or the new one, never a mix.
            platform::Error error;
            auto png = image->pngData(&error);
            // A failed encoding skips the write, and either step reports through the same error.
            if (!png || !platform::files::writeFileAtomically(file, *png, &error))
                platform::kitLog(platform::KitLogLevel::Error,
                                 "setFileCacheImage: " + file.string() + " not written (" + describeWidgetError(error) + ")");
        } else {
            std::error_code ec;
            // remove() also returns false for a file that was not there, but without an error, so
            // that case is not logged.
            if (!fs::remove(file, ec) && ec)
                platform::kitLog(platform::KitLogLevel::Error, "setFileCacheImage: " + file.string() + " not deleted (" + ec.message() + ")");
        }
        // Reached after a failure too: completion means the job is over, not that it succeeded.
        if (completion) platform::DispatchQueue::main().async(completion);
    });
}

void TNWidgetCoordinator::setImage(platform::graphics::ImagePtr image, const std::string& name, Completion completion) {
    // Memory comes first, so imageNamed() gives the new picture at once, while the file is still
    // waiting in the queue.
    setMemoryCacheImage(image, name);
    setFileCacheImage(std::move(image), name, std::move(completion));
}

}  // namespace tonaric
