#pragma once
// What the app leaves for the widgets in the test's own container: the now-playing
// configuration and its picture.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WidgetData/WidgetCoordinator.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageCodecs.h"

namespace widgettest {

using tonaric::TNWidgetConfiguration;

// A track of `duration` seconds playing at `progress`, ending at `end`, as the app writes it.
inline TNWidgetConfiguration playingConfiguration(double duration, double progress, platform::Date end) {
    TNWidgetConfiguration c;
    c.setUuid("1714A69E-A426-4814-8134-01DF10D6F0E9");
    c.setName(tonaric::kNowPlayingWidgetKind);
    c.setDisplayName("Now Playing");
    c.setBackgroundColor(platform::graphics::Color::rgb255(255, 128, 0));
    c.setTitle("Dawn");
    c.setSubTitle("Aurora Lane");
    c.setImageName("now_playing_image");
    c.setIsPlaying(true);
    c.setSupportsMoreLikeThis(true);
    c.setDuration(duration);
    c.setProgress(progress);
    c.setExpectedEndOfPlayback(end);
    return c;
}

inline void saveConfiguration(const TNWidgetConfiguration& c) {
    ASSERT_TRUE(tonaric::TNWidgetCoordinator().saveWidgetConfiguration(c));
}

// The raw dictionary as the file holds it, for values the record would not write.
inline void saveConfigurationDictionary(const platform::Value& dictionary) {
    auto path = tonaric::TNWidgetCoordinator().urlForConfigurationNamed(tonaric::kNowPlayingWidgetKind);
    ASSERT_TRUE(platform::writePropertyListFile(*path, dictionary, platform::PropertyListFormat::Xml));
}

// A square picture of one colour under `name` in the image store.
inline void saveImage(const std::string& name, int side, platform::graphics::Color color) {
    platform::graphics::Bitmap pixels(side, side);
    pixels.fill(color);
    tonaric::TNWidgetCoordinator coordinator;
    ASSERT_TRUE(platform::files::writeFileAtomically(coordinator.imageFolder() / name, *platform::graphics::encodePng(pixels)));
}

}  // namespace widgettest
