/*
 * Copies the current settings into plain members, describes those members to the form library by
 * name, and builds one table row per setting whose action writes the member back to where it came
 * from. A change therefore passes from row to member to action to setter: the actions read the
 * member, not the cell, so the member has to hold the new value before the action runs. Most
 * values belong to UITweaks, while the CarPlay and double-tap switches belong to ApplicationState,
 * which may be absent. A setting has to appear in the constructor, in describedClass() and in
 * fields(), with the same key in the last two.
 */
#include "ViewControllers/Settings/UITweaksForm.h"

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

namespace {
// The counterpart of the "== 1" tests in the constructor: on gives 1 and off gives 0, so a value
// saved through here reads back as the same switch position.
std::uint64_t asNumber(bool on) { return on ? 1 : 0; }
}  // namespace

// Uses the tweaks handed in, else those of the state, else the shared ones, and then reads each
// setting once. The state may be null; the two switches that live there then start as off.
UITweaksForm::UITweaksForm(std::shared_ptr<ApplicationState> state, std::shared_ptr<UITweaks> tweaks)
    : state_(std::move(state)), tweaks_(std::move(tweaks)) {
    // This tests the members, not the parameters, which have been moved from and are empty by now.
    // tweaks_ must end up non-null, since the next line and the later saves dereference it.
    if (!tweaks_) tweaks_ = state_ ? state_->tweaks() : UITweaks::sharedTweaks();
    auto& t = *tweaks_;
    minimizeAfterWidgetCommands = t.minimizeAfterWidgetCommands();
    disableCollageHeaderImages = t.disableCollageHeaderImages();
    disableIncludeDeviceNameInSubsonicClientName = t.disableIncludeDeviceNameInSubsonicClientName();
    screenSleepMode = t.screenSleepMode();
    // The null test comes first, so without a state the result is false and no call is made.
    carPlayOfflineMode = state_ && state_->forcedOfflineModeForCarPlay();
    starButtonOnPlayerScreen = t.starButtonOnPlayerScreen();
    // Only 1 counts as on. A stored 2 would show as off and stay 2 until the user moves the
    // switch, when asNumber() replaces it with 0 or 1.
    swipeToChangeTrack = t.playerSwipeMode() == 1;
    doubleTapToPlayPause = state_ && state_->doubleTapToPlayPause();
    enqueueTracksOnTap = t.trackTapAction() == 1;
    enhancedStarring = t.starringMode() == 1;
    fetchArtistImagesFromLastFm = t.artistImagesFromLastFm() == 1;
    enterReaderModeInSafari = t.enterReaderModeInSafari();
    autoDismissOfflineMessage = t.offlineMessageMode() == 1;
    // Copied as it is, including kNoPlaylistTrackLimit: 999999 stays an ordinary number here and
    // becomes a text only in the row's valueTransformer.
    playListTrackLimit = t.playlistTrackLimit();
    restoreFullscreenPlayerOnLaunch = t.restoreFullscreenPlayerOnLaunch();
    disableQueueHeaderImage = t.disableQueueHeaderImage();
    showCachingStatusIndicator = t.showCachingStatusIndicator();
    showStarringStatusIndicator = t.showStarringStatusIndicator();
}

// Maps each key to a member pointer, so that the members can be reached by name. The keys are
// plain strings that have to equal the Field keys in fields(); the compiler will not notice a
// misspelt or forgotten one.
const forms::FormClass& UITweaksForm::describedClass() {
    using F = UITweaksForm;
    // Built on the first call and kept until the program ends, which is what makes returning a
    // reference valid. All forms of this class share it, so it holds member pointers and no values
    // of a particular form.
    static const forms::FormClass cls =
        forms::FormClass("UITweaksForm")
            .property("minimizeAfterWidgetCommands", &F::minimizeAfterWidgetCommands)
            .property("disableCollageHeaderImages", &F::disableCollageHeaderImages)
            .property("disableIncludeDeviceNameInSubsonicClientName", &F::disableIncludeDeviceNameInSubsonicClientName)
            .property("screenSleepMode", &F::screenSleepMode)
            .property("carPlayOfflineMode", &F::carPlayOfflineMode)
            .property("starButtonOnPlayerScreen", &F::starButtonOnPlayerScreen)
            .property("swipeToChangeTrack", &F::swipeToChangeTrack)
            .property("doubleTapToPlayPause", &F::doubleTapToPlayPause)
            .property("enqueueTracksOnTap", &F::enqueueTracksOnTap)
            .property("enhancedStarring", &F::enhancedStarring)
            .property("fetchArtistImagesFromLastFm", &F::fetchArtistImagesFromLastFm)
            .property("enterReaderModeInSafari", &F::enterReaderModeInSafari)
            .property("autoDismissOfflineMessage", &F::autoDismissOfflineMessage)
            .property("playListTrackLimit", &F::playListTrackLimit)
            .property("restoreFullscreenPlayerOnLaunch", &F::restoreFullscreenPlayerOnLaunch)
            .property("disableQueueHeaderImage", &F::disableQueueHeaderImage)
            .property("showCachingStatusIndicator", &F::showCachingStatusIndicator)
            .property("showStarringStatusIndicator", &F::showStarringStatusIndicator);
    return cls;
}

// Builds the rows anew on each call, in the order they are listed. The form must already be owned
// by a shared_ptr, because shared_from_this() throws std::bad_weak_ptr otherwise; for that reason
// this cannot be called from the constructor.
std::optional<std::vector<forms::FieldDescription>> UITweaksForm::fields() {
    // The actions hold the form weakly: a row that outlives the form does not keep it alive, and
    // its action then does nothing.
    std::weak_ptr<UITweaksForm> weak = std::static_pointer_cast<UITweaksForm>(shared_from_this());
    // Each row's action writes its value back at once.
    auto save = [weak](std::function<void(UITweaksForm&, UITweaks&)> write) {
        // The outer lambda takes the setter for one row and the inner one is the action which that
        // row keeps. The setter is moved into the inner one because the outer parameter is gone by
        // the time the action runs.
        return [weak, write = std::move(write)](forms::FormBaseCell&) {
            if (auto self = weak.lock()) write(*self, *self->tweaks_);
        };
    };
    // The same pattern for the two settings kept in ApplicationState.
    auto stateSave = [weak](std::function<void(UITweaksForm&, ApplicationState&)> write) {
        return [weak, write = std::move(write)](forms::FormBaseCell&) {
            auto self = weak.lock();
            // Without a state the switch still changes the form's member, but nothing is stored,
            // and the next form made that way starts from off again.
            if (self && self->state_) write(*self, *self->state_);
        };
    };
    std::vector<forms::FieldDescription> rows;
    // The key has to be one of the names in describedClass(), and the action has to read the
    // member behind that same key; otherwise the row would save a value other than the one it
    // edits.
    rows.push_back(Field("minimizeAfterWidgetCommands").title("Minimize after widget commands")
                       .footer("Stay on the homescreen after performing widget commands.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setMinimizeAfterWidgetCommands(f.minimizeAfterWidgetCommands); })));
    rows.push_back(Field("disableCollageHeaderImages").title("Disable Cover Art Collage Header Images")
                       .footer("Some screen show a collage of random media artwork.\nUse this setting to disable that.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setDisableCollageHeaderImages(f.disableCollageHeaderImages); })));
    rows.push_back(Field("disableIncludeDeviceNameInSubsonicClientName").title("Simple Subsonic Name")
                       .footer("Default name for Subsonic is 'user@Tonaric+devicename'.\nSimple Subsonic name is only 'user@Tonaric'")
                       .action(save([](UITweaksForm& f, UITweaks& t) {
                           t.setDisableIncludeDeviceNameInSubsonicClientName(f.disableIncludeDeviceNameInSubsonicClientName);
                       })));
    // This setting has three choices, not two, so its number is saved unchanged, without
    // asNumber().
    rows.push_back(Field("screenSleepMode").title("Screen Sleep")
                       .options({platform::Value("Follow system settings"), platform::Value("Disabled"),
                                 platform::Value("Disabled when connected to power")})
                       .footer("When screen sleep is OFF, the device screen will not be turned off when inside this app.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setScreenSleepMode(f.screenSleepMode); })));
    // Goes through stateSave because the constructor reads this value from ApplicationState; saved
    // among the tweaks, it would be lost to the next form.
    rows.push_back(Field("carPlayOfflineMode").title("CarPlay Offline Mode")
                       .footer("When ON offline mode will be activated when CarPlay is connected.")
                       .action(stateSave([](UITweaksForm& f, ApplicationState& s) { s.setForcedOfflineModeForCarPlay(f.carPlayOfflineMode); })));
    rows.push_back(Field("starButtonOnPlayerScreen").title("Star from Player Screen")
                       .footer("When ON star/unstar action is available directly on the player screen, replacing the context "
                               "menu action.\nContext menu is still available as either tap or longpress on the cover.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setStarButtonOnPlayerScreen(f.starButtonOnPlayerScreen); })));
    rows.push_back(Field("swipeToChangeTrack").title("Swipe to change track")
                       .footer("Controls swipe action on the player screen.\nWhen ON, swiping left/right on the cover changes "
                               "track.\nWhen OFF, swiping changes screen to queue and info screens.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setPlayerSwipeMode(asNumber(f.swipeToChangeTrack)); })));
    rows.push_back(Field("doubleTapToPlayPause").title("Double-tap Cover To Play/Pause")
                       .footer("When double-tap is OFF, a single-tap triggers the context menu for the current track.")
                       .action(stateSave([](UITweaksForm& f, ApplicationState& s) { s.setDoubleTapToPlayPause(f.doubleTapToPlayPause); })));
    rows.push_back(Field("enqueueTracksOnTap").title("Enqueue tracks when tapped")
                       .footer("When a track is tapped, enqueue the track instead of the container.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setTrackTapAction(asNumber(f.enqueueTracksOnTap)); })));
    rows.push_back(Field("enhancedStarring").title("Enhanced Starring")
                       .footer("Allow starring of genres and playlists.\nStarring of genres and playlists will not be synced "
                               "to server or your other devices.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setStarringMode(asNumber(f.enhancedStarring)); })));
    rows.push_back(Field("fetchArtistImagesFromLastFm").title("Fetch Artist Images From Last.fm")
                       .footer("Fetch artist images from Last.fm if available.\nThis requires Subsonic 5.1.")
                       .action(save([](UITweaksForm& f, UITweaks& t) {
                           t.setArtistImagesFromLastFm(asNumber(f.fetchArtistImagesFromLastFm));
                       })));
    rows.push_back(Field("enterReaderModeInSafari").title("Browser reader mode")
                       .footer("Indicates if browser (last.fm) should initially be in reader-mode.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setEnterReaderModeInSafari(f.enterReaderModeInSafari); })));
    rows.push_back(Field("autoDismissOfflineMessage").title("Auto-dismiss Offline Message")
                       .footer("Automatically dismiss the \"Server is offline\" message.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setOfflineMessageMode(asNumber(f.autoDismissOfflineMessage)); })));
    std::vector<platform::Value> limits;
    // The cast gives all entries the type int, since a braced list mixing int and std::int64_t
    // would not compile here; 999999 fits in an int. The loop variable then widens each one to
    // std::int64_t, the type of the member.
    for (std::int64_t n : {10, 20, 50, 100, 250, static_cast<int>(kNoPlaylistTrackLimit)}) limits.emplace_back(n);
    // The transformer affects only what is displayed: the member and the saved setting keep the
    // number 999999.
    rows.push_back(Field("playListTrackLimit").title("Queue Tracks Limit").options(std::move(limits))
                       .valueTransformer([](const platform::Value& v) -> platform::Value {
                           // An empty getInteger() never equals the limit, so a value that is no
                           // integer falls through and is returned unchanged. For example, 999999
                           // becomes "No limit" while 50 stays 50.
                           if (v.getInteger() == kNoPlaylistTrackLimit) return platform::Value("No limit");
                           return v;
                       })
                       .footer("When starting playback from a container, like \"All Starred Songs\", the number af tracks "
                               "added to the playqueue will be limited to this number.\nThis does not affect how many "
                               "tracks will go into the play queue.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setPlaylistTrackLimit(f.playListTrackLimit); })));
    rows.push_back(Field("restoreFullscreenPlayerOnLaunch").title("Restore player")
                       .footer("Controls whether the fullscreen player should be restored on launch.")
                       .action(save([](UITweaksForm& f, UITweaks& t) {
                           t.setRestoreFullscreenPlayerOnLaunch(f.restoreFullscreenPlayerOnLaunch);
                       })));
    rows.push_back(Field("disableQueueHeaderImage").title("Disable Queue Header Image")
                       .footer("Controls whether the queue will display header image at top.")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setDisableQueueHeaderImage(f.disableQueueHeaderImage); })));
    rows.push_back(Field("showCachingStatusIndicator").title("Show Item Caching Status")
                       .action(save([](UITweaksForm& f, UITweaks& t) { t.setShowCachingStatusIndicator(f.showCachingStatusIndicator); })));
    // The footer speaks for this row and for the caching row above, which has none of its own, so
    // the two belong together in this order.
    rows.push_back(Field("showStarringStatusIndicator").title("Show Item Starring Status")
                       .footer("These settings control if list item status show starring, caching, both or none")
                       .action(save([](UITweaksForm& f, UITweaks& t) {
                           t.setShowStarringStatusIndicator(f.showStarringStatusIndicator);
                       })));
    return rows;
}

}  // namespace tonaric
