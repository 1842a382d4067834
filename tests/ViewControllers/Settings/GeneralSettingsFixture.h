#pragma once
// The general settings screen over the real application state of the player tests (the
// library database of the test's folder, a fake Subsonic server, the local player over the
// TONAL engine into a WAV file, the real file caches in the test's folder), shown from the
// app's scenes in a navigation controller on the kit's virtual clock.

#include <gtest/gtest.h>

#include "../Player/PlayerScreenFixture.h"
#include "ViewControllers/Settings/GeneralSettingsScenes.h"
#include "ViewControllers/Settings/GeneralSettingsViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric::test {

class GeneralSettingsFixture : public PlayerScreenFixture {
protected:
    void SetUp() override {
        PlayerScreenFixture::SetUp();
        freeSpace = 50'000'000'000ULL;
    }
    void TearDown() override {
        if (navigation) {
            harness.root()->dismiss(false);
            harness.driver().settle();
        }
        navigation.reset();
        settings.reset();
        PlayerScreenFixture::TearDown();
    }

    // Launches the app when it is not yet and shows the settings screen.
    void openSettings() {
        if (!state) launch();
        if (!TNThemeManager::shared()->activeTheme()) TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
        board = std::make_shared<platform::ui::Storyboard>("Main");
        registerGeneralSettingsScenes(*board, state, "Home");
        settings = std::dynamic_pointer_cast<GeneralSettingsViewController>(board->instantiate(GeneralSettingsViewController::kSceneIdentifier));
        ASSERT_TRUE(settings);
        navigation = std::make_shared<platform::ui::NavigationController>(settings);
        navigation->setModalPresentationStyle(platform::ui::ModalPresentationStyle::FullScreen);
        ASSERT_FALSE(harness.root()->present(navigation, false));
        harness.driver().settle();
    }

    platform::ui::ViewController& topController() { return *navigation->topViewController(); }
    platform::ui::forms::FormViewController& top() {
        return dynamic_cast<platform::ui::forms::FormViewController&>(*navigation->topViewController());
    }
    // The cell of the row with that key (or title, for option lists), scrolled on screen.
    std::shared_ptr<platform::ui::forms::FormBaseCell> cell(const std::string& keyOrTitle, int nth = 0) {
        auto& screen = top();
        const auto& sections = screen.formController()->sections();
        for (int s = 0; s < static_cast<int>(sections.size()); ++s)
            for (int r = 0; r < static_cast<int>(sections[s].fields.size()); ++r) {
                const auto& f = sections[s].fields[r];
                if ((f.key() == keyOrTitle || f.title() == keyOrTitle) && nth-- == 0) {
                    platform::ui::IndexPath ip{s, r};
                    screen.tableView()->scrollToRow(ip, platform::ui::TableScrollPosition::None, false);
                    screen.tableView()->layoutIfNeeded();
                    return std::dynamic_pointer_cast<platform::ui::forms::FormBaseCell>(screen.tableView()->cellForRow(ip));
                }
            }
        return nullptr;
    }
    ::testing::AssertionResult tapRow(const std::string& keyOrTitle, int nth = 0) {
        auto c = cell(keyOrTitle, nth);
        if (!c) return ::testing::AssertionFailure() << "no row " << keyOrTitle;
        auto ip = top().tableView()->indexPathForCell(*c);
        if (!ip) return ::testing::AssertionFailure() << "row " << keyOrTitle << " is not on the table";
        auto status = harness.driver().tapRow(*top().tableView(), *ip);
        harness.driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << status.error;
        return ::testing::AssertionSuccess();
    }
    // Opens a chooser row and picks the option of that text (the list goes back by itself
    // or is left with `back`).
    ::testing::AssertionResult choose(const std::string& key, const std::string& option) {
        auto opened = tapRow(key);
        if (!opened) return opened;
        auto picked = tapRow(option);
        if (!picked) return picked;
        if (navigation->topViewController() != settings && navigation->viewControllers().size() > 1 &&
            top().field() && top().field()->key() == key)
            back();
        return ::testing::AssertionSuccess();
    }
    void back() {
        navigation->popViewController(false);
        harness.driver().settle();
    }
    std::string detailText(const std::string& key) {
        auto c = cell(key);
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "<none>";
    }
    bool checked(const std::string& keyOrTitle) {
        auto c = cell(keyOrTitle);
        return c && c->accessoryType() == platform::ui::TableViewCellAccessoryType::Checkmark;
    }
    std::vector<std::string> sectionHeaders() {
        std::vector<std::string> headers;
        for (const auto& s : top().formController()->sections())
            if (s.header) headers.push_back(*s.header);
        return headers;
    }

    std::shared_ptr<platform::ui::Storyboard> board;
    std::shared_ptr<GeneralSettingsViewController> settings;
    std::shared_ptr<platform::ui::NavigationController> navigation;
};

}  // namespace tonaric::test
