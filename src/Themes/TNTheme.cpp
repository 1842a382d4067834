/*
 * Stores a theme's values, tells observers of each change, and converts themes to and from
 * property lists. The colour slots are driven by one table in the order of the ThemeColor enum, so
 * names, archive keys, copying and archiving all loop over the same indexes. Copying, resetting
 * and decoding go through the public setters, so they notify just as single edits do. The active
 * theme lives in one function-local static, and storing a theme there also activates it.
 */
#include "Themes/TNTheme.h"
#include "Themes/AppArtwork.h"

#include <cstdio>

#include "Themes/BuiltInThemes.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace tonaric {

namespace {

constexpr const char* kThemeArchiveClassKey = "$class";

struct ThemeSlotInfo {
    const char* name;
    const char* key;
};

// Expanded from the same slot list as the ThemeColor enum, so an enum value is also its row here.
// A slot added to the list reaches the enum, this table and the loops below together.
constexpr ThemeSlotInfo kThemeSlotInfo[] = {
#define TONARIC_THEME_SLOT_INFO(getter, Setter, key) {#getter, key},
    THEME_COLOR_SLOTS(TONARIC_THEME_SLOT_INFO)
#undef TONARIC_THEME_SLOT_INFO
};
static_assert(std::size(kThemeSlotInfo) == kThemeColorCount);

// The slots whose edits also notify "cellBackgroundColorConfig". A new cell background must be
// added here by hand, or observers of that key will miss it.
bool isCellBackgroundSlot(ThemeColor slot) {
    return slot == ThemeColor::cellBackgroundColor || slot == ThemeColor::cellBackgroundColorForCachedItems ||
           slot == ThemeColor::cellBackgroundColorForPlayingItems ||
           slot == ThemeColor::cellBackgroundColorForHightlight;
}

// Gray and RGB colours keep their own form, and the reader tells them apart by the "white" key. An
// empty colour becomes an empty value, which archive() leaves out.
platform::Value themeArchiveColor(const std::optional<Color>& color) {
    if (!color) return {};
    platform::Dictionary d;
    if (color->space() == Color::Space::White) {
        d.set("white", color->whiteLevel());
    } else {
        d.set("red", color->red());
        d.set("green", color->green());
        d.set("blue", color->blue());
    }
    d.set("alpha", color->alpha());
    return platform::Value(std::move(d));
}

// Alpha is required, then either "white" or all three of red, green and blue. White 0.5 with alpha
// 1 gives a mid gray; red and green without blue give an empty slot, not a partly filled colour.
std::optional<Color> themeUnarchiveColor(const platform::Value& v) {
    if (!v.isDictionary()) return std::nullopt;
    auto alpha = v["alpha"].getDouble();
    if (!alpha) return std::nullopt;
    if (auto w = v["white"].getDouble()) return Color::white(*w, *alpha);
    auto r = v["red"].getDouble(), g = v["green"].getDouble(), b = v["blue"].getDouble();
    if (!r || !g || !b) return std::nullopt;
    return Color::rgba(*r, *g, *b, *alpha);
}

// Named placeholder assets are stored by name; any other image by its PNG bytes.
platform::Value themeArchiveImage(const ImagePtr& image) {
    if (!image) return {};
    platform::Dictionary d;
    if (!image->name().empty()) {
        d.set("asset", image->name());
    } else if (auto png = image->pngData()) {
        d.set("png", platform::Data(png->begin(), png->end()));
        d.set("scale", image->scale());
    } else {
        return {};
    }
    return platform::Value(std::move(d));
}

// Tries the asset name first, as the writer does, and looks it up among the app's images. PNG
// bytes without a stored scale are decoded at scale 1.
ImagePtr themeUnarchiveImage(const platform::Value& v) {
    if (!v.isDictionary()) return nullptr;
    if (const auto* name = v["asset"].getString()) return appImageNamed(*name);
    if (const auto* png = v["png"].getData()) {
        std::string bytes(png->begin(), png->end());
        return platform::graphics::Image::decode(bytes, v["scale"].getDouble().value_or(1));
    }
    return nullptr;
}

std::optional<std::string> themeOptionalString(const platform::Value& v) {
    if (const auto* s = v.getString()) return *s;
    return std::nullopt;
}

TNThemePtr& activeThemeSlot() {
    static TNThemePtr active;
    return active;
}

}  // namespace

const std::vector<std::string>& TNTheme::storedPropertyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"isDarkTheme", "themeUuid", "name"};
        for (const auto& info : kThemeSlotInfo) n.emplace_back(info.name);
        n.emplace_back("coverArtPlaceholderImage");
        n.emplace_back("fullsizeCoverArtPlaceholderImage");
        return n;
    }();
    return names;
}

// The slot indexes the table unchecked, so ThemeColor::count must not be passed.
std::string_view TNTheme::colorName(ThemeColor slot) { return kThemeSlotInfo[static_cast<int>(slot)].name; }
std::string_view TNTheme::colorArchiveKey(ThemeColor slot) { return kThemeSlotInfo[static_cast<int>(slot)].key; }

// Anything that is not a colour slot, such as "name" or "themeChanged", gives an empty result;
// valueForKey() relies on this to pass unknown keys to the base class.
std::optional<ThemeColor> TNTheme::colorNamed(std::string_view name) {
    for (int i = 0; i < kThemeColorCount; ++i)
        if (name == kThemeSlotInfo[i].name) return static_cast<ThemeColor>(i);
    return std::nullopt;
}

// The specific key goes first and "themeChanged" last. Editing cellBackgroundColor sends three
// notifications, setName() two. Nothing compares old and new values, so setting an equal value
// notifies as well.
void TNTheme::changed(std::string_view key, bool cellBackground) {
    didChangeValueForKey(key);
    if (cellBackground) didChangeValueForKey("cellBackgroundColorConfig");
    didChangeValueForKey("themeChanged");
}

void TNTheme::setIsDarkTheme(bool dark) {
    dark_ = dark;
    changed("isDarkTheme");
}

void TNTheme::setThemeUuid(std::optional<std::string> uuid) {
    uuid_ = std::move(uuid);
    changed("themeUuid");
}

void TNTheme::setName(std::optional<std::string> name) {
    name_ = std::move(name);
    changed("name");
}

void TNTheme::setColor(ThemeColor slot, std::optional<Color> color) {
    // Stored before notifying, so an observer that reads the slot gets the new colour.
    colors_[static_cast<int>(slot)] = std::move(color);
    changed(colorName(slot), isCellBackgroundSlot(slot));
}

void TNTheme::setCoverArtPlaceholderImage(ImagePtr image) {
    cover_ = std::move(image);
    changed("coverArtPlaceholderImage");
}

void TNTheme::setFullsizeCoverArtPlaceholderImage(ImagePtr image) {
    fullCover_ = std::move(image);
    changed("fullsizeCoverArtPlaceholderImage");
}

std::any TNTheme::valueForKey(std::string_view key) const {
    if (key == "themeChanged" || key == "cellBackgroundColorConfig") return {};
    if (key == "isDarkTheme") return dark_;
    if (key == "themeUuid") return uuid_;
    if (key == "name") return name_;
    if (key == "coverArtPlaceholderImage") return cover_;
    if (key == "fullsizeCoverArtPlaceholderImage") return fullCover_;
    // Gives the slot as an optional, so an empty slot can be told from a clear colour, which the
    // generated getters do not allow.
    if (auto slot = colorNamed(key)) return color(*slot);
    return KitObject::valueForKey(key);
}

// Starts from a new instance of the same class and lays this theme's values over it. A slot that
// is empty here therefore keeps the value the class starts with.
std::shared_ptr<TNTheme> TNTheme::copy() const {
    auto fresh = makeFresh();
    fresh->copyDataFromPrototype(this);
    return fresh;
}

// Works as an overlay: empty values in the prototype leave this theme's own in place. Darkness has
// no empty state and is always taken. Each value taken sends its own notifications.
void TNTheme::copyDataFromPrototype(const TNTheme* prototype) {
    if (!prototype) return;
    if (prototype->uuid_) setThemeUuid(prototype->uuid_);
    if (prototype->name_) setName(prototype->name_);
    setIsDarkTheme(prototype->dark_);
    for (int i = 0; i < kThemeColorCount; ++i) {
        // The images sit between the last two colours in declaration order.
        if (static_cast<ThemeColor>(i) == ThemeColor::widgetTintColor) {
            if (prototype->cover_) setCoverArtPlaceholderImage(prototype->cover_);
            if (prototype->fullCover_) setFullsizeCoverArtPlaceholderImage(prototype->fullCover_);
        }
        if (prototype->colors_[i]) setColor(static_cast<ThemeColor>(i), prototype->colors_[i]);
    }
}

void TNTheme::resetToDefaultValues() {
    // The fresh instance brings the starting values of this theme's class, and the setters
    // announce each one, so an active theme's observers follow the reset.
    auto fresh = makeFresh();
    copyDataFromPrototype(fresh.get());
}

bool TNTheme::hasSameValues(const TNTheme& other) const {
    return dark_ == other.dark_ && uuid_ == other.uuid_ && name_ == other.name_ && colors_ == other.colors_ &&
           cover_ == other.cover_ && fullCover_ == other.fullCover_;
}

std::string TNTheme::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return std::string("<") + className() + " " + address + ": " + name_.value_or("(null)") + ">";
}

std::optional<std::string> TNTheme::archive() const {
    platform::Dictionary d;
    // An empty slot is left out of the archive.
    auto put = [&d](std::string key, platform::Value v) {
        if (v.exists()) d.set(std::move(key), std::move(v));
    };
    // The class name lets unarchive() create the right kind of theme before it fills the slots.
    d.set(kThemeArchiveClassKey, std::string(className()));
    if (uuid_) d.set("ThemeUuid", *uuid_);
    if (name_) d.set("Name", *name_);
    d.set("IsDarkTheme", dark_);
    for (int i = 0; i < kThemeColorCount; ++i) {
        if (static_cast<ThemeColor>(i) == ThemeColor::widgetTintColor) {
            put("CoverArtPlaceholderImage", themeArchiveImage(cover_));
            put("FullsizeCoverArtPlaceholderImage", themeArchiveImage(fullCover_));
        }
        put(kThemeSlotInfo[i].key, themeArchiveColor(colors_[i]));
    }
    return platform::serializePropertyList(platform::Value(std::move(d)), platform::PropertyListFormat::Binary);
}

std::shared_ptr<TNTheme> TNTheme::unarchive(std::string_view bytes, std::string* why) {
    auto fail = [why](std::string reason) -> std::shared_ptr<TNTheme> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    platform::Error error;
    platform::Value v = platform::parsePropertyList(bytes, &error);
    if (!v.isDictionary()) return fail("not a property list of a theme: " + error.description());
    const std::string* cls = v[kThemeArchiveClassKey].getString();
    if (!cls) return fail("the archive names no class");
    // Only names this factory knows produce a theme; the archive's text cannot select any other
    // type.
    auto theme = makeBuiltInTheme(*cls);
    if (!theme) return fail("\"" + *cls + "\" is not a theme class");

    // Every key is set through its setter: an absent key empties the slot.
    theme->setThemeUuid(themeOptionalString(v["ThemeUuid"]));
    theme->setName(themeOptionalString(v["Name"]));
    // A missing or non-boolean flag reads as a light theme.
    theme->setIsDarkTheme(v["IsDarkTheme"].getBool().value_or(false));
    for (int i = 0; i < kThemeColorCount; ++i) {
        auto slot = static_cast<ThemeColor>(i);
        if (slot == ThemeColor::widgetTintColor) {
            theme->setCoverArtPlaceholderImage(themeUnarchiveImage(v["CoverArtPlaceholderImage"]));
            theme->setFullsizeCoverArtPlaceholderImage(themeUnarchiveImage(v["FullsizeCoverArtPlaceholderImage"]));
            // Archives made before the widget had its own tint take the global tint.
            auto widget = themeUnarchiveColor(v[kThemeSlotInfo[i].key]);
            // Relies on tintColor coming earlier in the slot list, so that it has been decoded by
            // now. If that slot is empty too, the widget tint stays empty.
            theme->setColor(slot, widget ? widget : theme->color(ThemeColor::tintColor));
            // Falling through would set the slot again from the archive alone and wipe out the
            // tint just borrowed.
            continue;
        }
        theme->setColor(slot, themeUnarchiveColor(v[kThemeSlotInfo[i].key]));
    }
    return theme;
}

std::shared_ptr<TNTheme> TNTheme::activeTheme() { return activeThemeSlot(); }

void TNTheme::setActiveTheme(std::shared_ptr<TNTheme> theme) {
    activeThemeSlot() = std::move(theme);
    // Null is allowed: it clears the active theme and pushes nothing into the kit.
    if (activeThemeSlot()) activeThemeSlot()->activate();
}

void TNTheme::applyTheme() {
    if (auto theme = activeThemeSlot()) theme->activate();
}

}  // namespace tonaric
