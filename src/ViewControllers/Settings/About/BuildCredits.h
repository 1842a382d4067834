#pragma once
// The people this build thanks on its credits screen: whoever drew the icon and logo, and the
// translators of each language and version. Kept in one place so a release changes one file;
// until outside contributors are named, the team credits its own work.
//
// Threads: any; the values are constant.

#include <array>

namespace tonaric::credits {

inline constexpr const char* kIconAndLogoArtist = "The Tonaric design team";

struct TranslationCredit {
    const char* flag;
    const char* language;
    const char* versions;
    const char* translators;
};

// Newest first.
inline constexpr std::array<TranslationCredit, 9> kTranslations{{
    {"\U0001F1F9\U0001F1F7", "Turkish", "2021.2", "Team Tonaric"},
    {"\U0001F1EB\U0001F1F7", "French", "2020.4", "Team Tonaric"},
    {"\U0001F1E9\U0001F1EA", "German", "2020.1", "Team Tonaric"},
    {"\U0001F1E9\U0001F1EA", "German", "2019.2", "Team Tonaric"},
    {"\U0001F1E9\U0001F1EA", "German", "1.8-1.11", "Team Tonaric"},
    {"\U0001F1E9\U0001F1EA", "German", "1.7", "Team Tonaric"},
    {"\U0001F1E9\U0001F1EA", "German", "1.6", "Team Tonaric"},
    {"\U0001F1E9\U0001F1EA", "German", "1.5", "Team Tonaric"},
    {"\U0001F1E9\U0001F1EA", "German", "1.4", "Team Tonaric"},
}};

}  // namespace tonaric::credits
