/*
 * Drives the page about the selected server: it shows connection status and library counts that
 * change while the page is open, and it changes that server's settings or adds another one. Both
 * server forms take one path: the values are copied, tested over a connection of their own, and
 * handed to the application's server switch only after the test reports the server online. A
 * certificate question can interrupt that path. Live values arrive through observers and a polling
 * timer, are written into the shared form object, and reach the table through a delayed section
 * reload. Those observers and the timer run only while the page is showing, whereas a change of
 * server is heard from the moment the page has loaded.
 */
#include "ViewControllers/Settings/ServerStatusViewController.h"

#include <algorithm>
#include <iterator>

#include "Logging/Log.h"
#include "Model/server/ServerScanController.h"
#include "ViewControllers/Settings/ServerListForm.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "Application/ServerConnectivityErrorHandler.h"
#include "platform/foundation/Url.h"
#include "platform/ui/ActivityOverlay.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/WebPageController.h"
#include "platform/ui/forms/FormController.h"

namespace tonaric {

namespace {
// Names the delayed reload, so that cancelling by this name replaces only a queued reload. The
// destructor cancels without a name and so takes back whatever this object has queued.
constexpr const char* kServerStatusReloadSelector = "reloadMediaSection";

// A service that was not filled in counts as 0, so the page also works with a partly filled
// services object.
std::uint64_t serverStatusCount(const std::function<std::uint64_t()>& source) { return source ? source() : 0; }

std::string serverFormWithTrailingSlash(std::string address) {
    if (address.empty() || address.back() != '/') address.push_back('/');
    return address;
}

// Gives an empty string when the address cannot be parsed, so a caller needs no separate error
// path.
std::string serverFormHost(const std::string& address) {
    auto url = platform::Url::parse(address);
    return url ? std::string(url->host()) : std::string();
}

// The presenter is held weakly because a test can end after its page has closed; the call then
// does nothing. A page whose view is not loaded is left alone too.
void serverFormOverlay(const std::weak_ptr<platform::ui::ViewController>& presenter, bool show) {
    auto p = presenter.lock();
    auto view = p && p->isViewLoaded() ? p->view() : nullptr;
    if (!view) return;
    if (show)
        platform::ui::ActivityOverlay::show(*view);
    else
        platform::ui::ActivityOverlay::hide(*view);
}
}  // namespace

// A null pointer is replaced by an empty services object, so services_ is never null. The methods
// therefore test only the single function they are about to call.
ServerStatusViewController::ServerStatusViewController(ServerStatusServicesPtr services,
                                                       std::shared_ptr<TNThemeManager> themeManager)
    : SettingsFormViewController(std::move(themeManager)),
      services_(services ? std::move(services) : std::make_shared<const ServerStatusServices>()) {}

// The queued reload and the repeating timer both hold a plain pointer to this object, so both must
// be stopped before it goes away.
ServerStatusViewController::~ServerStatusViewController() {
    platform::cancelPreviousPerformRequests(this);
    if (mediaRefreshTimer_) mediaRefreshTimer_->invalidate();
}

// The form has to exist before the actions and the observer are set up, since their callbacks
// reach into it. Everything registered here lasts for the life of the page; what depends on being
// visible is set up in showSelectedServer.
void ServerStatusViewController::viewDidLoad() {
    SettingsFormViewController::viewDidLoad();
    form_ = std::make_shared<ServerStatusForm>(services_);
    form_->serverList = std::make_shared<ServerListForm>(services_);
    setForm(form_);
    registerFormAction("visitServerWebPage", [this](auto&) { visitServerWebPage(); });
    registerFormAction("reloadMedia", [this](auto&) {
        if (services_->reloadMedia) services_->reloadMedia();
    });
    // The timer call takes effect at once only if the scan status already reads as scanning.
    // Otherwise the scan observer starts the timer when the status changes.
    registerFormAction("startServerScan", [this](auto&) {
        if (services_->startServerScan) services_->startServerScan();
        manageMediaRefreshTimer(true);
    });
    // This object is created once and later overwritten in place by fillSetupForm, so a page
    // opened on it keeps pointing at the current values.
    form_->serverSetup = std::make_shared<ServerConnectionForm>();
    test_ = std::make_shared<ServerConnectionTest>(services_);
    // The button may sit on a page above this one, so alerts and the overlay go to the controller
    // that holds the cell, with this page as the fallback. A false result means only that the form
    // was missing or incomplete; a failed test is reported later, by its own alert.
    registerFormAction("connectServer", [this](platform::ui::forms::FormBaseCell& sender) {
        auto* presenter = ServerListForm::findViewControllerForCell(sender);
        if (!connectServerWithSetupForm(form_->serverSetup, presenter ? *presenter : *this)) showError(kMissingData);
    });
    registerFormAction("addServer", [this](platform::ui::forms::FormBaseCell& sender) {
        auto* presenter = ServerListForm::findViewControllerForCell(sender);
        addServer(presenter ? *presenter : *this);
    });
    if (services_->updateScanStatus) services_->updateScanStatus();
    // Kept apart from observations_, which is emptied whenever the page disappears. A switch made
    // while another page covers this one must still be heard, because it may have to close that
    // page.
    if (services_->observeSelectedServer)
        selectedServerToken_ = services_->observeSelectedServer([this] { selectedServerChanged(); });
}

// --- the server forms -------------------------------------------------------------------------

void ServerStatusViewController::fillSetupForm() {
    auto& setup = form_->serverSetup;
    if (!setup) return;
    auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
    *setup = ServerConnectionForm();
    // Without a selected server the form offers just the start of an address, and the remaining
    // fields keep the defaults of a new form.
    setup->setServerAddress(server && !server->address().empty() ? server->address() : "http://");
    if (!server) return;
    setup->serverName = server->name();
    setup->username = server->username();
    setup->password = server->password().value_or("");
    setup->httpBasicAuthUsername = server->httpBasicAuthUsername();
    setup->httpBasicAuthPassword = server->httpBasicAuthPassword().value_or("");
    setup->allowSelfSignedCertificate = server->allowSelfSignedCertValue();
    // The value 1 is read as token authentication switched off, here and in
    // setupFormMatchesSelectedServer; the two places must agree, or an untouched form would look
    // edited.
    setup->disableTokenBasedAuth = server->authSchemeValue() == 1;
    setup->enableHttpBasicAuth = server->httpBasicAuthEnabledValue();
}

bool ServerStatusViewController::setupFormMatchesSelectedServer(const ServerConnectionForm& form) const {
    auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
    if (!server) return false;
    const std::string name = form.serverName.empty() ? serverFormHost(form.serverAddress()) : form.serverName;
    return serverFormWithTrailingSlash(form.serverAddress()) == server->address() && form.username == server->username() &&
           name == server->name() && form.password == server->password().value_or("") &&
           form.allowSelfSignedCertificate == server->allowSelfSignedCertValue() &&
           form.disableTokenBasedAuth == (server->authSchemeValue() == 1) &&
           form.httpBasicAuthUsername == server->httpBasicAuthUsername() &&
           form.httpBasicAuthPassword == server->httpBasicAuthPassword().value_or("");
}

// Returns true once the form has been accepted: nothing had changed, a test was started, or the
// plain http question was put. It returns false only for a missing or incomplete form, which lets
// callers show the missing data message without confusing it with a connection failure.
bool ServerStatusViewController::connectServerWithSetupForm(const std::shared_ptr<ServerConnectionForm>& form,
                                                            platform::ui::ViewController& presenter) {
    if (!form || !form->isComplete()) {
        TN_LOG("ui", kLogError, "[E] server form: missing or invalid data");
        return false;
    }
    // The selected server as it is: nothing to test or store.
    const bool adding = std::dynamic_pointer_cast<AddServerForm>(form) != nullptr;
    // The kind of form tells an addition from an edit. This shortcut is for edits alone; a server
    // being added goes on to the test.
    if (!adding && setupFormMatchesSelectedServer(*form)) return true;
    // The values as they are now: the setup form is filled again whenever this screen shows.
    auto snapshot = std::make_shared<ServerConnectionForm>(*form);
    // Weak, because the question and the test finish after this call returns and the page may have
    // been closed by then.
    std::weak_ptr<platform::ui::ViewController> weakPresenter = presenter.sharedController();
    // When the password would not travel readable, the test starts straight away. Otherwise it
    // starts only from the Continue action below, so the password is not sent before the user has
    // agreed.
    if (!form->sendsPasswordReadable()) {
        testAndSave(snapshot, adding, weakPresenter);
        return true;
    }
    auto alert = platform::ui::AlertController::make(
        services_->appDisplayName,
        "This server is reached over plain http: your password will cross the network readable by anyone on the way.",
        platform::ui::AlertControllerStyle::Alert);
    // Needs no handler: no test has been started yet, so there is nothing to undo.
    alert->addAction({"Cancel", platform::ui::AlertActionStyle::Cancel, nullptr});
    std::weak_ptr<platform::ui::ViewController> weakSelf = sharedController();
    alert->addAction({"Continue", platform::ui::AlertActionStyle::Destructive,
                      [weakSelf, snapshot, adding, weakPresenter](const platform::ui::AlertAction&) {
                          if (auto self = weakSelf.lock())
                              static_cast<ServerStatusViewController&>(*self).testAndSave(snapshot, adding, weakPresenter);
                      }});
    // A question that cannot be shown is logged and the result stays true, since the form itself
    // was complete and the missing data message would mislead.
    if (auto error = presenter.present(alert, true))
        TN_LOG("ui", kLogError, "[E] server form: %s", error->description().c_str());
    return true;
}

// Checks in order that there is a form to read, that the server is not already known, and that the
// form is complete. The lookup comes before the connection test, so a duplicate address and user
// name is refused without contacting the server.
void ServerStatusViewController::addServer(platform::ui::ViewController& presenter) {
    auto list = form_->serverList;
    auto form = list ? list->addServerForm : nullptr;
    if (!form) {
        showError(kMissingData);
        return;
    }
    if (services_->findServer && services_->findServer(form->serverAddress(), form->username)) {
        showError(kAlreadyUsed);
        return;
    }
    if (!connectServerWithSetupForm(form, presenter)) showError(kMissingData);
}

// Expects a copy of the form that nobody edits any more, because the same object is read again in
// saveTested after the test. What gets stored is then what was tested, even if the user types on
// meanwhile.
void ServerStatusViewController::testAndSave(const std::shared_ptr<ServerConnectionForm>& form, bool adding,
                                             std::weak_ptr<platform::ui::ViewController> presenter) {
    ServerConnectionTest::Settings settings;
    // The lookup for an accepted key further down uses this address too, so the test and the
    // lookup speak of the same server.
    settings.address = serverFormWithTrailingSlash(form->serverAddress());
    settings.name = form->serverName;
    settings.username = form->username;
    settings.password = form->password;
    settings.allowSelfSignedCertificate = form->allowSelfSignedCertificate;
    // The form stores the choice as "disable", the test settings as "use", hence the negation.
    settings.tokenAuth = !form->disableTokenBasedAuth;
    settings.httpBasicUsername = form->httpBasicAuthUsername;
    settings.httpBasicPassword = form->httpBasicAuthPassword;
    // Basic authentication is on when both its user name and password are given.
    settings.httpBasicAuth = !settings.httpBasicUsername.empty() && !settings.httpBasicPassword.empty();
    // A key accepted before for this server still holds while self-signed stays allowed.
    if (form->allowSelfSignedCertificate && services_->findServer)
        if (auto known = services_->findServer(settings.address, settings.username))
            settings.pinnedCertificateKeySha256 = known->pinnedCertificateKeySha256();

    // Must come before start: if the outcome were reported at once, the handler's hide would
    // otherwise run first and the overlay would stay up.
    serverFormOverlay(presenter, true);
    std::weak_ptr<platform::ui::ViewController> weakSelf = sharedController();
    // Takes the overlay down before checking whether this controller still exists, because the
    // presenter may be another page that is still open. Each outcome then ends in one follow-up:
    // saving, the certificate question or an alert.
    test_->start(settings, [weakSelf, form, adding, presenter](ServerConnectionTest::Outcome outcome, const std::string& message) {
        auto self = std::static_pointer_cast<ServerStatusViewController>(weakSelf.lock());
        serverFormOverlay(presenter, false);
        if (!self) return;
        switch (outcome) {
            case ServerConnectionTest::Outcome::Online:
                // The key comes from the test and not from the settings built above, since the
                // user may have accepted one in between.
                self->saveTested(form, adding, self->test_->pinnedCertificateKeySha256(), presenter);
                return;
            case ServerConnectionTest::Outcome::UntrustedCertificate: self->askAboutCertificate(presenter); return;
            case ServerConnectionTest::Outcome::Failed: self->showAlert(message, presenter); return;
        }
    });
}

// Puts the decision about an untrusted certificate to the user while the test is held in test_.
// Accepting resumes that same test, so its outcome comes back through the handler given to start
// in testAndSave.
void ServerStatusViewController::askAboutCertificate(std::weak_ptr<platform::ui::ViewController> presenter) {
    const std::string key = test_->presentedCertificateKeySha256();
    const std::string accepted = test_->pinnedCertificateKeySha256();
    auto sheet = platform::ui::AlertController::make(ServerConnectivityErrorHandler::kCertificateQuestionTitle,
                                                     ServerConnectivityErrorHandler::certificateQuestionMessage(key, accepted),
                                                     platform::ui::AlertControllerStyle::ActionSheet);
    // The sheet holds the test weakly, so an answer given after this controller has gone finds
    // nothing and is ignored.
    std::weak_ptr<ServerConnectionTest> test = test_;
    sheet->addAction({"No", platform::ui::AlertActionStyle::Cancel, [test](const platform::ui::AlertAction&) {
                          if (auto t = test.lock()) t->cancel();
                      }});
    // Without a presented key there is nothing to accept, so the sheet then offers only "No".
    if (!key.empty())
        sheet->addAction({ServerConnectivityErrorHandler::kAcceptCertificateTitle, platform::ui::AlertActionStyle::Destructive,
                          [test, key, presenter](const platform::ui::AlertAction&) {
                              auto t = test.lock();
                              // Leaves before the overlay is shown: with the test or its draft
                              // gone, no outcome would follow to take the overlay down again.
                              if (!t || !t->draft()) return;
                              serverFormOverlay(presenter, true);
                              t->acceptCertificate(key);
                          }});
    auto p = presenter.lock();
    auto* on = p ? p.get() : static_cast<platform::ui::ViewController*>(this);
    // Gives a sheet shown as a popover an empty rectangle at the centre of the view to point at. A
    // view 400 by 600 with its origin at zero gives (200, 300).
    if (auto v = on->isViewLoaded() ? on->view() : nullptr) {
        sheet->popoverAnchor().sourceView = v;
        sheet->popoverAnchor().sourceRect = {v->bounds().midX(), v->bounds().midY(), 0, 0};
    }
    if (auto error = on->present(sheet, true)) TN_LOG("ui", kLogError, "[E] server form: %s", error->description().c_str());
}

// Reached only after a test has found the server online. The request repeats the tested values and
// adds what the test learned: the certificate key and the API level.
void ServerStatusViewController::saveTested(const std::shared_ptr<ServerConnectionForm>& form, bool adding,
                                            const std::string& pinnedKey,
                                            std::weak_ptr<platform::ui::ViewController> presenter) {
    ServerSwitchRequest request;
    request.url = form->serverAddress();
    request.username = form->username;
    request.password = form->password;
    request.name = form->serverName;
    request.allowSelfSignedCerts = form->allowSelfSignedCertificate;
    request.allowTokenBasedAuth = !form->disableTokenBasedAuth;
    // The stored basic-authentication flag follows from its user name and password.
    request.httpBasicUsername = form->httpBasicAuthUsername;
    request.httpBasicPassword = form->httpBasicAuthPassword;
    // A key is passed on only while self-signed certificates are allowed; turning that off drops a
    // key accepted earlier.
    request.pinnedCertificateKeySha256 = form->allowSelfSignedCertificate ? pinnedKey : std::string();
    request.serverApiLevel = test_->serverApiLevel();
    std::weak_ptr<platform::ui::ViewController> weakSelf = sharedController();
    // Runs when the outcome of the save is known, possibly after the page has closed, in which
    // case there is nobody to tell and nothing to pop.
    auto completion = [weakSelf, adding, presenter](bool saved) {
        auto self = std::static_pointer_cast<ServerStatusViewController>(weakSelf.lock());
        if (!self) return;
        // Returns before the add form is discarded, so the user can try again without typing
        // everything once more.
        if (!saved) {
            self->showAlert(kNotStored, presenter);
            return;
        }
        // Stored and selected: what was typed is not kept, and the status screen shows the server.
        if (adding && self->form_->serverList) self->form_->serverList->addServerForm.reset();
        // Returns to the status page from however deep the form was: the setup page alone, or the
        // add page together with the server list below it.
        if (auto navigation = self->navigationController()) navigation->popToViewController(self.get(), true);
    };
    auto operation = services_->switchToServer ? services_->switchToServer(request, completion) : nullptr;
    // No operation can also mean that nothing changed, an ordinary end for an edit, so it is
    // reported as an error only when adding.
    if (!operation && adding) showError(kMissingData);
}

// For messages the user has to dismiss. It appears on the page that started the test, or on this
// one if that page has closed.
void ServerStatusViewController::showAlert(const std::string& message, std::weak_ptr<platform::ui::ViewController> presenter) {
    auto alert = platform::ui::AlertController::make(services_->appDisplayName, message, platform::ui::AlertControllerStyle::Alert);
    alert->addAction({"OK", platform::ui::AlertActionStyle::Cancel, nullptr});
    auto p = presenter.lock();
    auto* on = p ? p.get() : static_cast<platform::ui::ViewController*>(this);
    if (auto error = on->present(alert, true)) TN_LOG("ui", kLogError, "[E] server form: %s", error->description().c_str());
}

// For short refusals that do not interrupt. The log line is written even when no banner service is
// present.
void ServerStatusViewController::showError(const std::string& message) {
    TN_LOG("ui", kLogError, "[E] server form: %s", message.c_str());
    if (services_->showErrorMessage) services_->showErrorMessage(message);
}

// Note that trackCount is filled from scanCount, the number of items the server's own scan has
// covered, and not from a library count as the other two are.
void ServerStatusViewController::takeLiveValues() {
    form_->connectionStatus = serverStatusCount(services_->serverStatus);
    form_->artistCount = serverStatusCount(services_->artistCount);
    form_->albumCount = serverStatusCount(services_->albumCount);
    form_->trackCount = serverStatusCount(services_->scanCount);
}

void ServerStatusViewController::selectedServerChanged() {
    // The pages opened from this one about the server it showed (its setup, its Cast account,
    // its Wake-on-LAN) close: left open, an edit saved there would change another server than
    // the one they name. The server list, about every server, stays with what is above it.
    if (auto* navigation = navigationController()) {
        // A copy of the stack, so the iterators below do not depend on what popping does to the
        // navigation controller's own list.
        const auto stack = navigation->viewControllers();
        auto self = std::find_if(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
        // Only the page directly above this one decides. With this page, then the setup page, the
        // setup page is closed; with this page, then the server list and its add page, both stay;
        // with this page on top there is nothing to close.
        if (self != stack.end() && std::next(self) != stack.end()) {
            auto above = std::dynamic_pointer_cast<platform::ui::forms::FormViewController>(*std::next(self));
            const bool serverList = above && form_ && above->formController()->form() == form_->serverList;
            if (!serverList) navigation->popToViewController(this, false);
        }
    }
    // Done even when the page is out of sight, so that no form kept for the previous server can be
    // opened again.
    if (form_) form_->forgetSubFormsOfOtherServers();
    // This page follows the switch, from its top where the server's name is; one out of
    // sight does when it shows again.
    if (!isAppeared()) return;
    // Also replaces the observers, which were set up while the previous server was selected.
    showSelectedServer();
    if (auto table = tableView()) table->setContentOffset(table->minimumContentOffset(), false);
}

void ServerStatusViewController::viewWillAppear(bool animated) {
    SettingsFormViewController::viewWillAppear(animated);
    showSelectedServer();
}

// Brings the whole page in line with the current server. The form's values are set before the
// rebuild, so that the new rows are made from them, and the observers come last, so that their
// callbacks find the form complete.
void ServerStatusViewController::showSelectedServer() {
    auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
    setTitle(server ? server->name() : std::string());
    takeLiveValues();
    fillSetupForm();
    form_->forgetSubFormsOfOtherServers();
    // Another server may have been added or selected since the list was read.
    if (form_->serverList) form_->serverList->updateServerList();
    // The rows follow the selected server (name, address, whether it can scan).
    formController()->rebuild();

    // This method also runs while the page is already showing, after a switch. Without clearing,
    // each change would then be reported by the old and the new observers alike.
    observations_.clear();
    if (services_->observeServerStatus)
        observations_ += services_->observeServerStatus([this](std::uint64_t status) {
            form_->connectionStatus = status;
            reloadMediaSection();
        });
    if (services_->observeIndexing)
        observations_ += services_->observeIndexing([this] {
            // The counts are read once more when a harvest ends: one shorter than the timer's
            // first tick would otherwise leave the counts of before it on screen.
            auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
            // No selected server is treated like a finished harvest. The early return is enough
            // because reloadMediaCounts itself queues the reload and reconsiders the timer.
            if (!server || !server->indexingValue()) {
                reloadMediaCounts();
                return;
            }
            reloadMediaSection();
            manageMediaRefreshTimer(true);
        });
    if (services_->observeScan)
        observations_ += services_->observeScan([this] {
            // The count is stored at once while the redraw waits, so the delayed reload shows the
            // latest value however many changes came before it.
            form_->trackCount = serverStatusCount(services_->scanCount);
            reloadMediaSection();
            manageMediaRefreshTimer(true);
        });
    // Picks up a harvest or scan that was already running when the page appeared, for which no
    // change may be reported.
    manageMediaRefreshTimer(true);
}

// A hidden page neither listens nor polls. Nothing is lost, since viewWillAppear reads all values
// afresh.
void ServerStatusViewController::viewWillDisappear(bool animated) {
    SettingsFormViewController::viewWillDisappear(animated);
    observations_.clear();
    manageMediaRefreshTimer(false);
}

// Merges bursts of changes: each call cancels the queued reload and starts the delay again. Three
// calls in quick succession give one reload, kReloadDelay seconds after the third.
void ServerStatusViewController::reloadMediaSection() {
    platform::cancelPreviousPerformRequests(this, kServerStatusReloadSelector);
    platform::performAfterDelay(platform::RunLoop::main(), this, kServerStatusReloadSelector,
                                platform::seconds(kReloadDelay), [this] { reloadStatusSectionNow(); });
}

// Runs after a delay, so the table and the rows may have changed since it was requested. A status
// row in section 2 is skipped while the table has only sections 0 and 1, because reloading a
// section the table does not have is an error.
void ServerStatusViewController::reloadStatusSectionNow() {
    auto table = tableView();
    auto row = formController()->indexPathForKey(ServerStatusForm::kStatusKey);
    if (!table || !row || row->section >= table->numberOfSections()) return;
    ++statusSectionReloads_;
    table->reloadSections({row->section}, platform::ui::TableRowAnimation::None);
}

// Passing true means "run if there is a reason to", not "start": the timer runs only while the app
// harvests the selected server or the server scans itself. With true and neither going on, a
// running timer is stopped, which makes the call suitable after any change.
void ServerStatusViewController::manageMediaRefreshTimer(bool wanted) {
    auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
    const bool harvesting = server && server->indexingValue();
    const bool scanning = services_->scanStatus && services_->scanStatus() == ScanStatusScanning;
    if (wanted && (harvesting || scanning)) {
        // A timer already running is kept, so frequent calls do not keep pushing its next tick
        // back.
        if (!mediaRefreshTimer_)
            mediaRefreshTimer_ = platform::Timer::scheduled(platform::RunLoop::main(), platform::seconds(kCountInterval),
                                                            true, [this](platform::Timer&) { reloadMediaCounts(); });
        return;
    }
    if (mediaRefreshTimer_) {
        mediaRefreshTimer_->invalidate();
        mediaRefreshTimer_.reset();
    }
}

// Serves as the timer's tick and as the last reading after a harvest. The closing call to
// manageMediaRefreshTimer lets the timer end itself: the first tick after the work has finished
// still takes the final counts and then stops it.
void ServerStatusViewController::reloadMediaCounts() {
    const std::uint64_t artists = serverStatusCount(services_->artistCount);
    const std::uint64_t albums = serverStatusCount(services_->albumCount);
    const std::uint64_t scanned = serverStatusCount(services_->scanCount);
    if (artists != form_->artistCount) form_->artistCount = artists;
    if (albums != form_->albumCount) form_->albumCount = albums;
    if (scanned != form_->trackCount) form_->trackCount = scanned;
    reloadMediaSection();
    // The harvest or scan may have ended without a change being seen here.
    manageMediaRefreshTimer(true);
}

void ServerStatusViewController::visitServerWebPage() {
    auto server = services_->selectedServer ? services_->selectedServer() : nullptr;
    if (!server) return;
    // The page controller may refuse the address and give nothing, which is reported in the banner
    // instead of presenting an empty page.
    auto sheet = platform::ui::WebPageController::make(webPageAddress(server->address()));
    if (!sheet) {
        showError("The server's web page cannot be opened: its address is no web address.");
        return;
    }
    if (auto theme = activeTheme()) theme->applyThemeToWebPageController(*sheet);
    if (auto error = present(sheet, true)) TN_LOG("ui", kLogError, "[E] server web page: %s", error->description().c_str());
}

std::string ServerStatusViewController::webPageAddress(const std::string& serverAddress) {
    auto url = platform::Url::parse(serverAddress);
    std::string scheme = url ? std::string(url->scheme()) : std::string();
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // a plain char can hold.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https") return serverAddress;
    return "http://" + serverAddress;
}

}  // namespace tonaric
