#pragma once
// A row of the car's tree that remembers what it stands for: a library record, or an action
// number (CarPlayActionItems.cpp). It applies the car's depth limit (a container at or below
// the limit becomes a playable leaf) and loads the record's cover as its artwork.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "platform/carplay/ContentItem.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace tonaric {

class DecadeModel;
using platform::graphics::ImagePtr;

class TNContentItem : public platform::carplay::ContentItem, public std::enable_shared_from_this<TNContentItem> {
public:
    using Ptr = std::shared_ptr<TNContentItem>;

    // A record row: title the record's name, subtitle its car subtitle; a container when the
    // record holds tracks and is not a genre; playable when it is not a container or has an
    // action.
    static Ptr newContentItemForAudioEntity(const AudioEntity::Ptr& entity);
    static Ptr newContentItemForAudioEntity(const AudioEntity::Ptr& entity, std::uint64_t action);
    static Ptr newContentItemForAudioEntity(const AudioEntity::Ptr& entity, std::uint64_t action, std::string identifier);
    // A menu row: a container, not playable.
    static Ptr newContentItemWithTitle(std::string title, std::string subTitle, std::string identifier);
    static Ptr newContentItemWithTitle(std::string title, std::string subTitle, std::uint64_t action, std::string identifier);
    // The row of an action number (CarPlayActionItems.cpp); nothing for a range entry beyond
    // its list.
    static Ptr createItemForAction(std::uint64_t action);
    // A decade row: titled with the decade's name, played (decade radio), never opened.
    static Ptr newContentItemForDecadeModel(const std::shared_ptr<DecadeModel>& decade);
    // The identifier of a record: its server id, else its object URI, else its address.
    static std::string identifierForAudioEntity(const AudioEntity& entity);

    explicit TNContentItem(std::string identifier) : ContentItem(std::move(identifier)) {}

    AudioEntity::Ptr audioEntity() const { return audioEntity_.lock(); }
    void setAudioEntity(const AudioEntity::Ptr& entity) { audioEntity_ = entity; }
    std::shared_ptr<DecadeModel> decadeModel() const { return decadeModel_.lock(); }
    std::uint64_t action() const { return action_; }

    bool hierarchyDepthReached() const { return hierarchyDepthReached_; }
    // Once reached, a container reads "CarPlay depth limit reached" and becomes a playable
    // leaf; nothing turns that back.
    void setHierarchyDepthReached(bool reached);

    const ImagePtr& image() const { return image_; }
    // The asset the row's picture was made from; empty for a drawn picture or none.
    const std::string& imageName() const { return imageName_; }
    void setImageName(std::string name) { imageName_ = std::move(name); }
    void setImage(ImagePtr image) { image_ = std::move(image); }
    // Artwork at the picture's own size, handing out that picture for every size asked.
    void setArtworkFromImage(const ImagePtr& image);
    // Loads the record's cover unless an image is already there.
    void loadArtworkWithSize(platform::graphics::Size size, ImagePtr defaultImage);
    // Loads it in any case: on the next main-loop turn, through an off-screen image view of
    // that size; without a cover the default image is kept and the artwork stays.
    void _loadArtworkWithSize(platform::graphics::Size size, ImagePtr defaultImage);
    // 0.1 s later, takes title, subtitle and image from a fresh row of the same action, and
    // tells the car when that changed how the row looks.
    void refreshDisplayData();
    std::string debugDescription() const;

private:
    void initForAudioEntity(const AudioEntity::Ptr& entity, std::uint64_t action);

    std::weak_ptr<AudioEntity> audioEntity_;
    std::weak_ptr<DecadeModel> decadeModel_;
    std::uint64_t action_ = 0;
    bool hierarchyDepthReached_ = false;
    ImagePtr image_;
    std::string imageName_;
    // Holds a cover load in progress.
    std::shared_ptr<void> loader_;
};

// The sources hand out rows at this size.
inline constexpr platform::graphics::Size kCarPlayArtworkSize{100, 100};

}  // namespace tonaric
