/*
 * Two forms that copy tweak values into their members when built and write a single one back when
 * its row's action runs. A row's key names a property registered in describedClass(), its options
 * are the values it can take, and a value transformer turns each of them into the text shown. The
 * actions hold the form weakly and call the save method of their own row. The two bookmark
 * switches also reload the table that holds their cell; the other saves only call the tweak's
 * setter.
 */
#include "ViewControllers/Settings/PlaybackControlForms.h"

#include <cmath>

#include "Application/UITweaks.h"
#include "ViewControllers/Settings/AudioChoiceForms.h"
#include "platform/ui/TableView.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

// ---- bookmarks -------------------------------------------------------------------------------

BookmarkSettingsForm::BookmarkSettingsForm(std::shared_ptr<UITweaks> tweaks)
    : tweaks_(tweaks ? std::move(tweaks) : UITweaks::sharedTweaks()) {
    // The values are copied once; a tweak changed elsewhere afterwards does not reach a form that
    // already exists.
    autoBookmarking = tweaks_->autoBookmarking();
    // The tweak counts whole seconds, but the member is a double like the options offered in
    // fields().
    durationLimit = static_cast<double>(tweaks_->autoBookmarkDurationMinimum());
    manualBookmarking = tweaks_->manualBookmarking();
    manualDurationLimit = static_cast<double>(tweaks_->manualBookmarkDurationMinimum());
}

const forms::FormClass& BookmarkSettingsForm::describedClass() {
    using F = BookmarkSettingsForm;
    static const forms::FormClass cls = forms::FormClass("BookmarkSettingsForm")
                                            .property("autoBookmarking", &F::autoBookmarking)
                                            .property("durationLimit", &F::durationLimit)
                                            .property("manualBookmarking", &F::manualBookmarking)
                                            .property("manualDurationLimit", &F::manualDurationLimit);
    return cls;
}

// Takes seconds and rounds down to whole minutes: 59 gives "None", 300 gives "5 minutes" and 659
// gives "10 minutes".
std::string BookmarkSettingsForm::durationText(double seconds) {
    if (seconds < 60) return "None";
    return std::to_string(static_cast<long long>(std::floor(seconds / 60))) + " minutes";
}

std::optional<std::vector<forms::FieldDescription>> BookmarkSettingsForm::fields() {
    // The form must already be owned by a shared_ptr here. The actions keep only a weak pointer,
    // so the rows do not hold the form alive, and an action that runs after it is gone does
    // nothing.
    std::weak_ptr<BookmarkSettingsForm> weak = std::static_pointer_cast<BookmarkSettingsForm>(shared_from_this());
    // Seconds, shared by both minimum rows: no minimum, then 5, 10, 15, 30 and 60 minutes.
    const std::vector<platform::Value> minimums = {platform::Value(0.0),    platform::Value(300.0),  platform::Value(600.0),
                                                   platform::Value(900.0),  platform::Value(1800.0), platform::Value(3600.0)};
    // A value that holds no number counts as 0 and so reads "None".
    auto text = [](const platform::Value& v) { return platform::Value(durationText(v.getDouble().value_or(0))); };
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("autoBookmarking").header("Automatic Bookmarks").title("Enabled").type(forms::FieldType::kBoolean)
                       .action([weak](forms::FormBaseCell& cell) {
                           if (auto self = weak.lock()) self->saveAutoBookmarking(&cell);
                       }));
    rows.push_back(Field("durationLimit").title("Minimum Duration").options(minimums).valueTransformer(text)
                       .footer("Only set bookmarks automatically when the played item is longer than this duration.")
                       .action([weak](forms::FormBaseCell&) {
                           if (auto self = weak.lock()) self->saveAutoBookmarkDurationMinimum();
                       }));
    rows.push_back(Field("manualBookmarking").header("Manual Bookmarks").title("Enabled").type(forms::FieldType::kBoolean)
                       .action([weak](forms::FormBaseCell& cell) {
                           if (auto self = weak.lock()) self->saveManualBookmarking(&cell);
                       }));
    rows.push_back(Field("manualDurationLimit").title("Minimum Duration").options(minimums).valueTransformer(text)
                       .footer("Only show manual bookmarking option when the played item is longer than this duration.")
                       .action([weak](forms::FormBaseCell&) {
                           if (auto self = weak.lock()) self->saveManualBookmarkDurationMinimum();
                       }));
    return rows;
}

// The tweak is written before the reload, so whatever the table asks for while reloading already
// sees the new value. The cell may be null, and a cell may have no table; the value is stored in
// both cases.
void BookmarkSettingsForm::saveAutoBookmarking(forms::FormBaseCell* cell) {
    tweaks_->setAutoBookmarking(autoBookmarking);
    if (auto* table = cell ? SingleChoiceSettingsForm::findTableViewForCell(*cell) : nullptr) table->reloadData();
}

void BookmarkSettingsForm::saveManualBookmarking(forms::FormBaseCell* cell) {
    tweaks_->setManualBookmarking(manualBookmarking);
    if (auto* table = cell ? SingleChoiceSettingsForm::findTableViewForCell(*cell) : nullptr) table->reloadData();
}

void BookmarkSettingsForm::saveAutoBookmarkDurationMinimum() {
    // The cast drops any fraction of a second. The options are all whole numbers, so a picked
    // value such as 900.0 is stored as 900 without loss.
    tweaks_->setAutoBookmarkDurationMinimum(static_cast<std::int64_t>(durationLimit));
}

void BookmarkSettingsForm::saveManualBookmarkDurationMinimum() {
    tweaks_->setManualBookmarkDurationMinimum(static_cast<std::int64_t>(manualDurationLimit));
}

// ---- now-playing controls --------------------------------------------------------------------

AppNowPlayingControlsForm::AppNowPlayingControlsForm(std::shared_ptr<UITweaks> tweaks)
    : tweaks_(tweaks ? std::move(tweaks) : UITweaks::sharedTweaks()) {
    playbackRate = tweaks_->playbackRateConfig();
    like = tweaks_->likeConfig();
    timeSkipBackwards = tweaks_->timeSkipBackwardsConfig();
    timeSkipForwards = tweaks_->timeSkipForwardsConfig();
}

const forms::FormClass& AppNowPlayingControlsForm::describedClass() {
    using F = AppNowPlayingControlsForm;
    static const forms::FormClass cls = forms::FormClass("AppNowPlayingControlsForm")
                                            .property("playbackRate", &F::playbackRate)
                                            .property("like", &F::like)
                                            .property("timeSkipBackwards", &F::timeSkipBackwards)
                                            .property("timeSkipForwards", &F::timeSkipForwards);
    return cls;
}

// The codes behave like two flags: 1 is the lock screen, 2 is CarPlay, 3 is both together and 0 is
// neither. A larger stored value gets an empty text instead of a wrong label.
std::string AppNowPlayingControlsForm::activationText(std::uint64_t value) {
    switch (value) {
        case 0: return "Never";
        case 1: return "Lockscreen";
        case 2: return "CarPlay";
        case 3: return "Always";
        default: return "";
    }
}

namespace {
// The titles of the four rows and the section's footer (the app's own wording).
std::string controlTitle(const std::string& key) {
    // Any key not tested here ends up as "Skip Forward", so a further control needs its own line
    // before the last return.
    if (key == "playbackRate") return "Playback Rate";
    if (key == "like") return "Like";
    if (key == "timeSkipBackwards") return "Skip Backward";
    return "Skip Forward";
}
constexpr const char* kControlsFooter =
    "Where the playback rate, like and skip buttons show among the controls of the lock screen and of CarPlay: "
    "never, only on the lock screen, only in CarPlay, or always.";
}  // namespace

// Builds the row the four controls have in common. The key must be one registered in
// describedClass(), and save must be the method that stores that same member; nothing here checks
// that the two belong together.
forms::FieldDescription AppNowPlayingControlsForm::fieldForKey(const std::string& key, void (AppNowPlayingControlsForm::*save)(),
                                                               std::optional<std::string> footer) {
    std::weak_ptr<AppNowPlayingControlsForm> weak = std::static_pointer_cast<AppNowPlayingControlsForm>(shared_from_this());
    Field row(key);
    row.title(controlTitle(key))
        .options({platform::Value::fromUnsigned(0), platform::Value::fromUnsigned(1), platform::Value::fromUnsigned(2),
                  platform::Value::fromUnsigned(3)})
        .valueTransformer([](const platform::Value& v) -> platform::Value {
            // A value without an integer, or with a negative one, gets an empty text, so the cast
            // to unsigned only ever sees zero or more.
            const auto n = v.getInteger();
            return platform::Value(n && *n >= 0 ? activationText(static_cast<std::uint64_t>(*n)) : std::string());
        })
        .action([weak, save](forms::FormBaseCell&) {
            // The locked pointer keeps the form alive until the save method has returned.
            if (auto self = weak.lock()) ((*self).*save)();
        });
    // Only the last row, timeSkipForwards, is given a footer by fields(), so the text closes the
    // section instead of standing under each control.
    if (footer) row.footer(*footer);
    return row;
}

std::optional<std::vector<forms::FieldDescription>> AppNowPlayingControlsForm::fields() {
    using F = AppNowPlayingControlsForm;
    return std::vector<forms::FieldDescription>{
        fieldForKey("playbackRate", &F::save_playbackRate, std::nullopt),
        fieldForKey("like", &F::save_like, std::nullopt),
        fieldForKey("timeSkipBackwards", &F::save_timeSkipBackwards, std::nullopt),
        fieldForKey("timeSkipForwards", &F::save_timeSkipForwards, std::string(kControlsFooter)),
    };
}

// Each setter stores the value and has the remote command manager recompute its commands.
void AppNowPlayingControlsForm::save_playbackRate() { tweaks_->setPlaybackRateConfig(playbackRate); }
void AppNowPlayingControlsForm::save_like() { tweaks_->setLikeConfig(like); }
void AppNowPlayingControlsForm::save_timeSkipBackwards() { tweaks_->setTimeSkipBackwardsConfig(timeSkipBackwards); }
void AppNowPlayingControlsForm::save_timeSkipForwards() { tweaks_->setTimeSkipForwardsConfig(timeSkipForwards); }

}  // namespace tonaric
