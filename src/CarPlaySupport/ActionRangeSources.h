#pragma once
// The four small lists of numbered rows: the servers, the media folders (after "All Media"),
// the equalizer presets (after "None") and the five album lists. The folder list is built
// again when the focused folder changes; the preset list when the preset in force changes,
// after which the car reads the tree again.
//
// Threads: main thread only.

#include "CarPlaySupport/BaseActionRangeContentSource.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class MediaServerContentSource final : public BaseActionRangeContentSource {
public:
    const char* className() const override { return "MediaServerContentSource"; }
    static std::shared_ptr<MediaServerContentSource> create(const std::shared_ptr<CarPlayController>& controller);
    explicit MediaServerContentSource(const std::shared_ptr<CarPlayController>& controller);
};

class MediaFilterContentSource final : public BaseActionRangeContentSource {
public:
    const char* className() const override { return "MediaFilterContentSource"; }
    static std::shared_ptr<MediaFilterContentSource> create(const std::shared_ptr<CarPlayController>& controller);
    explicit MediaFilterContentSource(const std::shared_ptr<CarPlayController>& controller);

private:
    platform::ObserverToken focusToken_;
};

class EqualizerContentSource final : public BaseActionRangeContentSource {
public:
    const char* className() const override { return "EqualizerContentSource"; }
    static std::shared_ptr<EqualizerContentSource> create(const std::shared_ptr<CarPlayController>& controller);
    explicit EqualizerContentSource(const std::shared_ptr<CarPlayController>& controller);

private:
    platform::ObserverToken activeToken_;
};

class AlbumListsCarPlayContentSource final : public BaseActionRangeContentSource {
public:
    const char* className() const override { return "AlbumListsCarPlayContentSource"; }
    static std::shared_ptr<AlbumListsCarPlayContentSource> create(const std::shared_ptr<CarPlayController>& controller);
    explicit AlbumListsCarPlayContentSource(const std::shared_ptr<CarPlayController>& controller);
};

}  // namespace tonaric
