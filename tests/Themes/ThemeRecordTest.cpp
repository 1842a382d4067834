/*
 * Exercises a theme as a record of named values: observing and reading them by key, resetting
 * them, copying them from another theme and passing them through a binary archive. The tests edit
 * a theme through its setters, then compare the result either value by value or with hasSameValues
 * against a second theme. A small counter records which keys were heard, and an archive helper
 * rewrites one entry so that decoding can be tried on archives that a current theme would not
 * write. The themes are locals of their tests, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "Themes/BuiltInThemes.h"
#include "platform/foundation/PropertyList.h"

using namespace tonaric;

namespace {

// The callbacks capture this, so a counter must stay at one address and outlive the notifications
// it listens for. Reading counts with [] gives 0 for a key that never fired, so a missing
// notification shows up as a failed comparison.
struct KeyCounter {
    std::map<std::string, int> counts;
    std::vector<platform::ObserverToken> tokens;
    void watch(TNTheme& theme, const std::vector<std::string>& keys) {
        for (const auto& key : keys)
            tokens.push_back(theme.observe(key, [this, key](const platform::ObservedChange&) { ++counts[key]; }));
    }
};

// The archive of a theme with one entry replaced (or removed with None).
std::string themeArchiveWith(const TNTheme& theme, const std::string& key, platform::Value value) {
    // The archive is dereferenced unchecked, here and after serializing, so the theme passed in
    // must be one that archives successfully.
    platform::Value v = platform::parsePropertyList(*theme.archive());
    v.set(key, std::move(value));
    return *platform::serializePropertyList(v, platform::PropertyListFormat::Binary);
}

}  // namespace

TEST(ThemeRecordTest, EditsNotifyTheSlotAndTheDerivedKeys) {
    TNDefaultTheme theme;
    KeyCounter counter;
    counter.watch(theme, {"themeChanged", "cellBackgroundColorConfig", "titleColor"});

    theme.setCellBackgroundColorForCachedItems(Color::redColor());
    EXPECT_EQ(counter.counts["themeChanged"], 1);
    EXPECT_EQ(counter.counts["cellBackgroundColorConfig"], 1);

    // The title colour does not feed the cell background configuration: themeChanged goes from 1
    // to 2 while cellBackgroundColorConfig stays at 1.
    theme.setTitleColor(Color::redColor());
    EXPECT_EQ(counter.counts["themeChanged"], 2);
    EXPECT_EQ(counter.counts["cellBackgroundColorConfig"], 1);
    EXPECT_EQ(counter.counts["titleColor"], 1);

    // These two keys can be observed but hold nothing to read, unlike titleColor, whose slot comes
    // back as an optional colour.
    EXPECT_FALSE(theme.valueForKey("themeChanged").has_value());
    EXPECT_FALSE(theme.valueForKey("cellBackgroundColorConfig").has_value());
    auto title = theme.valueForKey("titleColor");
    // The pointer form of any_cast gives null on a type mismatch, so a wrong type stops the test
    // here instead of throwing in the comparison below. The type must match exactly: a plain Color
    // would not do.
    ASSERT_NE(std::any_cast<std::optional<Color>>(&title), nullptr);
    EXPECT_EQ(std::any_cast<std::optional<Color>>(title), Color::redColor());

    // A reset restores every built-in value and is heard by the observers.
    int before = counter.counts["themeChanged"];
    theme.resetToDefaultValues();
    EXPECT_TRUE(theme.hasSameValues(TNDefaultTheme()));
    // How many notifications a reset sends is left open; at least one more must arrive.
    EXPECT_GT(counter.counts["themeChanged"], before);
}

TEST(ThemeRecordTest, CopyingTakesEveryValueThePrototypeHasAndAlwaysItsDarkness) {
    TNDefaultTheme receiver;
    TNTheme prototype;  // every slot empty
    prototype.setIsDarkTheme(true);
    prototype.setTitleColor(Color::greenColor());
    receiver.copyDataFromPrototype(&prototype);
    EXPECT_TRUE(receiver.isDarkTheme());
    EXPECT_EQ(receiver.titleColor(), Color::greenColor());
    EXPECT_EQ(receiver.tintColor(), tonaric_blue()) << "an empty slot leaves the receiver's value";
    EXPECT_EQ(receiver.name(), "Default theme");

    // A null prototype changes nothing, so the green title from the first copy is still there.
    receiver.copyDataFromPrototype(nullptr);
    EXPECT_EQ(receiver.titleColor(), Color::greenColor());

    TNPureBlackTheme black;
    // Without this edit, a copy() that merely built a new TNPureBlackTheme would pass as well.
    black.setTintColor(Color::yellowColor());
    auto copy = black.copy();
    EXPECT_STREQ(copy->className(), "TNPureBlackTheme");
    EXPECT_TRUE(copy->hasSameValues(black));
}

TEST(ThemeRecordTest, ArchivesRoundTripAndOnlyBuiltInClassesDecode) {
    TNDarkTheme edited;
    edited.setTintColor(Color::rgb255(1, 2, 3));
    edited.setDetailColor(Color::white(0.25, 0.5));
    auto bytes = edited.archive();
    ASSERT_TRUE(bytes);
    auto decoded = TNTheme::unarchive(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_STREQ(decoded->className(), "TNDarkTheme");
    EXPECT_TRUE(decoded->hasSameValues(edited));

    // Made before the widget had its own tint: the widget takes the archived tint.
    auto old = TNTheme::unarchive(themeArchiveWith(edited, "widgetTintColor", platform::Value()));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->widgetTintColor(), Color::rgb255(1, 2, 3));

    // Any other absent key empties the slot, which copying then skips.
    auto sparse = TNTheme::unarchive(themeArchiveWith(edited, "TitleColor", platform::Value()));
    ASSERT_TRUE(sparse);
    EXPECT_FALSE(sparse->color(ThemeColor::titleColor));
    TNDarkTheme live;
    // The sparse archive has an empty title and an edited tint, so one copy shows both outcomes:
    // the title stays that of a new dark theme, the tint becomes 1, 2, 3.
    live.copyDataFromPrototype(sparse.get());
    EXPECT_EQ(live.titleColor(), TNDarkTheme().titleColor());
    EXPECT_EQ(live.tintColor(), Color::rgb255(1, 2, 3));

    std::string why;
    EXPECT_FALSE(TNTheme::unarchive(themeArchiveWith(edited, "$class", "NSObject"), &why));
    EXPECT_NE(why.find("NSObject"), std::string::npos) << why;
    // Even the base class is refused by name, although prototypes of that class can be built in
    // code.
    EXPECT_FALSE(TNTheme::unarchive(themeArchiveWith(edited, "$class", "TNTheme"), &why));
    EXPECT_FALSE(TNTheme::unarchive("not a property list", &why));
    EXPECT_FALSE(why.empty());
}

