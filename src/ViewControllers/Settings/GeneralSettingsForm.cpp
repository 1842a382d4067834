/*
 * Describes the main settings screen to the form kit. The constructor copies the bit rate limits,
 * sample rate and radio buffer into plain fields; describedClass ties keys to those fields and to
 * factories for the sub forms, and fields() lists the rows under the same keys. When one of those
 * four rows changes, its action calls a save method that writes the field back to the application
 * state or the tweaks. The state may be missing, and the code then falls back to defaults, while
 * the tweaks are used without a check.
 */
#include "ViewControllers/Settings/GeneralSettingsForm.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "DeepLinks/QuickActionsManager.h"
#include "Logging/Log.h"
#include "ViewControllers/Settings/AppIconSelectorForm.h"
#include "ViewControllers/Settings/AppQuickActionsForm.h"
#include "ViewControllers/Settings/AudioRendererIntegrationsForm.h"
#include "ViewControllers/Settings/FormActionSend.h"
#include "ViewControllers/Settings/GeneralSettingsTexts.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "ViewControllers/Settings/SettingsFormRegistry.h"
#include "ViewControllers/Settings/ThemeCells.h"
#include "ViewControllers/Settings/ThemeSettingsForm.h"
#include "ViewControllers/Settings/TonaricFormCells.h"
#include "ViewControllers/Settings/UIConfigForm.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;
using platform::Value;

namespace {
constexpr const char* kWifiExceptionsFormClass = "WifiBitRateOverridesForm";

// Keeps the order of the list, which becomes the order of the options in the row.
std::vector<Value> unsignedOptions(std::initializer_list<std::uint64_t> values) {
    std::vector<Value> options;
    for (auto v : values) options.push_back(Value::fromUnsigned(v));
    return options;
}

// A value that holds no integer is shown as 0 bytes.
Value byteCountValue(const Value& v) { return Value(byteCountText(v.getInteger().value_or(0))); }
}  // namespace

GeneralSettingsForm::GeneralSettingsForm(AppearanceSettingsEnvironment environment) : env_(std::move(environment)) {
    // Tweaks given by the caller win, then those of the state, then the shared ones. This has to
    // come first, because the lines below and two of the save methods use them without a null
    // check.
    if (!env_.tweaks) env_.tweaks = env_.state ? env_.state->tweaks() : UITweaks::sharedTweaks();
    // With no state the two limits keep the values their declarations give them.
    if (env_.state) {
        wifiBitRate = env_.state->wifiBitRateLimit();
        cellularBitRate = env_.state->cellularBitRateLimit();
    }
    preferredSampleRate = env_.tweaks->preferredSampleRate();
    netRadioBuffer = env_.tweaks->netRadioBuffer();
    TN_LOG("settings", kLogInfo, "getFreeDiskspace() = %s", std::to_string(freeDiskSpace()).c_str());
    // Logged last, so that the dump shows the limits and tweaks just copied in.
    TN_LOG("settings", kLogInfo, "%s", debugDescription().c_str());
}

std::shared_ptr<forms::Form> GeneralSettingsForm::otherSettingsForm(const std::string& className,
                                                                    const std::function<std::shared_ptr<forms::Form>()>& fallback) const {
    // A form registered under the class name takes precedence over the built-in one. The fallback
    // runs just when the registry has none, and with no fallback the result is null.
    if (auto made = makeRegisteredSettingsForm(className)) return made;
    return fallback ? fallback() : nullptr;
}

const forms::FormClass& GeneralSettingsForm::describedClass() {
    using F = GeneralSettingsForm;
    // Built on the first call and shared by all forms of this class, so the factories must not
    // capture a particular form; they receive the one concerned as their parameter.
    static const forms::FormClass cls =
        forms::FormClass("GeneralSettingsForm")
            .subForm("replayGainForm", &F::replayGainForm, [](const F& f) { return std::make_shared<AudioReplayGainSettingsForm>(f.env_.tweaks); })
            .subForm("crossfadeForm", &F::crossfadeForm, [](const F& f) { return std::make_shared<AudioCrossfadeSettingsForm>(f.env_.state); })
            .property("preferredSampleRate", &F::preferredSampleRate)
            .property("forwardSkip", &F::forwardSkip)
            .property("backwardSkip", &F::backwardSkip)
            .subForm("bookmarkSettingsForm", &F::bookmarkSettingsForm, [](const F& f) { return std::make_shared<BookmarkSettingsForm>(f.env_.tweaks); })
            .subForm("advancedAudioSettingsForm", &F::advancedAudioSettingsForm,
                     [](const F& f) { return std::make_shared<AdvancedAudioSettingsForm>(f.env_.tweaks); })
            .subForm("integrationsForm", &F::integrationsForm,
                     [](const F& f) {
                         // Capturing the parameter by reference is fine here, since
                         // otherSettingsForm calls the fallback before it returns and does not
                         // store it. The theme, tweaks and quick action factories below rely on
                         // the same.
                         return f.otherSettingsForm("AudioRendererIntegrationsForm", [&f]() -> std::shared_ptr<forms::Form> {
                             return std::make_shared<AudioRendererIntegrationsForm>(serverStatusServices(f.env_.state));
                         });
                     })
            .subForm("appNowPlayingControlsForm", &F::appNowPlayingControlsForm,
                     [](const F& f) { return std::make_shared<AppNowPlayingControlsForm>(f.env_.tweaks); })
            .property("cellularBitRate", &F::cellularBitRate)
            .property("wifiBitRate", &F::wifiBitRate)
            .subForm("wifiBitRateExceptions", &F::wifiBitRateExceptions, [](const F& f) { return f.otherSettingsForm(kWifiExceptionsFormClass, nullptr); })
            .subForm("upgradeCachedAudioForm", &F::upgradeCachedAudioForm, [](const F& f) { return std::make_shared<UpgradeCachedAudioForm>(f.env_.tweaks); })
            .subForm("backgroundDownloadsForm", &F::backgroundDownloadsForm,
                     [](const F& f) { return std::make_shared<BackgroundDownloadsForm>(f.env_.tweaks); })
            .property("netRadioBuffer", &F::netRadioBuffer)
            .subForm("UITheme", &F::UITheme,
                     [](const F& f) {
                         return f.otherSettingsForm("ThemeSettingsForm", [&f] { return std::make_shared<ThemeSettingsForm>(f.env_); });
                     })
            .subForm("uiConfigForm", &F::uiConfigForm,
                     [](const F& f) { return f.otherSettingsForm("UIConfigForm", [&f] { return std::make_shared<UIConfigForm>(f.env_); }); })
            .subForm("appQuickActionsForm", &F::appQuickActionsForm,
                     [](const F& f) {
                         return f.otherSettingsForm("AppQuickActionsForm", [&f] {
                             // The cast gives null when the state's manager is of another type,
                             // and a missing state gives null as well; the form is then made
                             // without a manager.
                             auto manager = f.env_.state ? std::dynamic_pointer_cast<QuickActionsManager>(f.env_.state->quickActionsManager()) : nullptr;
                             return std::make_shared<AppQuickActionsForm>(f.env_.tweaks, manager);
                         });
                     })
            .subForm("appIconSelectorForm", &F::appIconSelectorForm,
                     [](const F& f) { return f.otherSettingsForm("AppIconSelectorForm", [] { return std::make_shared<AppIconSelectorForm>(); }); })
            .property("spaceUsed", &F::spaceUsed)
            .property("maxCacheSize", &F::maxCacheSize)
            .property("minFreeSpace", &F::minFreeSpace)
            .property("spaceUsedImages", &F::spaceUsedImages)
            .property("maxCacheSizeImages", &F::maxCacheSizeImages);
    return cls;
}

void GeneralSettingsForm::forgetSubFormsOfOtherServers() {
    // Concerns one kind of form, which is bound to a media provider. If that provider is no longer
    // the selected one, the form is dropped so that its old server's credentials are not shown
    // again; an integrations form of another type casts to null and stays.
    auto cast = std::dynamic_pointer_cast<GoogleCastCredentialsForm>(integrationsForm);
    const auto selected = env_.state ? env_.state->selectedMediaProvider() : nullptr;
    if (cast && cast->server() != selected) integrationsForm.reset();
}

std::uint64_t GeneralSettingsForm::freeDiskSpace() const {
    const auto& read = env_.state ? env_.state->environment().freeDiskSpace : nullptr;
    // Both failures are logged and reported as 0, so callers cannot tell them from a full disk.
    // For the minimum free space row, 0 becomes a maximum below the minimum, the case stepperField
    // allows for.
    if (!read) {
        TN_LOG("settings", kLogError, "[E] getFreeDiskspace: error = %s", "no way to read the free space of the data folder's volume");
        return 0;
    }
    auto free = read();
    if (!free) {
        TN_LOG("settings", kLogError, "[E] getFreeDiskspace: error = %s", "the free space of the data folder's volume could not be read");
        return 0;
    }
    return *free;
}

std::string GeneralSettingsForm::debugDescription() const {
    const std::pair<const char*, std::string> values[] = {
        {"forwardSkip", std::to_string(forwardSkip)},
        {"backwardSkip", std::to_string(backwardSkip)},
        {"spaceUsed", std::to_string(spaceUsed)},
        {"maxCacheSize", std::to_string(maxCacheSize)},
        {"minFreeSpace", std::to_string(minFreeSpace)},
        {"spaceUsedImages", std::to_string(spaceUsedImages)},
        {"maxCacheSizeImages", std::to_string(maxCacheSizeImages)},
        {"wifiBitRate", std::to_string(wifiBitRate)},
        {"cellularBitRate", std::to_string(cellularBitRate)},
        {"preferredSampleRate", std::to_string(preferredSampleRate)},
        {"netRadioBuffer", std::to_string(netRadioBuffer)},
    };
    std::string text = "SettingsForm:";
    // Each value goes on its own indented line, such as "wifiBitRate = 320", in the order of the
    // table above.
    for (const auto& [name, number] : values) text += "\n  " + std::string(name) + " = " + number;
    return text;
}

// ---- rows ------------------------------------------------------------------------------------

namespace {
// A stepper row whose maximum is below its minimum keeps the minimum: the kit's stepper then
// takes the minimum as maximum and stays usable.
forms::FieldDescription stepperField(const std::string& key, double step, double minimum, double maximum) {
    // The title suits the two cache size rows; minFreeSpaceField replaces it afterwards. The
    // stored value stays a plain byte count, and the transformer changes just the text shown.
    return Field(key).title("Max Size").cell(forms::formCellClass<TonaricStepperCell>())
        .set("stepper.stepValue", step).set("stepper.minimumValue", minimum).set("stepper.maximumValue", maximum)
        .valueTransformer(byteCountValue);
}
}  // namespace

forms::FieldDescription GeneralSettingsForm::maxCacheSizeField() {
    const double used = env_.state ? static_cast<double>(env_.state->fileCacheUsedSpace()) : 0;
    // The space the cache already occupies is added to the free space, because it counts toward
    // the cache's own size. With 2 GB free and 1 GB cached the limit can go up to 3 GB; with free
    // space alone, a limit equal to a large existing cache might be out of reach. The step also
    // serves as the minimum, so the limit cannot be stepped down to 0.
    return stepperField("maxCacheSize", kMaxCacheSizeStep, kMaxCacheSizeStep, static_cast<double>(freeDiskSpace()) + used);
}

forms::FieldDescription GeneralSettingsForm::minFreeSpaceField() {
    // Here the maximum is the free space alone, as this row reserves part of what is free now. The
    // figure is read when the row is built and does not follow the disk afterwards.
    forms::FieldDescription row = stepperField("minFreeSpace", kMinFreeSpaceStep, kMinFreeSpaceStep, static_cast<double>(freeDiskSpace()));
    row.title = "Min Free Space";
    return row;
}

forms::FieldDescription GeneralSettingsForm::maxCacheSizeImagesField() {
    // Counts the image cache's own space, not that of the audio files, while the free space part
    // is the same for both.
    const double used = env_.state ? static_cast<double>(env_.state->imageCacheUsedSpace()) : 0;
    return stepperField("maxCacheSizeImages", kImageCacheSizeStep, kImageCacheSizeStep, static_cast<double>(freeDiskSpace()) + used);
}

forms::FieldDescription GeneralSettingsForm::clearCacheField(const std::string& title, const std::string& action,
                                                             const std::string& clearing) {
    // Both clearing rows use this key and differ in title and action. The action is given as a
    // name here, unlike the save actions, which are bound through send.
    auto field = Field("clearCache").title(title).action(action)
        .set("textLabel.color", platform::graphics::Color::redColor())
        .set("textLabel.font", platform::graphics::Font::boldSystemFont(18));
    // The last row of its section: what the clearing has done shows under it.
    if (!clearing.empty()) field.footer(clearing);
    return field;
}

std::optional<std::vector<forms::FieldDescription>> GeneralSettingsForm::fields() {
    // Needs a form owned by a shared pointer, so this cannot be called from the constructor. The
    // pointer is used just to bind the save actions, which keep it weakly.
    auto self = std::static_pointer_cast<GeneralSettingsForm>(shared_from_this());
    // Local copies let the summary functions below capture what they read without capturing the
    // form, which would otherwise be kept alive by its own rows.
    auto state = env_.state;
    auto tweaks = env_.tweaks;
    // Turns a text function into a value transformer that ignores the value it is given. For a sub
    // form row that value is the form itself, so the row shows a summary worked out from the
    // current settings each time the transformer runs.
    auto summary = [](std::function<std::string()> text) {
        return [text = std::move(text)](const Value&) { return Value(text()); };
    };
    // Shared by the cellular and Wi-Fi rows so that they offer the same choices. The last two, 0
    // and 1, get their wording from bitRateLimitText like the others.
    const auto bitRates = unsignedOptions({64, 96, 128, 160, 192, 256, 320, 0, 1});
    auto bitRateText = [](const Value& v) { return Value(bitRateLimitText(static_cast<std::uint64_t>(v.getInteger().value_or(0)))); };
    std::vector<Value> skips;
    for (std::int64_t s : {5, 10, 20, 30, 60, 120}) skips.push_back(Value(s));
    auto skipText = [](const Value& v) { return Value(std::to_string(v.getInteger().value_or(0))); };

    std::vector<forms::FieldDescription> rows;
    // A header starts a new section, and the rows after it belong to that section until the next
    // header, so moving a row can move it to another section. This row opens its screen by a segue
    // and has no entry in describedClass.
    rows.push_back(Field("equalizerPresets").header("Playback").title("Equalizer Presets").segue("equalizerPresetSegue"));
    rows.push_back(Field("replayGainForm").title("Replay Gain").valueTransformer(summary([tweaks] { return replayGainSummary(*tweaks); })));
    // The summary needs both state and tweaks; without a state it reads "Off".
    rows.push_back(Field("crossfadeForm").title("Crossfade").valueTransformer(summary([state, tweaks] {
        return state ? crossfadeSummary(*state, *tweaks) : std::string("Off");
    })));
    // The option holds the plain rate, such as 44100, and sampleRateText makes the text for it.
    // The action then passes the field to the tweaks.
    rows.push_back(Field("preferredSampleRate").title("Preferred Sample Rate").options(unsignedOptions({44100, 48000, 96000, 192000}))
                       .valueTransformer([](const Value& v) { return Value(sampleRateText(static_cast<std::uint64_t>(v.getInteger().value_or(0)))); })
                       .action(send(self, &GeneralSettingsForm::savePreferredSampleRate)));
    // Both skip rows share one list of choices and show the bare number; their default, 30, is one
    // of the listed choices.
    rows.push_back(Field("forwardSkip").title("Forward Skip").options(skips).defaultValue(Value(std::int64_t{30}))
                       .valueTransformer(skipText).cell(forms::formCellClass<TonaricOptionSegmentCell>()));
    rows.push_back(Field("backwardSkip").title("Backward Skip").options(skips).defaultValue(Value(std::int64_t{30}))
                       .valueTransformer(skipText).cell(forms::formCellClass<TonaricOptionSegmentCell>()));
    rows.push_back(Field("bookmarkSettingsForm").title("Bookmarks").valueTransformer(summary([tweaks] { return bookmarksSummary(*tweaks); })));
    rows.push_back(Field("advancedAudioSettingsForm").title("Advanced Audio Settings"));
    rows.push_back(Field("integrationsForm").title("Integrations"));
    rows.push_back(Field("appNowPlayingControlsForm").title("Now Playing Controls"));

    rows.push_back(Field("cellularBitRate").header("Streaming").title("Cellular Bit Rate Limit").options(bitRates)
                       .valueTransformer(bitRateText).action(send(self, &GeneralSettingsForm::saveCellularBitRate)));
    rows.push_back(Field("wifiBitRate").title("Wifi Bit Rate Limit").options(bitRates).valueTransformer(bitRateText)
                       .action(send(self, &GeneralSettingsForm::saveWifiBitRate)));
    rows.push_back(Field("wifiBitRateExceptions").title("Wifi Bit Rate Exceptions"));
    rows.push_back(Field("upgradeCachedAudioForm").title("Upgrade Cached Audio")
                       .valueTransformer(summary([tweaks] { return upgradeCachedAudioSummary(*tweaks); })));
    rows.push_back(Field("backgroundDownloadsForm").title("Background Downloads")
                       .valueTransformer(summary([tweaks] { return backgroundDownloadsSummary(*tweaks); })));
    // The number is stored and the unit is added just for display: 10 reads "10 seconds".
    rows.push_back(Field("netRadioBuffer").title("Net Radio Buffer").options(unsignedOptions({3, 4, 5, 6, 8, 10, 15, 20, 25, 30}))
                       .valueTransformer([](const Value& v) { return Value(std::to_string(v.getInteger().value_or(0)) + " seconds"); })
                       .action(send(self, &GeneralSettingsForm::saveNetRadioBuffer)));

    rows.push_back(Field("UITheme").header("User Interface").title("Theme").cell(forms::formCellClass<TNThemeCell>()));
    rows.push_back(Field("uiConfigForm").title("User Interface Tweaks"));
    rows.push_back(Field("appQuickActionsForm").title("Home Screen Quick Actions"));
    rows.push_back(Field("appIconSelectorForm").title("App Icon"));

    // A label row: it shows the figure and offers no editing.
    rows.push_back(Field("spaceUsed").header("Audio Cache").title("Space used").type(forms::FieldType::kLabel).valueTransformer(byteCountValue));
    rows.push_back(maxCacheSizeField());
    rows.push_back(minFreeSpaceField());
    // Has to stay the last row of the audio section, because the result of a clearing is set as
    // its footer. The image section below follows the same order.
    rows.push_back(clearCacheField("Clear Audio Cache", "clearCacheAction", audioCacheClearing));

    forms::FieldDescription imagesUsed = Field("spaceUsedImages").header("Image Cache").title("Space used").type(forms::FieldType::kLabel)
                                             .valueTransformer(byteCountValue);
    rows.push_back(std::move(imagesUsed));
    rows.push_back(maxCacheSizeImagesField());
    rows.push_back(clearCacheField("Clear Image Cache", "clearImageCacheAction", imageCacheClearing));
    return rows;
}

std::vector<std::string> GeneralSettingsForm::excludedFields() {
    // Until a Wi-Fi exceptions screen is registered its row would open nothing.
    const auto registered = registeredSettingsFormNames();
    // An exceptions form that already exists keeps the row even if no class is registered.
    // Otherwise the name must be in the registry, since the factory for this key has no fallback
    // and would return null.
    if (!wifiBitRateExceptions && std::find(registered.begin(), registered.end(), kWifiExceptionsFormClass) == registered.end())
        return {"wifiBitRateExceptions"};
    return {};
}

void GeneralSettingsForm::saveWifiBitRate() {
    // Without a state the choice stays in the form's field and is not stored.
    if (env_.state) env_.state->setWifiBitRateLimit(wifiBitRate);
}
void GeneralSettingsForm::saveCellularBitRate() {
    if (env_.state) env_.state->setCellularBitRateLimit(cellularBitRate);
}
// No null check, unlike the bit rate methods above: the constructor has already picked the tweaks.
void GeneralSettingsForm::savePreferredSampleRate() { env_.tweaks->setPreferredSampleRate(preferredSampleRate); }
void GeneralSettingsForm::saveNetRadioBuffer() { env_.tweaks->setNetRadioBuffer(netRadioBuffer); }

}  // namespace tonaric
