/*
 * Follows a server deep link from the handler, through the question shown to the user, to the
 * switch recorded by the target. A test opens a link, has the alert built from whatever request
 * the handler then holds, presents it over an empty root controller and answers it by button
 * title. Handler, target and window belong to the fixture, so several links can follow one another
 * within a test. The target's list of switches tells whether an answer took effect, and the
 * handler's pending request tells whether the question is still open.
 */
#include <gtest/gtest.h>

#include "DeepLinks/RecordingTarget.h"
#include "ViewControllers/Settings/ServerLinkConfirmation.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"

using namespace tonaric;
namespace ui = platform::ui;

namespace {

class ServerLinkConfirmationTest : public ::testing::Test {
protected:
    void open(const std::string& url) {
        ASSERT_TRUE(handler->handleDeepLink(url));
        kit.driver().settle();
    }
    // Returns null when the handler has no pending request. The value from present converts to
    // false on success, hence EXPECT_FALSE.
    std::shared_ptr<ui::AlertController> ask() {
        auto alert = makeServerLinkConfirmation(handler);
        if (!alert) return nullptr;
        EXPECT_FALSE(topmostViewController(kit.window())->present(alert, false));
        kit.driver().settle();
        return alert;
    }

    // Members are initialised in this order: the handler needs the target, and the window needs
    // the root.
    std::shared_ptr<test::RecordingTarget> target = std::make_shared<test::RecordingTarget>();
    std::shared_ptr<TNDeepLinkHandler> handler = TNDeepLinkHandler::create(target);
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    ui::KitHarness kit{root};
};

// The nested values are percent-encoded so that their own separators don't split the query:
// p%26w%3D reads back as p&w=.
const char* kHomeLink = "tonaricapp://server?url=https%3A%2F%2Fmusic.example%3A4443%2F&username=anna&password=p%26w%3D";

}  // namespace

TEST_F(ServerLinkConfirmationTest, AddServerCarriesOutThePendingLinkAndNamesHostAndUser) {
    int asked = 0;
    handler->setPendingServerRequestHandler([&] { ++asked; });
    EXPECT_FALSE(makeServerLinkConfirmation(handler)) << "nothing to ask before a link";
    open(kHomeLink);
    EXPECT_EQ(asked, 1) << "the screens hear of the request at once";
    EXPECT_TRUE(target->switches.empty()) << "nothing changes before the answer";

    auto alert = ask();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), "Add server?");
    ASSERT_TRUE(alert->message());
    EXPECT_NE(alert->message()->find("music.example"), std::string::npos) << *alert->message();
    EXPECT_NE(alert->message()->find("anna"), std::string::npos) << *alert->message();
    EXPECT_EQ(alert->message()->find("p&w="), std::string::npos) << "never the password";
    std::vector<std::string> actions;
    for (const auto& a : alert->actions()) actions.push_back(a.title);
    EXPECT_EQ(actions, (std::vector<std::string>{"Add server", "Cancel"}));

    ASSERT_TRUE(kit.driver().answerAlert("Add server"));
    kit.driver().settle();
    ASSERT_EQ(target->switches.size(), 1u);
    EXPECT_EQ(target->switches[0].url, "https://music.example:4443/");
    EXPECT_EQ(target->switches[0].password, "p&w=");
    EXPECT_FALSE(handler->pendingServerRequest());
}

TEST_F(ServerLinkConfirmationTest, CancelDropsTheRequestAndAnAnswerToAReplacedLinkDoesNothing) {
    open(kHomeLink);
    auto first = ask();
    ASSERT_TRUE(first);
    ASSERT_TRUE(kit.driver().answerAlert("Cancel"));
    kit.driver().settle();
    EXPECT_FALSE(handler->pendingServerRequest());
    EXPECT_TRUE(target->switches.empty());

    open(kHomeLink);
    auto stale = ask();
    ASSERT_TRUE(stale);
    // The second link arrives while the first alert is still up, so the answer below belongs to
    // anna's request while the handler already holds ben's.
    open("tonaricapp://server?url=http%3A%2F%2Flab.example%2F&username=ben&password=x");
    ASSERT_TRUE(kit.driver().answerAlert("Add server"));
    kit.driver().settle();
    EXPECT_TRUE(target->switches.empty()) << "the question was about another server";
    ASSERT_TRUE(handler->pendingServerRequest());
    EXPECT_EQ(handler->pendingServerRequest()->username, "ben") << "the newer request still waits";
}
