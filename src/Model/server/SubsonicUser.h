#pragma once
// The logged-in user's account as the server describes it, and the server's statement about
// its own licence. Both are made once from a reply and never changed: read them anywhere.

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace tonaric {

class UserProtocol {
public:
    virtual ~UserProtocol() = default;
    virtual const std::string& username() const = 0;
    virtual const std::string& email() const = 0;
    virtual bool settingsRole() const = 0;
    virtual bool podcastRole() const = 0;
    virtual bool shareRole() const = 0;
    virtual bool scrobblingEnabled() const = 0;
    virtual bool adminRole() const = 0;
    virtual bool streamRole() const = 0;
    virtual bool jukeboxRole() const = 0;
    virtual bool commentRole() const = 0;
    virtual bool uploadRole() const = 0;
    virtual bool coverArtRole() const = 0;
    virtual bool downloadRole() const = 0;
};

class SubsonicUser : public UserProtocol {
public:
    // Roles read by their boolean sense (XML replies carry them as text); with no dictionary
    // every field is empty or NO.
    static std::shared_ptr<SubsonicUser> newSubsonicUserFromDict(const platform::Value& userDict);

    const platform::Value& userDict() const { return userDict_; }
    const std::string& username() const override { return username_; }
    const std::string& email() const override { return email_; }
    const platform::Array& foldersAllowed() const { return foldersAllowed_; }
    bool settingsRole() const override { return roles_[0]; }
    bool podcastRole() const override { return roles_[1]; }
    bool shareRole() const override { return roles_[2]; }
    bool scrobblingEnabled() const override { return roles_[3]; }
    bool adminRole() const override { return roles_[4]; }
    bool streamRole() const override { return roles_[5]; }
    bool jukeboxRole() const override { return roles_[6]; }
    bool commentRole() const override { return roles_[7]; }
    bool uploadRole() const override { return roles_[8]; }
    bool coverArtRole() const override { return roles_[9]; }
    bool downloadRole() const override { return roles_[10]; }

    std::string description() const;

private:
    platform::Value userDict_;
    std::string username_;
    std::string email_;
    platform::Array foldersAllowed_;
    bool roles_[11] = {};
};

class SubsonicServerLicense {
public:
    // Nothing when the reply has no "subsonic-response.license".
    static std::shared_ptr<SubsonicServerLicense> newWithDictionary(const platform::Value& reply);

    const std::string& email() const { return email_; }
    bool valid() const { return valid_; }
    const std::optional<platform::Date>& trielExpires() const { return trialExpires_; }
    // The distant future for a valid licence that names no end.
    const std::optional<platform::Date>& licenseExpires() const { return licenseExpires_; }
    std::string debugDescription() const;

private:
    std::string email_;
    bool valid_ = false;
    std::optional<platform::Date> trialExpires_;
    std::optional<platform::Date> licenseExpires_;
};

}  // namespace tonaric
