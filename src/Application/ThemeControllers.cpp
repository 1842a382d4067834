/*
 * Connects the theme manager and the day and night controller to the service slots of the
 * application state through two small adapters. Both slot makers go through appThemeManager, so
 * the theme service and the day and night switch work on one manager.
 */
#include "Application/ThemeControllers.h"

#include "Application/ApplicationState.h"
#include "Themes/TNDayNightThemeController.h"
#include "Themes/TNThemeManager.h"

namespace tonaric {

namespace {

class AppThemeService final : public ThemeService {
public:
    explicit AppThemeService(std::shared_ptr<TNThemeManager> manager) : manager_(std::move(manager)) {}
    const char* className() const override { return "TNThemeManager"; }
    void loadActiveTheme() override { manager_->loadActiveTheme(); }
    std::string activeThemeName() const override {
        // No active theme is a normal case here: the name becomes "(null)" and the colours below
        // come back empty.
        auto theme = manager_->activeTheme();
        return theme ? theme->description() : "(null)";
    }
    std::optional<platform::graphics::Color> widgetTintColor() const override { return activeColor(ThemeColor::widgetTintColor); }
    std::optional<platform::graphics::Color> tintColor() const override { return activeColor(ThemeColor::tintColor); }

private:
    std::optional<platform::graphics::Color> activeColor(ThemeColor slot) const {
        auto theme = manager_->activeTheme();
        return theme ? theme->color(slot) : std::nullopt;
    }

    std::shared_ptr<TNThemeManager> manager_;
};

class AppDayNightSwitch final : public EnabledTarget {
public:
    AppDayNightSwitch(const std::shared_ptr<TNThemeManager>& manager, double threshold)
        : controller_(manager, threshold) {}
    void setEnabled(bool on) override { controller_.setEnabled(on); }
    TNDayNightThemeController& controller() { return controller_; }

private:
    TNDayNightThemeController controller_;
};

}  // namespace

// The static reference is weak and does not keep the manager alive. While one lives, every caller
// gets it, whichever state is passed; once it is gone, the next call builds another from that
// state's defaults.
std::shared_ptr<TNThemeManager> appThemeManager(ApplicationState& state) {
    static std::weak_ptr<TNThemeManager> made;
    if (auto manager = made.lock()) return manager;
    auto manager = std::make_shared<TNThemeManager>(state.environment().defaults);
    TNThemeManager::setShared(manager);
    made = manager;
    return manager;
}

std::shared_ptr<TNDayNightThemeController> appDayNightThemeController(ApplicationState& state) {
    auto target = state.dayNightThemeController();
    if (!target) target = state.createDayNightThemeController();
    // Gives null when the slot was filled with another kind of switch, so callers must check the
    // result.
    auto app = std::dynamic_pointer_cast<AppDayNightSwitch>(target);
    if (!app) return nullptr;
    // The returned pointer addresses the inner controller but shares ownership of the whole
    // switch, which therefore outlives it.
    return std::shared_ptr<TNDayNightThemeController>(app, &app->controller());
}

void installThemeControllers(ApplicationState& state) {
    auto& slots = state.services();
    // The state must already be owned by a shared pointer. The makers hold it weakly, because a
    // strong capture stored in its own slots would keep it alive forever.
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(state.shared_from_this());
    if (!slots.controllers.themeManager)
        slots.controllers.themeManager = [weak]() -> std::shared_ptr<ThemeService> {
            auto self = weak.lock();
            return self ? std::make_shared<AppThemeService>(appThemeManager(*self)) : nullptr;
        };
    if (!slots.makeDayNightController)
        slots.makeDayNightController = [weak]() -> std::shared_ptr<EnabledTarget> {
            auto self = weak.lock();
            if (!self) return nullptr;
            // The brightness threshold is read when the maker runs, not at installation.
            return std::make_shared<AppDayNightSwitch>(appThemeManager(*self), self->brightnessRequiredForDayTheme());
        };
}

}  // namespace tonaric
