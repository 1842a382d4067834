#pragma once
// Text sizes: the ten fonts of one text-size step (1 to 7), and the manager that decides
// which step is in force, the user's own app size or the step the system's content-size
// category maps to.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Font.h"

namespace tonaric {

using platform::graphics::Font;

class TNThemeAppFonts {
public:
    // The fonts of a step: the accessibility steps 8 to 12 get the fonts of step 7, every
    // other step outside 1 to 7 those of step 4.
    explicit TNThemeAppFonts(std::uint64_t step);
    // A new set for the step that also becomes the shared set.
    static std::shared_ptr<TNThemeAppFonts> newAppFontsForDynamicTypeSize(std::uint64_t step);
    // The set of the effective text size; null until the first set was made.
    static std::shared_ptr<TNThemeAppFonts> sharedInstance();

    Font titleFont, detailFont, nowPlayingTrackFont, nowPlayingArtistAlbumFont, emphasizedTitleFont,
        emphasizedDetailFont, smallTitleFont, smallDetailFont, emphasizedTrackNumberFont, trackNumberFont;
};

class TNThemeDynamicTypeManager : public platform::Observable {
public:
    static constexpr const char* kAppFontSizeKey = "k_appFontSize";
    static constexpr const char* kUseSystemFontSizeKey = "k_useSystemFontSize";

    explicit TNThemeDynamicTypeManager(std::shared_ptr<platform::UserDefaults> defaults);

    // 1 to 7 for the standard categories, 8 to 12 for the accessibility ones, else 0.
    static std::uint64_t mapSystemContentSize(std::string_view category);
    void handleSystemContentSizeChange(std::string_view category);

    bool useSystemFontSize() const { return useSystemFontSize_(); }
    void setUseSystemFontSize(bool use);
    std::uint64_t systemFontSize() const { return systemFontSize_(); }
    void setSystemFontSize(std::uint64_t size);
    std::uint64_t appFontSize() const { return appFontSize_(); }
    void setAppFontSize(std::uint64_t size);
    // The step in force (observable as "effectiveFontSize").
    std::uint64_t effectiveFontSize() const { return effectiveFontSize_(); }
    std::shared_ptr<TNThemeAppFonts> appFonts() const { return appFonts_; }

private:
    void evaluateEffectiveFontSize();
    void setEffectiveFontSize(std::uint64_t size);

    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observed<bool> useSystemFontSize_{this, "useSystemFontSize", true};
    platform::Observed<std::uint64_t> systemFontSize_{this, "systemFontSize", 0};
    platform::Observed<std::uint64_t> appFontSize_{this, "appFontSize", 4};
    platform::Observed<std::uint64_t> effectiveFontSize_{this, "effectiveFontSize", 0};
    std::shared_ptr<TNThemeAppFonts> appFonts_;
    platform::ObserverToken categoryObservation_;
};

}  // namespace tonaric
