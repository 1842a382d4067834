/*
 * Runs the server list form, its share text and the server picker against servers stored through
 * the shared fixture. The form tests add servers, call show() to build the form, screen and
 * window, then tap rows by key and answer the alerts that come up. The picker tests skip show()
 * and present the picker over a root of their own, fed by a list view model. The link test needs
 * no screen at all: it writes a share link and reads it back with the deep link grammar. What a
 * tap did is read from the servers, the controllers presented, or the calls noted by the fixture.
 */
#include "ServerScreensFixture.h"

#include "DeepLinks/DeepLinkGrammar.h"
#include "ViewControllers/Settings/MediaProviderListViewModel.h"
#include "ViewControllers/Settings/ServerListForm.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/Settings/ServerSelectorViewController.h"
#include "ViewControllers/Settings/ServerShareText.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/foundation/Text.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"

using namespace tonaric;
namespace ui = platform::ui;

namespace {

// A no-break space in UTF-8. The alert texts put it after the @, so an expectation written with an
// ordinary space would not match.
const std::string kNoBreak = "\xC2\xA0";

// Splits at newlines and keeps empty pieces. The loop runs one step past the last character to
// store the final piece, so "a\nb\n" gives "a", "b" and "", and an empty text gives one empty
// line.
std::vector<std::string> shareLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// The helpers below use the members that show() fills, so show() has to come before any of them.
class ServerList : public test::ServerScreensFixture {
protected:
    // Tests add their servers before calling this. The form is set before it configures the
    // screen, and the window is made last because it needs the finished navigation controller.
    void show() {
        form = std::make_shared<ServerListForm>(services);
        screen = std::make_shared<SettingsFormViewController>();
        screen->setForm(form);
        form->kwx_configureFormViewController(*screen);
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    // Keys number the server rows straight through both server sections: "0" is the selected
    // server and "1" the first inactive one, at section 1, row 0. An unknown key comes back as a
    // failed status, so the calling test reports it by name.
    ui::DriverStatus tapKey(const std::string& key) {
        auto ip = screen->formController()->indexPathForKey(key);
        if (!ip) return ui::DriverStatus::failure("no row " + key);
        auto status = kit->driver().tapRow(*screen->tableView(), *ip);
        kit->driver().settle();
        return status;
    }
    // Walks the chain of presented controllers from the navigation controller and returns the
    // alert that has nothing presented over it. Null means that the front controller is not an
    // alert. The class check is what makes the static cast valid.
    std::shared_ptr<ui::AlertController> frontAlert() {
        for (auto c = std::static_pointer_cast<ui::ViewController>(navigation); c; c = c->presentedViewController())
            if (c->isKindOfClass(ui::AlertController::kClassName) && !c->presentedViewController())
                return std::static_pointer_cast<ui::AlertController>(c);
        return nullptr;
    }
    // Looks only at what the navigation controller presents directly. The dynamic cast gives null
    // when that is an alert or nothing.
    std::shared_ptr<ui::ActivityViewController> shareSheet() {
        return std::dynamic_pointer_cast<ui::ActivityViewController>(navigation->presentedViewController());
    }
    // Expects the add button first and the share button second. The size is asserted before
    // indexing, since a missing button would otherwise be read out of bounds.
    void tapShareButton() {
        auto items = screen->navigationItem()->rightBarButtonItems();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0]->systemItem(), ui::SystemBarItem::Add);
        EXPECT_EQ(items[1]->systemItem(), ui::SystemBarItem::Action);
        items[1]->performAction();
        kit->driver().settle();
    }

    std::shared_ptr<ServerListForm> form;
    std::shared_ptr<SettingsFormViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    // Declared last, so the window is destroyed before the fixture lets go of the controllers it
    // shows.
    std::unique_ptr<ui::KitHarness> kit;
};

}  // namespace

TEST_F(ServerList, TheSelectedServerLeadsThenTheMostRecentlyUsedWithWhenTheyWereLastUsed) {
    // The servers are added out of order on purpose, so the expected list can't come from
    // insertion order. The last number is the age of the last use in days: 1 is shown as
    // "Yesterday" below.
    addServer("Old", "http://old.example/", "carl", false, 7);
    addServer("Never", "http://never.example/", "dora", false);
    addServer("Home", "http://home.example:4040/", "anna", true);
    addServer("Lab", "https://lab.example/", "ben", false, 1);
    // With an age of 0.5 this server would stand ahead of Lab if deleted servers were listed, so
    // its absence can't be put down to sorting.
    auto gone = addServer("Gone", "http://gone.example/", "eve", false, 0.5);
    gone->setDeletedByUserValue(true);
    show();

    const auto& sections = screen->formController()->sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].header, "Active server");
    EXPECT_EQ(sections[1].header, "Inactive Servers");
    EXPECT_EQ(sections[2].header, "") << "the add row stands in a section of its own, without a title";
    ASSERT_EQ(sections[2].fields.size(), 1u);
    EXPECT_EQ(sections[2].fields[0].key(), ServerListForm::kAddServerKey);
    EXPECT_EQ(sections[2].fields[0].title(), "Add Server");
    EXPECT_EQ(sections[2].fields[0].kind, ui::forms::FormRowKind::SubForm);
    // The add row shows the add-server picture, drawn in the cell's tint.
    auto addCell = screen->tableView()->cellForRow({2, 0});
    ASSERT_TRUE(addCell);
    auto icon = addCell->imageView()->image();
    ASSERT_TRUE(icon) << "the add row shows no picture";
    EXPECT_EQ(icon->name(), "add-server-icon");
    EXPECT_EQ(icon->renderingMode(), platform::graphics::ImageRenderingMode::AlwaysTemplate);
    EXPECT_FALSE(icon->bitmap().empty());
    // Only the two server sections are gathered. The titles therefore follow the same numbering as
    // the row keys, with Home at 0 and Never at 3.
    std::vector<std::string> order;
    for (std::size_t i = 0; i < 2; ++i)
        for (const auto& f : sections[i].fields) order.push_back(f.title());
    EXPECT_EQ(order, (std::vector<std::string>{"Home", "Lab", "Old", "Never"}))
        << "the deleted server is not listed; one never used comes last";
    EXPECT_EQ(rowTexts(*screen, "0").second, "anna @ http://home.example:4040/") << "no date for the selected server";
    EXPECT_EQ(rowTexts(*screen, "1").second, "ben @ https://lab.example/, Last used: Yesterday");
    EXPECT_EQ(rowTexts(*screen, "3").second, "dora @ http://never.example/");
    auto cell = screen->tableView()->cellForRow({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(screen->formController()->heightForRow(*screen->tableView(), {1, 0}), ServerListForm::kServerRowHeight);
    EXPECT_EQ(form->kwx_formTitle(), "Select Server");

    // The selected server's row offers nothing.
    ASSERT_TRUE(tapKey("0"));
    EXPECT_FALSE(navigation->presentedViewController());
}

TEST_F(ServerList, ServersAreListedByNameToldApartByUserOrByHostWithoutAName) {
    addServer("Home", "http://home-a.example/", "anna", true);
    addServer("Home", "http://home-b.example/", "ben", false, 1);
    addServer("", "http://nas.local:4040/", "carl", false, 2);
    show();
    EXPECT_EQ(rowTexts(*screen, "0"), std::make_pair(std::string("Home (anna)"), std::string("anna @ http://home-a.example/")));
    EXPECT_EQ(rowTexts(*screen, "1").first, "Home (ben)");
    EXPECT_EQ(rowTexts(*screen, "2").first, "nas.local");
}

// Deleting takes two answers: Delete in the row's action sheet, then Delete in a second question.
// The test first backs out of the second one, then goes through with it.
TEST_F(ServerList, DeletingAServerAsksFirstThenRebuildsTheList) {
    addServer("Home", "http://home.example/", "anna", true);
    auto lab = addServer("Lab", "http://lab.example/", "ben", false, 1);
    addServer("Old", "http://old.example/", "carl", false, 3);
    show();

    ASSERT_TRUE(tapKey("1"));
    auto sheet = frontAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    EXPECT_EQ(sheet->alertTitle(), "ben @" + kNoBreak + "Lab");
    EXPECT_FALSE(sheet->message()) << "only the selected server is named active";
    std::vector<std::string> actions;
    for (const auto& a : sheet->actions()) actions.push_back(a.title);
    EXPECT_EQ(actions, (std::vector<std::string>{"Delete", "Share", "Activate", "Cancel"}));
    EXPECT_EQ(sheet->actions()[0].style, ui::AlertActionStyle::Destructive);

    ASSERT_TRUE(kit->driver().answerAlert("Delete"));
    kit->driver().settle();
    auto question = frontAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->alertTitle(), "Really delete?");
    EXPECT_EQ(question->message(), "ben @" + kNoBreak + "Lab");
    ASSERT_TRUE(kit->driver().answerAlert("Cancel"));
    kit->driver().settle();
    EXPECT_FALSE(lab->deletedByUserValue()) << "Cancel deletes nothing";

    // The cancelled question ended the whole exchange, so the row has to be tapped again to get a
    // new action sheet.
    ASSERT_TRUE(tapKey("1"));
    ASSERT_TRUE(kit->driver().answerAlert("Delete"));
    kit->driver().settle();
    // Both the sheet and the question have a button called Delete. The title given here makes sure
    // that the question is the one answered.
    ASSERT_TRUE(kit->driver().answerAlert("Delete", "Really delete?"));
    kit->driver().settle();
    // Deletion marks the server object, which the test still holds, and the form's list shrinks
    // from three to two. Old then moves up from key "2" to key "1", leaving no row at "2".
    EXPECT_TRUE(lab->deletedByUserValue());
    EXPECT_EQ(form->servers().size(), 2u);
    EXPECT_EQ(rowTexts(*screen, "1").first, "Old") << "the rows come from the new list";
    EXPECT_EQ(rowTexts(*screen, "2").first, "<no row>");
}

// Covers both ways of sharing one server. The second text differs from the first by a password
// line and a password parameter in the link.
TEST_F(ServerList, SharingLeavesThePasswordsOutUnlessTheUserPicksTheWarnedChoice) {
    auto home = addServer("Home", "http://home.example/", "anna", true, -1, "s3cret");
    // Scheme 1 is the one that rules out token sign-in, which is why the text below says user/pass
    // and the link carries tokenauth=0.
    home->setAuthSchemeValue(1);
    show();

    tapShareButton();
    auto question = frontAlert();
    ASSERT_TRUE(question);
    std::vector<std::pair<std::string, ui::AlertActionStyle>> choices;
    for (const auto& a : question->actions()) choices.emplace_back(a.title, a.style);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0], (std::pair<std::string, ui::AlertActionStyle>{"Share without passwords", ui::AlertActionStyle::Default}));
    EXPECT_EQ(choices[1], (std::pair<std::string, ui::AlertActionStyle>{"Share with passwords", ui::AlertActionStyle::Destructive}));
    ASSERT_TRUE(question->message());
    EXPECT_NE(question->message()->find("anyone who reads them can sign in"), std::string::npos);

    ASSERT_TRUE(kit->driver().answerAlert("Share without passwords"));
    kit->driver().settle();
    auto sheet = shareSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->excludedActivityTypes().size(), 7u);
    auto lines = shareLines(sheet->sharedText());
    // Six lines of text, plus the empty piece that shareLines returns after the closing newline.
    ASSERT_EQ(lines.size(), 7u) << sheet->sharedText();
    EXPECT_EQ(lines[0], "Home");
    EXPECT_EQ(lines[1], "a: http://home.example/");
    EXPECT_EQ(lines[2], "u: anna");
    EXPECT_EQ(lines[3], "selfsigned SSL: 0");
    EXPECT_EQ(lines[4], "auth: user/pass");
    // The address is encoded as a whole, so its colon and slashes can't be taken for parts of the
    // outer link. No password parameter appears at all, not even an empty one.
    EXPECT_EQ(lines[5], "tonaricapp://server?url=http%3A%2F%2Fhome.example%2F&username=anna&name=Home&selfsigned=0&tokenauth=0");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(sheet->sharedText().find("s3cret"), std::string::npos);

    // Copy puts the text on the pasteboard and closes the sheet.
    ui::Pasteboard::general().clear();
    auto copied = kit->driver().tap(ui::ViewQuery::label("Copy"));
    ASSERT_TRUE(copied) << copied.error;
    kit->driver().settle();
    // The pasteboard was emptied before the tap, so an older text can't satisfy this. The local
    // pointer keeps the sheet readable after it has left the screen.
    EXPECT_EQ(ui::Pasteboard::general().string(), sheet->sharedText());
    EXPECT_FALSE(navigation->presentedViewController());

    tapShareButton();
    ASSERT_TRUE(kit->driver().answerAlert("Share with passwords"));
    kit->driver().settle();
    ASSERT_TRUE(shareSheet());
    lines = shareLines(shareSheet()->sharedText());
    // The password line goes in after the user line and pushes the rest down by one: the link
    // moves from index 5 to 6.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3], "p: s3cret");
    EXPECT_NE(lines[6].find("&password=s3cret&"), std::string::npos) << lines[6];
}

// Writing and reading are checked against each other, so a change to the link's parameters or
// encoding on one side alone fails here.
TEST_F(ServerList, AServerLinkReadsBackAsTheSameSettings) {
    struct Case {
        std::string name, password, basicUser, basicPassword;
        bool selfSigned;
        std::int16_t scheme;
    };
    // The values hold characters that have a meaning in a query. In "a&b=c d+e%" a bare & would
    // end the value, and the space and the plus must come back as different characters.
    const Case cases[] = {
        {"Home & Co", "a&b=c d+e%", "", "", false, 0},
        {"Lab", "p=1&q=2", "gate", "k&ey=", true, 1},
        {"", "plain", "", "", true, 2},
    };
    for (const auto& c : cases) {
        auto server = addServer(c.name, "https://music.example:4443/sub/", "anna", false, -1, c.password);
        server->setAllowSelfSignedCertValue(c.selfSigned);
        server->setAuthSchemeValue(c.scheme);
        // Cases without a basic user leave these settings untouched, and the link must then read
        // back with both as empty strings.
        if (!c.basicUser.empty()) {
            server->setHttpBasicAuthUsername(c.basicUser);
            server->setHttpBasicAuthPassword(c.basicPassword);
        }
        // The second argument asks for the passwords to be included. Without them the password
        // comparisons below could not hold.
        const std::string link = serverShareLink(*server, true);
        auto items = deeplink::queryItems(link);
        ASSERT_TRUE(items) << link;
        EXPECT_EQ(deeplink::command(link), "server");
        EXPECT_EQ(deeplink::linkProblem(link), std::nullopt) << link;
        auto read = deeplink::serverLink(*items);
        ASSERT_TRUE(read) << link;
        EXPECT_EQ(read->url, "https://music.example:4443/sub/") << link;
        EXPECT_EQ(read->username, "anna");
        EXPECT_EQ(read->password, c.password) << link;
        EXPECT_EQ(read->name, c.name);
        EXPECT_EQ(read->allowSelfSignedCerts, c.selfSigned) << link;
        // The scheme itself doesn't travel in the link, only whether tokens are allowed: 0 and 2
        // both read back as true, 1 as false.
        EXPECT_EQ(read->allowTokenBasedAuth, c.scheme != 1) << link;
        EXPECT_EQ(read->httpBasicUsername, c.basicUser);
        EXPECT_EQ(read->httpBasicPassword, c.basicPassword);
    }
}

// Checks the names in the view model first, then presents a picker on that same model and taps the
// selected row and another one.
TEST_F(ServerList, ThePickerNamesServersApartAndSwitchesOnATap) {
    addServer("Home", "http://home-a.example/", "anna", true);
    addServer("Home", "http://home-b.example/", "ben", false, 1);
    addServer("Lab", "http://lab.example/", "carl", false, 2);
    addServer("", "http://nas.local:4040/", "dora", false, 3);
    auto model = std::make_shared<MediaProviderListViewModel>(services);
    EXPECT_EQ(model->count(), 0u) << "empty until its first update";
    model->update();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < model->count(); ++i) names.push_back(model->displayNameForMediaProviderIndex(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Home (anna)", "Home (ben)", "Lab", "nas.local"}));

    // A copy of the services is changed, so the fixture's own set stays as it was. The lambda
    // shares ownership of the model and hands out the same one on each call.
    auto s = std::make_shared<ServerStatusServices>(*services);
    s->serverListViewModel = [model] { return model; };
    auto picker = std::make_shared<ServerSelectorViewController>(s);
    auto root = std::make_shared<ui::ViewController>();
    ui::KitHarness pickerKit(root);
    ASSERT_FALSE(root->present(picker, false));
    pickerKit.driver().settle();
    EXPECT_EQ(picker->titleLabel()->text(), "Select Server");
    auto table = picker->tableView();
    ASSERT_EQ(table->numberOfRows(0), 4);
    EXPECT_EQ(table->cellForRow({0, 0})->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    for (int row = 0; row < 4; ++row) {
        auto cell = table->cellForRow({0, row});
        ASSERT_TRUE(cell->isKindOfClass(ContextMenuCell::kClassName)) << row;
        EXPECT_EQ(cell->reuseIdentifier(), "contextMenuCell");
        // The cast is valid because the class was asserted just above. Row 0 is Home (anna), the
        // server added as selected.
        EXPECT_EQ(static_cast<ContextMenuCell&>(*cell).showSelected(), row == 0) << "the selected server is the chosen row";
    }
    EXPECT_EQ(std::static_pointer_cast<ContextMenuCell>(table->cellForRow({0, 1}))->contextMenuLabel()->text(), "Home (ben)");
    auto* height = ui::adopts<IViewControllerFullContentHeight>(picker);
    ASSERT_TRUE(height) << "the sheet reads the picker's height through the interface";
    EXPECT_EQ(height->fullContentHeight(), picker->fullContentHeight());
    EXPECT_TRUE(ui::adopts<ServerSelectorPage>(picker));

    // Drops whatever was noted while the picker was set up, so that the comparisons below see only
    // the effects of the taps.
    calls.clear();
    ASSERT_TRUE(pickerKit.driver().tapRow(*table, {0, 0}));
    // One second is well past the 0.3 s delay of a real switch, so a late dismissal would show up
    // here too.
    ASSERT_TRUE(pickerKit.driver().advance(1.0));
    EXPECT_EQ(calls, (std::vector<std::string>{})) << "a tap on the selected server does nothing";

    ASSERT_TRUE(pickerKit.driver().tapRow(*table, {0, 2}));
    // The switch happens at once but the dismissal waits 0.3 s. After 0.2 s only the activation is
    // noted; another 0.2 s makes 0.4 s and brings the dismissal.
    ASSERT_TRUE(pickerKit.driver().advance(0.2));
    EXPECT_EQ(calls, (std::vector<std::string>{"activate Lab"}));
    ASSERT_TRUE(pickerKit.driver().advance(0.2));
    EXPECT_EQ(calls, (std::vector<std::string>{"activate Lab", "dismissPresented"})) << "0.3 s after the switch";
}

// The test never calls update() on the model itself, so the rows can only appear if opening the
// picker brings the list up to date.
TEST_F(ServerList, ThePickerReadsTheServersWhenItOpensNotOnlyWhenOneWasSelected) {
    addServer("Home", "http://home.example/", "anna", true);
    addServer("Lab", "http://lab.example/", "ben", false, 1);
    // The application's list, made after the start selected its server: never updated yet.
    auto model = std::make_shared<MediaProviderListViewModel>(services);
    auto s = std::make_shared<ServerStatusServices>(*services);
    s->serverListViewModel = [model] { return model; };
    auto root = std::make_shared<ui::ViewController>();
    ui::KitHarness pickerKit(root);
    // Opens a new picker on the same model, collects its row names and closes it again. The
    // dismissal at the end leaves the root free to present the next picker. Failures are reported
    // with EXPECT because the ASSERT macros can't be used in a function that returns a value.
    auto rowsOfAPicker = [&] {
        auto picker = std::make_shared<ServerSelectorViewController>(s);
        EXPECT_FALSE(root->present(picker, false));
        pickerKit.driver().settle();
        std::vector<std::string> rows;
        auto table = picker->tableView();
        for (int row = 0; row < table->numberOfRows(0); ++row)
            rows.push_back(std::static_pointer_cast<ContextMenuCell>(table->cellForRow({0, row}))->contextMenuLabel()->text());
        EXPECT_EQ(picker->fullContentHeight(), static_cast<double>(rows.size()) * ServerSelectorViewController::kRowHeight + 68)
            << "the sheet is as high as its rows";
        root->dismiss(false);
        pickerKit.driver().settle();
        return rows;
    };
    EXPECT_EQ(rowsOfAPicker(), (std::vector<std::string>{"Home", "Lab"}));
    // Added after the first picker has read the list, so a model that kept its earlier rows would
    // still give two. Attic has no last use and therefore comes last.
    addServer("Attic", "http://attic.example/", "carl", false);
    EXPECT_EQ(rowsOfAPicker(), (std::vector<std::string>{"Home", "Lab", "Attic"})) << "a server added since";
}

TEST_F(ServerList, ThePickerIsAsHighAsTheRowsThatFitOnTheScreen) {
    // Ten servers are more than the two smaller screens below have room for, so the limit is
    // reached there and not on the tallest.
    for (int i = 0; i < 10; ++i) addServer("S" + std::to_string(i), "http://s" + std::to_string(i) + ".example/", "u", i == 0, i);
    // Changes only the size and keeps the rest of the portrait phone's configuration, so the cases
    // differ in height alone.
    auto screenOf = [](double height) {
        auto config = ui::ScreenConfiguration::phonePortrait();
        config.size = {320, height};
        return config;
    };
    // Pairs of screen height and expected sheet height, in rows of 66 plus a fixed 68. 398 is five
    // rows (330 + 68), 596 is eight (528 + 68), and the last case holds all ten at 728. The height
    // thus stops at whole rows.
    const std::pair<double, double> cases[] = {{568, 398}, {812, 596}, {2000, 10 * 66 + 68}};
    for (const auto& [screenHeight, sheetHeight] : cases) {
        // The harness sets the screen size, so it has to exist before the picker is measured. No
        // root is needed, because the picker gives its height without being presented.
        ui::KitHarness sized(nullptr, screenOf(screenHeight));
        ServerSelectorViewController picker(services);
        EXPECT_EQ(picker.fullContentHeight(), sheetHeight) << screenHeight;
    }
}
