#pragma once
// The three themes the app ships: the light day theme, the dark night theme with an orange
// tint and the pure black theme with a light-blue tint. Their identifiers are fixed, so
// stored settings and the user's edits find the same theme after every start.
//
// Threads: main thread only.

#include <memory>
#include <string_view>

#include "Themes/AppColors.h"
#include "Themes/TNTheme.h"

namespace tonaric {

inline constexpr const char* kDefaultThemeUuid = "8980D79E-8204-4449-B640-96AB46957347";
inline constexpr const char* kDarkThemeUuid = "F3194457-5387-4759-A7D0-C2FA2A608BBF";
inline constexpr const char* kPureBlackThemeUuid = "CAA74967-28F8-4125-BA96-87222C107771";

// The app's own colours.
Color tonaricBlueColor();   // rgb(74, 78, 226)
Color tonaricBlackColor();  // rgb(19, 22, 32)

class TNDefaultTheme : public TNTheme {
public:
    TONARIC_UI_CLASS("TNDefaultTheme", TNTheme)
    TNDefaultTheme();
    std::shared_ptr<TNTheme> makeFresh() const override { return std::make_shared<TNDefaultTheme>(); }
};

class TNDarkTheme : public TNTheme {
public:
    TONARIC_UI_CLASS("TNDarkTheme", TNTheme)
    TNDarkTheme();
    std::shared_ptr<TNTheme> makeFresh() const override { return std::make_shared<TNDarkTheme>(); }
};

class TNPureBlackTheme : public TNTheme {
public:
    TONARIC_UI_CLASS("TNPureBlackTheme", TNTheme)
    TNPureBlackTheme();
    std::shared_ptr<TNTheme> makeFresh() const override { return std::make_shared<TNPureBlackTheme>(); }
};

// A fresh built-in theme of that class name; null for any other name.
std::shared_ptr<TNTheme> makeBuiltInTheme(std::string_view className);

}  // namespace tonaric
