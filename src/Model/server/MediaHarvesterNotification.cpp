/*
 * Packs a harvest step's type and count into a user-info dictionary for posting, and reads the
 * same two keys back on the receiving side.
 */
#include "Model/server/MediaHarvesterDelegate.h"

namespace tonaric {

const void* MediaHarvesterNotification::notificationObject() {
    // The address of this static is the sender's identity: it stays the same for the whole run,
    // and the value behind it does not matter.
    static const char identity = 0;
    return &identity;
}

void MediaHarvesterNotification::sendNotificationWithType(std::uint64_t type, std::int64_t count) {
    platform::Dictionary info;
    info.set(kMediaHarvesterNotificationTypeKey, platform::Value::fromUnsigned(type));
    info.set(kMediaHarvesterNotificationCountKey, platform::Value(count));
    platform::NotificationCenter::defaultCenter().post(
        kMediaHarvesterNotification, notificationObject(),
        std::make_shared<const platform::Value>(platform::Value(std::move(info))));
}

MediaHarvesterNotification MediaHarvesterNotification::newWithNotification(const platform::Notification* notification) {
    return MediaHarvesterNotification(notification);
}

MediaHarvesterNotification::MediaHarvesterNotification(const platform::Notification* notification) {
    if (notification == nullptr || !notification->userInfo) return;
    const platform::Value& info = *notification->userInfo;
    // A missing or non-integer entry leaves its member at 0, which for the type is also the number
    // of MediaHarvesterNotificationTypeBegin.
    if (auto t = info[kMediaHarvesterNotificationTypeKey].getInteger()) type_ = static_cast<std::uint64_t>(*t);
    if (auto c = info[kMediaHarvesterNotificationCountKey].getInteger()) count_ = *c;
}

}  // namespace tonaric
