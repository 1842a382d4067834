/*
 * Shows the stored servers as form rows above an "Add Server" row and answers a tap with a sheet
 * to delete, share or activate that server. `updateServerList` loads the records and counts their
 * names, and `fields` turns both into rows, taking the first record as the active server. Deleting
 * and activating run as operations of the shared services; when one completes, `reloadRows` loads
 * the list again on the main run loop. The closures hold the form and its screens weakly, so a
 * completion that arrives after the screen has closed changes nothing here.
 */
#include "ViewControllers/Settings/ServerListForm.h"

#include "Categories/OperationChaining.h"
#include "Logging/Log.h"
#include "Themes/AppArtwork.h"
#include "ViewControllers/Settings/MediaProviderListViewModel.h"
#include "ViewControllers/Settings/ServerShareText.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {
constexpr const char* kServerListNoBreakSpace = "\xC2\xA0";
constexpr const char* kAddServerIcon = "add-server-icon";
}  // namespace

ServerListForm::ServerListForm(ServerStatusServicesPtr services) : services_(std::move(services)) {}

const forms::FormClass& ServerListForm::formClass() const {
    // Built on the first call and shared by all instances. The key ties `addServerForm` to the row
    // that `fields` adds and `triggerAddServerForm` looks up, so the three have to use the same
    // one.
    static const forms::FormClass cls =
        forms::FormClass("ServerListForm").property(kAddServerKey, &ServerListForm::addServerForm);
    return cls;
}

void ServerListForm::updateServerList() {
    // Set even when there is no main context: the list is then empty, and `fields` does not try
    // again until something calls `updateServerList`.
    loaded_ = true;
    auto context = services_ && services_->mainContext ? services_->mainContext() : nullptr;
    servers_ = context ? serverListOrder(*context) : std::vector<MediaProvider::Ptr>{};
    nameCounts_.clear();
    // Counted by the same `serverListName` that makes the row titles, so that a title can be
    // looked up here as it stands. Two servers listed as "Home" give a count of 2.
    for (const auto& server : servers_) ++nameCounts_[serverListName(*server)];
}

std::string ServerListForm::serverTitle(const MediaProvider& server) {
    // The no-break space ties "@" to the server name, so a long title can wrap before the "@" but
    // not right after it.
    return server.username() + " @" + kServerListNoBreakSpace + server.name();
}

void ServerListForm::kwx_configureFormViewController(forms::FormViewController& controller) {
    vc_ = controller.sharedFormController();
    // `shared_from_this` yields the base form's pointer, hence the cast. The buttons belong to the
    // screen and hold the form weakly, so they do not keep it alive.
    std::weak_ptr<ServerListForm> weak = std::static_pointer_cast<ServerListForm>(shared_from_this());
    auto add = ui::BarButtonItem::system(ui::SystemBarItem::Add, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->triggerAddServerForm();
    });
    add->setAccessibilityLabel("Add server");
    auto share = ui::BarButtonItem::system(ui::SystemBarItem::Action, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->triggerShareServerConfigs();
    });
    share->setAccessibilityLabel("Share servers");
    // Share has to stay last: `shareServerConfigs` anchors its sheet to the last item of this
    // list.
    controller.navigationItem()->setRightBarButtonItems({add, share});
}

forms::FieldDescription ServerListForm::fieldDefForServerIndex(std::size_t index) {
    const auto& server = servers_[index];
    // The key is the position, which holds only until the list is loaded again. The row's action
    // therefore captures the record itself and still means the same server afterwards.
    forms::Field row(std::to_string(index));
    std::string title = serverListName(*server);
    // Two servers listed as "Home", for the users ann and bob, become "Home (ann)" and "Home
    // (bob)"; a name that occurs once stays as it is.
    if (nameCounts_[title] > 1) title += " (" + server->username() + ")";
    row.title(title).type(forms::FieldType::kLabel).overrideHeight(kServerRowHeight);
    std::string detail = server->username();
    if (!server->address().empty()) detail += (detail.empty() ? "" : " @ ") + server->address();
    // The active server gets no "Last used". For the others the formatter is made when the first
    // date turns up and is kept for later rows.
    if (index >= 1) {
        if (auto last = server->date("lastActivationDate")) {
            if (!dateFormatter_) dateFormatter_ = std::make_unique<RelativeDateFormatter>();
            detail += ", Last used: " + dateFormatter_->format(*last, platform::Date::now());
        }
    }
    if (!detail.empty()) row.style(ui::TableViewCellStyle::Subtitle).set("detailTextLabel.text", detail);
    // Returns before the action is attached, so a tap on the active row does not lead to
    // `onServerSelected`.
    if (index == 0) {
        row.header("Active server").set("accessoryType", ui::TableViewCellAccessoryType::Checkmark);
        return row;
    }
    // Set on the first inactive row alone; the rows after it fall under the same heading.
    if (index == 1) row.header("Inactive Servers");
    std::weak_ptr<ServerListForm> weak = std::static_pointer_cast<ServerListForm>(shared_from_this());
    row.action([weak, server](forms::FormBaseCell& cell) {
        if (auto self = weak.lock()) self->onServerSelected(server, cell);
    });
    return row;
}

std::optional<std::vector<forms::FieldDescription>> ServerListForm::fields() {
    // Loads on the first call only. Later changes to the stored servers show up through
    // `reloadRows`, not by asking for the fields again.
    if (!loaded_) updateServerList();
    std::vector<forms::FieldDescription> rows;
    for (std::size_t i = 0; i < servers_.size(); ++i) rows.push_back(fieldDefForServerIndex(i));
    // A template: the cell draws it in its tint.
    auto icon = appImageNamed(kAddServerIcon);
    // A missing picture is logged, but the row is still added, without an icon.
    if (!icon) TN_LOG("ui", kLogError, "[E] server list: no image named %s", kAddServerIcon);
    forms::Field add(kAddServerKey);
    add.title("Add Server").header("");
    if (icon) add.set("imageView.image", icon->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate));
    rows.push_back(add);
    return rows;
}

// Climbs the responder chain, starting above the cell, to the nearest view controller; the class
// check is what makes the cast valid. The pointer is borrowed from the chain, and it is null for a
// cell that is not on a screen.
ui::ViewController* ServerListForm::findViewControllerForCell(ui::View& cell) {
    for (ui::Responder* r = cell.nextResponder(); r; r = r->nextResponder())
        if (r->isKindOfClass(ui::ViewController::kClassName)) return static_cast<ui::ViewController*>(r);
    return nullptr;
}

void ServerListForm::onServerSelected(const MediaProvider::Ptr& server, ui::View& cell) {
    auto* presenter = findViewControllerForCell(cell);
    if (!presenter || !server) return;
    auto sheet = ui::AlertController::make(serverTitle(*server),
                                           server->selectedValue() ? std::optional<std::string>("Active server") : std::nullopt,
                                           ui::AlertControllerStyle::ActionSheet);
    std::weak_ptr<ServerListForm> weak = std::static_pointer_cast<ServerListForm>(shared_from_this());
    // The sheet outlives this call, so its actions get a weak pointer in place of the borrowed one
    // and check it when tapped.
    std::weak_ptr<ui::ViewController> weakPresenter = presenter->sharedController();
    sheet->addAction({"Delete", ui::AlertActionStyle::Destructive, [weak, weakPresenter, server](const ui::AlertAction&) {
                          auto self = weak.lock();
                          auto parent = weakPresenter.lock();
                          if (self && parent) self->onDeleteServer(server, *parent);
                      }});
    sheet->addAction({"Share", ui::AlertActionStyle::Default, [weak, server](const ui::AlertAction&) {
                          if (auto self = weak.lock()) self->shareServerConfigs({server});
                      }});
    // Captured on its own, so that activating needs neither the form nor the screen to be alive
    // still; only the reload afterwards does.
    auto services = services_;
    sheet->addAction({"Activate", ui::AlertActionStyle::Default, [weak, weakPresenter, services, server](const ui::AlertAction&) {
                          auto operation = services && services->activateServer ? services->activateServer(server) : nullptr;
                          if (!operation) return;
                          // The list shows the server it made the selected one.
                          kwx_addCompletionBlock(operation, [weak, weakPresenter] {
                              // The completion block may run on another thread, while the form and
                              // its table belong to the main one.
                              platform::RunLoop::main().post([weak, weakPresenter] {
                                  if (auto self = weak.lock()) self->reloadRows(weakPresenter);
                              });
                          });
                      }});
    sheet->addAction({"Cancel", ui::AlertActionStyle::Default, {}});
    // On an iPad an action sheet appears as a popover and needs a view to point at: the content
    // view of a table cell, or else the tapped view itself.
    auto* tableCell = dynamic_cast<ui::TableViewCell*>(&cell);
    auto anchorView = tableCell ? tableCell->contentView() : cell.sharedView();
    sheet->popoverAnchor().sourceView = anchorView;
    sheet->popoverAnchor().sourceRect = anchorView->frame();
    if (auto error = presenter->present(sheet, true))
        TN_LOG("ui", kLogError, "server sheet not shown: %s", error->description().c_str());
}

// The second step of a deletion: the sheet's "Delete" only opens this question, and the record is
// touched once it is confirmed.
void ServerListForm::onDeleteServer(const MediaProvider::Ptr& server, ui::ViewController& parent) {
    auto alert = ui::AlertController::make("Really delete?", serverTitle(*server), ui::AlertControllerStyle::Alert);
    std::weak_ptr<ServerListForm> weak = std::static_pointer_cast<ServerListForm>(shared_from_this());
    std::weak_ptr<ui::ViewController> weakParent = parent.sharedController();
    auto services = services_;
    alert->addAction({"Delete", ui::AlertActionStyle::Destructive, [weak, weakParent, services, server](const ui::AlertAction&) {
                          auto operation = services && services->deleteServer ? services->deleteServer(server) : nullptr;
                          // With no service, or no operation from it, nothing was begun, so the
                          // list is not loaded again.
                          if (!operation) return;
                          kwx_addCompletionBlock(operation, [weak, weakParent] {
                              platform::RunLoop::main().post([weak, weakParent] {
                                  if (auto self = weak.lock()) self->reloadRows(weakParent);
                              });
                          });
                      }});
    alert->addAction({"Cancel", ui::AlertActionStyle::Default, {}});
    if (auto error = parent.present(alert, true))
        TN_LOG("ui", kLogError, "delete question not shown: %s", error->description().c_str());
}

// The records are renewed first, then the form is set again so that its rows come from them, and
// the table is drawn last. When the screen is gone, or is not a form controller, only the records
// are renewed.
void ServerListForm::reloadRows(const std::weak_ptr<ui::ViewController>& parent) {
    updateServerList();
    auto screen = std::dynamic_pointer_cast<forms::FormViewController>(parent.lock());
    if (!screen) return;
    screen->setForm(shared_from_this());
    if (auto table = screen->tableView()) table->reloadData();
}

// Makes the add button act like a tap on the "Add Server" row: the row is found by its key and
// handed to the table's delegate, so both ways open the same form. It does nothing while there is
// no screen, table or row.
void ServerListForm::triggerAddServerForm() {
    auto presenter = screen();
    auto table = presenter ? presenter->tableView() : nullptr;
    if (!table) return;
    auto row = presenter->formController()->indexPathForKey(kAddServerKey);
    if (!row) return;
    if (auto delegate = table->delegate()) delegate->didSelectRow(*table, *row);
}

void ServerListForm::triggerShareServerConfigs() { shareServerConfigs(servers_); }

void ServerListForm::shareServerConfigs(const std::vector<MediaProvider::Ptr>& servers) {
    auto presenter = screen();
    if (!presenter || servers.empty()) return;
    auto sheet = ui::AlertController::make(
        "Share servers",
        "The shared text and its links carry the server settings. With passwords, anyone who reads them can sign in.",
        ui::AlertControllerStyle::ActionSheet);
    std::weak_ptr<ServerListForm> weak = std::static_pointer_cast<ServerListForm>(shared_from_this());
    // Both answers carry their own copy of the list, so a reload while the question is up does not
    // change what gets shared.
    sheet->addAction({"Share without passwords", ui::AlertActionStyle::Default, [weak, servers](const ui::AlertAction&) {
                          if (auto self = weak.lock()) self->presentShareSheet(servers, false);
                      }});
    sheet->addAction({"Share with passwords", ui::AlertActionStyle::Destructive, [weak, servers](const ui::AlertAction&) {
                          if (auto self = weak.lock()) self->presentShareSheet(servers, true);
                      }});
    sheet->addAction({"Cancel", ui::AlertActionStyle::Cancel, {}});
    auto items = presenter->navigationItem()->rightBarButtonItems();
    if (!items.empty()) sheet->popoverAnchor().barButtonItem = items.back();
    if (auto error = presenter->present(sheet, true))
        TN_LOG("ui", kLogError, "share question not shown: %s", error->description().c_str());
}

void ServerListForm::presentShareSheet(const std::vector<MediaProvider::Ptr>& servers, bool withPasswords) {
    // Looked up again, since the screen may have closed while the question was up.
    auto presenter = screen();
    if (!presenter) return;
    auto share = std::make_shared<ui::ActivityViewController>(std::vector<std::string>{serverShareText(servers, withPasswords)});
    // These targets are left out whichever answer was given; the list does not depend on
    // `withPasswords`.
    share->setExcludedActivityTypes({ui::kActivityTypeAssignToContact, ui::kActivityTypePrint, ui::kActivityTypePostToTwitter,
                                     ui::kActivityTypePostToWeibo, ui::kActivityTypePostToFlickr,
                                     ui::kActivityTypePostToVimeo, ui::kActivityTypePostToTencentWeibo});
    if (auto error = presenter->present(share, true))
        TN_LOG("ui", kLogError, "share sheet not shown: %s", error->description().c_str());
}

}  // namespace tonaric
