#pragma once
// Null versions of the controllers whose subsystems are not built yet: each does nothing but
// note what it was told, so the application state's getters, conditions and wiring run (and
// can be checked) before the real controllers exist.
//
// Threads: main thread.

#include <string>
#include <vector>

#include "Application/ControllerServices.h"

namespace tonaric {

struct ApplicationServiceSlots;

// What a null controller was told, in order.
class NullServiceLog {
public:
    std::vector<std::string> calls;

protected:
    void note(std::string call) { calls.push_back(std::move(call)); }
};

class NullService final : public ApplicationService, public NullServiceLog {
public:
    explicit NullService(const char* name) : name_(name) {}
    const char* className() const override { return name_; }

private:
    const char* name_;
};

class NullScrobbler final : public ScrobbleService, public NullServiceLog {
public:
    const char* className() const override { return "ScrobbleController"; }
    void setNowPlayingEnabled(bool on) override { note(std::string("nowPlaying ") + (on ? "1" : "0")); }
    void setScrobbleEnabled(bool on) override { note(std::string("scrobble ") + (on ? "1" : "0")); }
    void playerDidBeginPlaying(const PlayerItem& item) override { note("begin " + (item ? item->nameValue() : "")); }
    void playerDidStopPlaying(const PlayerItem& item, double) override { note("stop " + (item ? item->nameValue() : "")); }
};

class NullThemes final : public ThemeService, public NullServiceLog {
public:
    const char* className() const override { return "TNThemeManager"; }
    void loadActiveTheme() override { note("loadActiveTheme"); }
    std::string activeThemeName() const override { return "Default"; }
};

class NullSwitch final : public EnabledTarget, public NullServiceLog {
public:
    void setEnabled(bool on) override { note(std::string("enabled ") + (on ? "1" : "0")); }
};

class NullQuickActions final : public QuickActionsService, public NullServiceLog {
public:
    const char* className() const override { return "QuickActionsManager"; }
    void setDeepLinkHandler(const std::shared_ptr<EnabledTarget>& h) override { note(h ? "deepLinkHandler" : "no deepLinkHandler"); }
    void setupDefaultActionsIfNeeded() override { note("setupDefaultActionsIfNeeded"); }
};

// Fills every empty controller maker with its null version.
void installNullControllers(ApplicationServiceSlots& slots);

}  // namespace tonaric
