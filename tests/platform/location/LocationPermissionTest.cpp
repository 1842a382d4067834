// The location permission's stand-in: the answer kept in the settings, the managers told of
// each change on the main loop, the question asked once and only over a screen.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/KitHarness.h"

namespace {

using platform::location::AuthorizationStatus;
using platform::location::LocationManager;
using platform::location::LocationPermission;

// Notes the status the manager reports at the moment of the call, so `heard` shows both how many
// notices came and what a delegate could read while handling each one.
class Listener final : public platform::location::LocationManagerDelegate {
public:
    void locationManagerDidChangeAuthorization(LocationManager& manager) override { heard.push_back(manager.authorizationStatus()); }
    std::vector<AuthorizationStatus> heard;
};

// The permission is a process-wide object, so each test lends it fresh in-memory settings and
// takes them away afterwards. Without that, an answer given in one test would still be there in
// the next.
class LocationPermissionTest : public ::testing::Test {
protected:
    void SetUp() override { permission.setDefaults(defaults); }
    void TearDown() override { permission.setDefaults(nullptr); }
    LocationPermission& permission = LocationPermission::shared();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
};

TEST_F(LocationPermissionTest, TheAnswerIsKeptAndEveryChangeReachesTheManagersOnTheMainLoop) {
    EXPECT_EQ(permission.status(), AuthorizationStatus::NotDetermined) << "not asked yet";
    auto manager = LocationManager::make();
    auto listener = std::make_shared<Listener>();
    manager->setDelegate(listener);

    permission.setStatus(AuthorizationStatus::AuthorizedWhenInUse);
    // The number 4 is what lies in the settings for AuthorizedWhenInUse. Answers outlive the
    // process under this number, so renumbering the enum would misread the ones already kept.
    EXPECT_EQ(defaults->integerForKey(LocationPermission::kDefaultsKey), 4);
    EXPECT_TRUE(listener->heard.empty()) << "told on a later turn, not inside the change";
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->heard, std::vector<AuthorizationStatus>{AuthorizationStatus::AuthorizedWhenInUse});

    permission.setStatus(AuthorizationStatus::AuthorizedWhenInUse);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->heard.size(), 1u) << "the same answer again is no change";

    // A stored value that is no answer reads as not asked.
    defaults->set(LocationPermission::kDefaultsKey, platform::Value(9));
    // The 9 went straight into the settings, past `setStatus`, so this also shows that `status`
    // reads the settings again and does not return the AuthorizedWhenInUse set above.
    EXPECT_EQ(permission.status(), AuthorizationStatus::NotDetermined);
    EXPECT_TRUE(platform::location::isAuthorized(AuthorizationStatus::AuthorizedAlways));
    EXPECT_FALSE(platform::location::isAuthorized(AuthorizationStatus::Restricted));
}

TEST_F(LocationPermissionTest, TheQuestionNeedsAScreenAndIsAskedOnlyUntilAnswered) {
    auto manager = LocationManager::make();
    // This has to run before the harness below exists, because the refusal depends on there being
    // no window. The status stays NotDetermined, which leaves the question open for later.
    EXPECT_FALSE(permission.askWhenInUse()) << "no window: nothing to ask on";
    EXPECT_EQ(permission.status(), AuthorizationStatus::NotDetermined);

    auto root = std::make_shared<platform::ui::ViewController>();
    platform::ui::KitHarness kit(root);
    permission.setPrompt("Allow the test to use your location?", "To read the Wi-Fi name.");
    manager->requestWhenInUseAuthorization();
    // The alert is looked up right after this, so whatever the request left pending has to run
    // first.
    kit.driver().settle();
    auto question = std::dynamic_pointer_cast<platform::ui::AlertController>(root->presentedViewController());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->alertTitle(), std::optional<std::string>("Allow the test to use your location?"));
    EXPECT_EQ(question->message(), std::optional<std::string>("To read the Wi-Fi name."));
    ASSERT_TRUE(kit.driver().answerAlert("Don't Allow"));
    EXPECT_EQ(permission.status(), AuthorizationStatus::Denied);

    // Answered: asking again shows nothing; the settings page offers the choice with the answer.
    manager->requestWhenInUseAuthorization();
    kit.driver().settle();
    EXPECT_FALSE(root->presentedViewController());
    platform::ui::Application::shared().openURL(platform::ui::Application::kOpenSettingsUrl);
    kit.driver().settle();
    auto page = std::dynamic_pointer_cast<platform::ui::AlertController>(root->presentedViewController());
    ASSERT_TRUE(page);
    // `value_or` turns a missing message into an empty text, in which "Never" is not found: the
    // check then fails instead of throwing.
    EXPECT_NE(page->message().value_or("").find("Never"), std::string::npos);
    ASSERT_TRUE(kit.driver().answerAlert("Cancel"));
    EXPECT_EQ(permission.status(), AuthorizationStatus::Denied) << "cancel changes nothing";
}

}  // namespace
