#pragma once
// One row the car shows: identifier, title, subtitle, artwork, and whether the car opens it
// (container) or offers to play it (playable). The app may subclass it to remember what the
// row stands for.
//
// Threads: made and changed on the main thread; the car reads copies (ContentItemSnapshot).

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform::carplay {

// A path of indexes from the car's root: the tab first, then the row in each list.
using IndexPath = std::vector<std::int64_t>;
// The index of "no index".
inline constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

// A picture for a row with the size it is shown at; the request hands out the picture for a
// size the car asks for.
class MediaItemArtwork {
public:
    using Request = std::function<graphics::ImagePtr(graphics::Size)>;
    MediaItemArtwork(graphics::Size bounds, Request request) : bounds_(bounds), request_(std::move(request)) {}
    graphics::Size bounds() const { return bounds_; }
    graphics::ImagePtr imageWithSize(graphics::Size size) const { return request_ ? request_(size) : nullptr; }

private:
    graphics::Size bounds_;
    Request request_;
};

class ContentItem {
public:
    explicit ContentItem(std::string identifier) : identifier_(std::move(identifier)) {}
    virtual ~ContentItem() = default;
    ContentItem(const ContentItem&) = delete;
    ContentItem& operator=(const ContentItem&) = delete;

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& subtitle() const { return subtitle_; }
    void setSubtitle(std::string subtitle) { subtitle_ = std::move(subtitle); }
    const std::shared_ptr<const MediaItemArtwork>& artwork() const { return artwork_; }
    void setArtwork(std::shared_ptr<const MediaItemArtwork> artwork) { artwork_ = std::move(artwork); }
    bool isContainer() const { return container_; }
    void setContainer(bool container) { container_ = container; }
    bool isPlayable() const { return playable_; }
    void setPlayable(bool playable) { playable_ = playable; }

    // A plain row with the same values, for a reader on another thread.
    std::shared_ptr<ContentItem> copy() const;

private:
    std::string identifier_;
    std::string title_, subtitle_;
    std::shared_ptr<const MediaItemArtwork> artwork_;
    bool container_ = false;
    bool playable_ = false;
};

using ContentItemPtr = std::shared_ptr<ContentItem>;

// What the car keeps of a row it was handed: plain values it may read on its own thread.
struct ContentItemSnapshot {
    std::string identifier, title, subtitle;
    bool container = false, playable = false;
    graphics::ImagePtr artwork;  // the picture at the artwork's own bounds
    graphics::Size artworkBounds;

    static ContentItemSnapshot of(const ContentItem& item);
};

}  // namespace platform::carplay
