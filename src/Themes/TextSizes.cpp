#include "Themes/TextSizes.h"

#include <array>

#include "platform/ui/Application.h"

namespace tonaric {

namespace {

struct TextSizeStepFonts {
    double title, detail, nowPlayingTrack, nowPlayingArtistAlbum, emphasizedTitle, emphasizedDetail, smallTitle,
        smallDetail, trackNumber;
};

// Point sizes per step 1 to 7; both track-number fonts share a size.
constexpr std::array<TextSizeStepFonts, 7> kTextSizeSteps{{
    {14, 11, 22, 14, 16, 11, 12, 12, 18},
    {15, 11, 22, 14, 17, 11, 12, 12, 19},
    {16, 12, 23, 15, 18, 12, 13, 13, 20},
    {17, 13, 24, 16, 19, 13, 13, 13, 22},
    {19, 14, 25, 17, 21, 14, 14, 14, 24},
    {20, 15, 26, 18, 22, 15, 15, 15, 26},
    {22, 15, 26, 18, 22, 15, 16, 16, 26},
}};

std::shared_ptr<TNThemeAppFonts>& sharedAppFontsSlot() {
    static std::shared_ptr<TNThemeAppFonts> shared;
    return shared;
}

}  // namespace

TNThemeAppFonts::TNThemeAppFonts(std::uint64_t step) {
    // The accessibility categories (8 to 12) take the largest standard step (the full
    // player's title excepted); an unknown category (0) or any other value the default step.
    std::size_t row = 3;
    if (step >= 1 && step <= 7) row = step - 1;
    if (step >= 8 && step <= 12) row = 6;
    const auto& s = kTextSizeSteps[row];
    titleFont = Font::systemFont(s.title);
    detailFont = Font::systemFont(s.detail);
    // The full player's title over the cover has room to grow on: at the accessibility sizes
    // it goes on growing past the largest standard step, two points a step.
    const double beyond = step >= 8 && step <= 12 ? static_cast<double>(step - 7) : 0;
    nowPlayingTrackFont = Font::boldSystemFont(s.nowPlayingTrack + 2 * beyond);
    nowPlayingArtistAlbumFont = Font::systemFont(s.nowPlayingArtistAlbum + beyond);
    emphasizedTitleFont = Font::boldSystemFont(s.emphasizedTitle);
    emphasizedDetailFont = Font::systemFont(s.emphasizedDetail);
    smallTitleFont = Font::boldSystemFont(s.smallTitle);
    smallDetailFont = Font::systemFont(s.smallDetail);
    emphasizedTrackNumberFont = Font::boldSystemFont(s.trackNumber);
    trackNumberFont = Font::boldSystemFont(s.trackNumber);
}

std::shared_ptr<TNThemeAppFonts> TNThemeAppFonts::newAppFontsForDynamicTypeSize(std::uint64_t step) {
    auto fonts = std::make_shared<TNThemeAppFonts>(step);
    sharedAppFontsSlot() = fonts;
    return fonts;
}

std::shared_ptr<TNThemeAppFonts> TNThemeAppFonts::sharedInstance() {
    // A font set exists from the start, so no label is ever without a font: until the
    // text-size manager makes the set of its effective size, the default step serves.
    if (!sharedAppFontsSlot()) sharedAppFontsSlot() = std::make_shared<TNThemeAppFonts>(4);
    return sharedAppFontsSlot();
}

TNThemeDynamicTypeManager::TNThemeDynamicTypeManager(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
    platform::Dictionary registered;
    registered.set(kAppFontSizeKey, 4);
    registered.set(kUseSystemFontSizeKey, true);
    defaults_->registerDefaults(registered);
    systemFontSize_.set(mapSystemContentSize(platform::ui::Application::shared().preferredContentSizeCategory()));
    appFontSize_.set(static_cast<std::uint64_t>(defaults_->integerForKey(kAppFontSizeKey)));
    useSystemFontSize_.set(defaults_->boolForKey(kUseSystemFontSizeKey));
    evaluateEffectiveFontSize();
    categoryObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ui::Application::kContentSizeCategoryDidChangeNotification, [this](const platform::Notification& n) {
            std::string category;
            if (n.userInfo) category = (*n.userInfo)[platform::ui::Application::kContentSizeCategoryNewValueKey].string();
            handleSystemContentSizeChange(category);
        });
}

std::uint64_t TNThemeDynamicTypeManager::mapSystemContentSize(std::string_view category) {
    static constexpr std::pair<std::string_view, std::uint64_t> kCategories[] = {
        {"UICTContentSizeCategoryXS", 1},
        {"UICTContentSizeCategoryS", 2},
        {"UICTContentSizeCategoryM", 3},
        {"UICTContentSizeCategoryL", 4},
        {"UICTContentSizeCategoryXL", 5},
        {"UICTContentSizeCategoryXXL", 6},
        {"UICTContentSizeCategoryXXXL", 7},
        {"UICTContentSizeCategoryAccessibilityM", 8},
        {"UICTContentSizeCategoryAccessibilityL", 9},
        {"UICTContentSizeCategoryAccessibilityXL", 10},
        {"UICTContentSizeCategoryAccessibilityXXL", 11},
        {"UICTContentSizeCategoryAccessibilityXXXL", 12},
    };
    for (const auto& [name, step] : kCategories)
        if (name == category) return step;
    return 0;
}

void TNThemeDynamicTypeManager::handleSystemContentSizeChange(std::string_view category) {
    setSystemFontSize(mapSystemContentSize(category));
}

void TNThemeDynamicTypeManager::setUseSystemFontSize(bool use) {
    if (use == useSystemFontSize_()) return;
    useSystemFontSize_.set(use);
    defaults_->set(kUseSystemFontSizeKey, use);
    evaluateEffectiveFontSize();
}

void TNThemeDynamicTypeManager::setSystemFontSize(std::uint64_t size) {
    if (size == systemFontSize_()) return;
    systemFontSize_.set(size);
    evaluateEffectiveFontSize();
}

void TNThemeDynamicTypeManager::setAppFontSize(std::uint64_t size) {
    if (size == appFontSize_()) return;
    appFontSize_.set(size);
    defaults_->set(kAppFontSizeKey, static_cast<std::int64_t>(size));
    evaluateEffectiveFontSize();
}

void TNThemeDynamicTypeManager::evaluateEffectiveFontSize() {
    setEffectiveFontSize(useSystemFontSize_() ? systemFontSize_() : appFontSize_());
}

void TNThemeDynamicTypeManager::setEffectiveFontSize(std::uint64_t size) {
    if (size == effectiveFontSize_()) return;
    // The new fonts are shared before anyone hears of the new size.
    appFonts_ = TNThemeAppFonts::newAppFontsForDynamicTypeSize(size);
    effectiveFontSize_.set(size);
}

}  // namespace tonaric
